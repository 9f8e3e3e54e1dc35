// The peak memory of loading a raw recording, counted by this executable's own operator new:
// the file is read straight into the samples it becomes, so a load of N bytes needs N bytes
// more (replacing), or N bytes and a copy of the buffer's samples (appending), never two or
// three copies of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/studio/record_files.h"
#include "support/recording_function.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Bytes requested and not yet released, across all threads; the headers added to each block are
// left out.
std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};
// It must also be large enough for the std::size_t written at the start of each block.
const std::size_t header = alignof(std::max_align_t);  // keeps the blocks' alignment

void* counted_allocation(std::size_t n) {
    void* block = std::malloc(n + header);
    // Null goes back uncounted, so each form of operator new can fail in its own way: by throwing
    // or by returning null.
    if (!block) return nullptr;
    *static_cast<std::size_t*>(block) = n;
    const long long now = live_bytes += static_cast<long long>(n);
    long long peak = peak_bytes.load();
    // A failed exchange reloads peak with the value another thread stored, so the loop ends once
    // the maximum is at least now and never lowers it.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + header;
}

// Takes only pointers from counted_allocation: it steps back over the header to find the size and
// the address malloc gave.
void counted_release(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - header;
    live_bytes -= static_cast<long long>(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

// These forms are replaced together, because a block from here handed to the library's own delete
// would be freed at the wrong address.
void* operator new(std::size_t n) {
    if (void* p = counted_allocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
// The size argument is ignored, since the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_release(p); }

namespace {

using tirov::audio::audio_buffer;
using tirov::audio::record_files;

TEST(raw_load_memory, peaks_near_the_file_and_the_samples_kept) {
    // The kept samples take 2 MiB, so the limits are 16.25 MiB replacing and 18.25 MiB appending;
    // a second copy of the file would need 32 MiB and fail both.
    const long long file_bytes = 16 << 20, kept_samples = 1 << 20, slack = 256 << 10;
    tirov_test::temp_dir dir;
    const std::string path = dir.file("big.raw");
    tirov_test::write_file(path, std::string(static_cast<std::size_t>(file_bytes), '\x01'));

    struct load_case {
        bool append;
        long long allowed;  // above what was live before the load
    };
    const load_case cases[] = {
        {false, file_bytes + slack},
        {true, file_bytes + 2 * kept_samples + slack},
    };
    for (const load_case& c : cases) {
        const audio_buffer::ptr buffer(new audio_buffer);
        buffer->samples.assign(static_cast<std::size_t>(kept_samples), 5);
        const tirov_test::recording_function::ptr complete = tirov_test::recording_function::make();
        const long long before = live_bytes.load();
        // Building the file's content above already pushed the peak up by 16 MiB, so it restarts
        // from what is live now, with the buffer and callback included.
        peak_bytes = before;
        record_files::load_one(buffer, path, "raw", c.append, complete);
        // Read before the checks, whose own allocations could raise the peak.
        const long long peak = peak_bytes.load() - before;
        ASSERT_EQ(complete->calls().size(), 1u);
        EXPECT_TRUE(complete->calls().front().front().cast<bool>());
        // Two bytes make a sample: 8,388,608 when replacing, 9,437,184 when appending.
        EXPECT_EQ(buffer->samples.size(),
                  static_cast<std::size_t>(file_bytes / 2 + (c.append ? kept_samples : 0)));
        EXPECT_LE(peak, c.allowed) << "append " << c.append << ": peak " << (peak >> 20)
                                   << " MiB for a file of " << (file_bytes >> 20) << " MiB";
        std::cout << "append " << c.append << ": peak " << peak << " bytes above the start\n";
    }
}

}  // namespace
