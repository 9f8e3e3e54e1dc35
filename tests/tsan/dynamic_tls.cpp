// A thread's first use of a thread_local variable of a module loaded with dlopen, with the block
// glibc allocates for it where GCC 12's ThreadSanitizer runtime misreads it
// (host/tsan_default_options.cpp says how): 16 bytes past a 4 KiB boundary, after 16 bytes that
// read as a range of terabytes. The program has the defaults of every program that loads
// modules; with them it ends normally, without them the runtime ends it (exit 66).
//   tsan_dynamic_tls <module of dynamic_tls_block.cpp>
// Exit status 3: the block could not be placed there, so the program showed nothing.

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct module_closer {
    void operator()(void* handle) const { dlclose(handle); }
};
using module_handle = std::unique_ptr<void, module_closer>;

struct found_tls {
    const char* path;
    std::size_t size;
};

// The size of the thread-local segment of the loaded object at `path` (0 when it has none).
std::size_t tls_size_of(const char* path) {
    found_tls found{path, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* wanted = static_cast<found_tls*>(data);
            if (std::string(info->dlpi_name) != wanted->path) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS) wanted->size = info->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &found);
    return found.size;
}

// Chunks of one size, taken on one thread; all but the arranged one are freed at the end.
class chunks {
public:
    explicit chunks(std::size_t size) : m_size(size) {}
    ~chunks() {
        for (char* p : m_held)
            if (p != m_arranged) std::free(p);
    }
    chunks(const chunks&) = delete;
    chunks& operator=(const chunks&) = delete;

    // Takes chunks until one starts 16 bytes past a page boundary right behind one of ours,
    // writes a made-up header into those 16 bytes and frees it, so that this thread's next
    // malloc of this size answers it. The header reads as a size of 127 TiB and a start at
    // 4 KiB, both ends in memory the runtime tracks, as a neighbour's pointer and string did in
    // the run that met it. Answers the chunk, or null when none was found.
    char* arrange() {
        for (int i = 0; i < 100000; ++i) {
            char* p = static_cast<char*>(std::malloc(m_size));
            if (!p) return nullptr;
            m_held.push_back(p);
            if (reinterpret_cast<std::uintptr_t>(p) % 4096 != 16 || !behind_ours(p)) continue;
            auto* header = reinterpret_cast<std::uintptr_t*>(p - 16);
            header[0] = 0x7f0000000000;  // size
            header[1] = 0x1000;          // start
            std::free(p);
            m_arranged = p;
            return p;
        }
        return nullptr;
    }

private:
    bool behind_ours(const char* p) const {
        for (const char* q : m_held)
            if (q + m_size == p) return true;
        return false;
    }

    std::size_t m_size;
    std::vector<char*> m_held;
    char* m_arranged = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tsan_dynamic_tls <module>\n");
        return 2;
    }
    const module_handle module(dlopen(argv[1], RTLD_NOW | RTLD_LOCAL));
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    using block_function = char* (*)();
    const auto tls_block = reinterpret_cast<block_function>(dlsym(module.get(), "tirov_tls_block"));
    const std::size_t size = tls_size_of(argv[1]);
    if (!tls_block || size == 0) {
        std::fprintf(stderr, "%s has no thread-local block to use\n", argv[1]);
        return 2;
    }

    int status = 0;
    // A fresh thread: its first use of the module's variable allocates the block.
    std::thread user([&] {
        chunks taken(size);
        char* arranged = taken.arrange();
        if (!arranged) {
            std::printf("no chunk of %zu bytes starts 16 bytes past a page boundary\n", size);
            status = 3;
            return;
        }
        char* block = tls_block();
        if (block != arranged) {
            std::printf("the block lies at %p, not at the arranged chunk %p\n",
                        static_cast<void*>(block), static_cast<void*>(arranged));
            status = 3;
            return;
        }
        std::printf("block used at %p, 16 bytes past a page boundary\n",
                    static_cast<void*>(block));
    });
    user.join();
    return status;
}
