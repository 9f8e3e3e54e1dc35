#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tirov {

// A large buffer that is about to be written from end to end (an encoding, a Base64 text):
// asks the kernel for huge pages where it gives them on request, which turns hundreds of page
// faults per megabyte, the cost of first touching fresh memory, into one. Only advice: nothing
// changes where the kernel has none to give, and small buffers are left alone.
inline void prefer_huge_pages(char* begin, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t huge_page = std::size_t(2) << 20;
    if (!begin || size < 2 * huge_page) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (at + page - 1) / page * page;
    const std::uintptr_t last = (at + size) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)size;
#endif
}

}  // namespace tirov
