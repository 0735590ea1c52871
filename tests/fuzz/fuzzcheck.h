#pragma once

// Checks inside fuzz targets: a failed check prints where and aborts, which libFuzzer records as
// a crash with its input and the replay test reports as a failure.

#include <cstdio>
#include <cstdlib>

#define VESK_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
