/*
 * Points descriptor 2 at a file and back again, flushing both times so that buffered text reaches
 * the destination it was written for.
 */
#include "demo/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace tirov_demo {

stderr_capture::stderr_capture(const std::string& path) : m_saved(-1) {
    std::cerr.flush();
    std::fflush(stderr);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    m_saved = dup(STDERR_FILENO);
    if (m_saved >= 0 && dup2(file, STDERR_FILENO) < 0) {
        close(m_saved);
        m_saved = -1;
    }
    // Descriptor 2 is a duplicate and keeps the file open.
    close(file);
}

stderr_capture::~stderr_capture() {
    if (m_saved < 0) return;
    std::cerr.flush();
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
}

}  // namespace tirov_demo
