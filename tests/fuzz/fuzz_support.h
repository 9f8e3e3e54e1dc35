#pragma once

// What the fuzz targets share: invariant checks that end the run with a finding, quiet logging
// and a folder of the process's own for the files a target writes.

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant is a finding: libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__,      \
                         __LINE__);                                                           \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace tirov_fuzz {

// Records below the error level are dropped unformatted, and none is written anywhere;
// standard output (the configuration store's start-up lines) is silenced.
void quiet();

// A folder for this process's files, made on first use and removed at exit.
const std::string& scratch_dir();

// Writes bytes to a file, replacing it; aborts when it cannot (the machine, not the input).
void write_file(const std::string& path, const std::string& bytes);

}  // namespace tirov_fuzz
