/*
 * Owns one descriptor, with a negative value standing for none, and hands it on or closes it so
 * that it has one owner.
 */
#include "core/binary/file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace tirov {

file_descriptor::~file_descriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

file_descriptor::file_descriptor(file_descriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

file_descriptor& file_descriptor::operator=(file_descriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool file_descriptor::close() {
    // Given up before closing, so the destructor cannot close it again.
    const int fd = std::exchange(m_fd, -1);
    return fd >= 0 && ::close(fd) == 0;
}

}  // namespace tirov
