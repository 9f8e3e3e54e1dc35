#include "host/module_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tirov_host {

namespace {

void* entry(void* handle, const std::string& path, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(path + " exports no " + name);
    return symbol;
}

// The ids of the process's threads now.
std::set<pid_t> running_threads() {
    std::set<pid_t> ids;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/task"), closedir);
    if (!folder) return ids;
    while (const dirent* e = readdir(folder.get()))
        if (e->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atoi(e->d_name)));
    return ids;
}

// The process's descriptors that name a file or a device by its path (not a pipe, a socket or an
// anonymous inode), by number, with the path.
std::map<int, std::string> open_files() {
    std::map<int, std::string> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/fd"), closedir);
    if (!folder) return files;
    const int own = dirfd(folder.get());
    while (const dirent* e = readdir(folder.get())) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd == own) continue;
        char target[4096];
        const ssize_t length = readlinkat(own, e->d_name, target, sizeof target - 1);
        if (length <= 0 || target[0] != '/') continue;
        files[fd] = std::string(target, static_cast<std::size_t>(length));
    }
    return files;
}

// A sanitizer's runtime starts a helper thread of its own with the process's first new thread:
// one started and ended here first keeps it out of the threads the module starts.
std::set<pid_t> threads_before_load() {
    std::thread([] {}).join();
    return running_threads();
}

}  // namespace

module_library::module_library(const std::string& path)
    : m_path(path), m_threads_at_load(threads_before_load()), m_files_at_load(open_files()) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    try {
        m_entries.get_entry_points =
            reinterpret_cast<NP_GetEntryPointsFunc>(entry(m_handle, path, "NP_GetEntryPoints"));
        m_entries.initialize =
            reinterpret_cast<NP_InitializeFunc>(entry(m_handle, path, "NP_Initialize"));
        m_entries.shutdown =
            reinterpret_cast<NP_ShutdownFunc>(entry(m_handle, path, "NP_Shutdown"));
    } catch (...) {
        dlclose(m_handle);
        throw;
    }
}

module_library::module_library(const module_entry_points& linked) : m_entries(linked) {
    if (!m_entries.get_entry_points || !m_entries.initialize || !m_entries.shutdown)
        throw std::runtime_error("the linked module lacks an entry point");
}

module_library::remains module_library::unload() {
    remains left;
    if (!m_handle) {
        left.mapped = true;
        return left;
    }
    m_entries = module_entry_points{nullptr, nullptr, nullptr};
    dlclose(m_handle);
    m_handle = nullptr;
    // Asking without loading: a handle means the loader kept the module.
    if (void* still = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        left.mapped = true;
        dlclose(still);
    }
    for (const auto& file : open_files()) {
        const auto before = m_files_at_load.find(file.first);
        if (before == m_files_at_load.end() || before->second != file.second)
            left.files.push_back(file.second);
    }
    // A thread asked to end just before (a library's pool) may still be on its way out: it
    // gets a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        left.threads = 0;
        for (pid_t id : running_threads())
            if (!m_threads_at_load.count(id)) ++left.threads;
        if (left.threads == 0 || std::chrono::steady_clock::now() > deadline) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tirov_host
