#pragma once

// Qt hands a call to another thread (a queued or blocking-queued invocation, a semaphore) with
// locks of its own that ThreadSanitizer cannot see into, as Qt is not built with it. These mark
// the hand-over where our code makes one: handOver() on the thread that passes the work on,
// takeOver() on the thread that receives it, both on the same address. The receiver then sees
// everything the sender wrote before. They compile to nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace threadhandover {

inline void handOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(token));
#endif
}

} // namespace threadhandover
