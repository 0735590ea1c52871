#pragma once

// Clocks for the benchmarks that measure what the window's thread does.

#include <QElapsedTimer>

#include <time.h>

// Milliseconds of wall-clock time since the timer was started.
inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// This thread's processor time in milliseconds. On a shared machine a wall-clock interval also
// counts the time the thread was not scheduled; this counts only the work it did.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
