#pragma once

// Clocks and meters for the benchmarks that measure what the window's thread does.

#include <QByteArray>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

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

// Runs the event loop for a while, sleeping while it has nothing to do.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// How long an action's aftermath is given: long enough for the delayed layout and the repaint
// it causes, shorter than the record button's first blink (200 ms).
constexpr int kSettleMs = 120;

// Kept out of line so that a profiler can collect exactly this:
//   valgrind --tool=callgrind --toggle-collect='*measuredAction*' <benchmark> ...
Q_NEVER_INLINE inline void measuredAction(const std::function<void()> &action)
{
    action();
    settle(kSettleMs);
}

// The main thread's processor time from the start of the action until it is idle again: the
// action itself, then the layout and painting it caused.
inline double workMs(const std::function<void()> &action)
{
    const double begin = threadCpuMs();
    measuredAction(action);
    return threadCpuMs() - begin;
}

struct Spread
{
    double medianMs = 0;
    double maxMs = 0;
};

inline Spread spread(QList<double> samples)
{
    if (samples.isEmpty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples.at(samples.size() / 2), samples.last()};
}

// The longest wall-clock gap between the ticks of a 1 ms timer: how long the window did not
// answer at all, whatever the reason.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = msSince(m_clock);
            m_longestMs = std::max(m_longestMs, now - m_lastMs);
            m_lastMs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastMs = 0;
        m_longestMs = 0;
        m_timer.start();
    }
    double longestMs() const { return std::max(m_longestMs, msSince(m_clock) - m_lastMs); }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastMs = 0;
    double m_longestMs = 0;
};

// The longest time the window did not answer from the start of the action until it is idle
// again: the stall the operator would feel. Measured apart from workMs (its timer is work too).
inline double stallMs(const std::function<void()> &action)
{
    GapMeter meter;
    meter.start();
    measuredAction(action);
    const double longest = meter.longestMs();
    meter.stop();
    return longest;
}

// A table of actions measured with a short (baseline) and a long log: the median and the
// largest of each, and the ratio of the medians.
inline void printActionHeader(int baselineTakes, int takes)
{
    std::printf("  %-26s %22s %22s %14s\n", "", QByteArray::number(baselineTakes).append(" takes (baseline)").constData(),
                QByteArray::number(takes).append(" takes").constData(), "median ratio");
}

inline void printActionRow(const char *what, const Spread &baseline, const Spread &measured)
{
    std::printf("  %-26s %10.2f / %7.2f ms %10.2f / %7.2f ms %10.2f x\n", what, baseline.medianMs, baseline.maxMs,
                measured.medianMs, measured.maxMs, measured.medianMs / baseline.medianMs);
}
