#include "frameRateFinder.h"

#include <QTimer>

#include <algorithm>

namespace {
constexpr int CheckIntervalMs = 2000;
// Wraps that must agree before a rate is announced.
constexpr std::size_t AgreeingWraps = 3;
} // namespace

FrameRateFinder::FrameRateFinder(QObject *parent)
    : QObject(parent)
    , m_checkTimer(new QTimer(this))
{
    m_checkTimer->setInterval(CheckIntervalMs);
    m_checkTimer->setSingleShot(false);
    connect(m_checkTimer, &QTimer::timeout, this, &FrameRateFinder::frameCheck);
}

void FrameRateFinder::enable(bool on)
{
    if (on)
        m_checkTimer->start();
    else
        m_checkTimer->stop();
}

void FrameRateFinder::addFrame(int frame)
{
    ++m_frameCount;
    if (frame == 0 && m_lastFrame >= 0) {
        m_maxima.push_back(m_lastFrame);
        // No rate known: the last three wraps announce it as soon as they agree. The collection
        // stays for the next check, which then finds that rate already announced.
        if (m_rate.load() <= 0 && m_maxima.size() >= AgreeingWraps
            && std::all_of(m_maxima.end() - AgreeingWraps, m_maxima.end(),
                           [&](int maximum) { return maximum == m_maxima.back(); })) {
            m_rate.store(m_maxima.back());
            Q_EMIT onFrameRateChange(m_maxima.back());
        }
    }
    m_lastFrame = frame;
}

void FrameRateFinder::restartSequence()
{
    m_lastFrame = -1;
}

int FrameRateFinder::baseRate() const
{
    const int rate = m_rate.load();
    return rate != 0 ? rate + 1 : 0;
}

void FrameRateFinder::frameCheck()
{
    if (m_frameCount == 0) {
        if (m_rate.load() != 0) {
            m_rate.store(0);
            Q_EMIT onFrameRateChange(0);
        }
        m_maxima.clear();
        m_lastFrame = -1;
        return;
    }
    m_frameCount = 0;

    // Too few wraps yet: keep them for the next period.
    if (m_maxima.size() < AgreeingWraps)
        return;

    const bool agree = std::adjacent_find(m_maxima.begin(), m_maxima.end(), std::not_equal_to<>())
        == m_maxima.end();
    if (agree && m_maxima.front() != m_rate.load()) {
        m_rate.store(m_maxima.front());
        Q_EMIT onFrameRateChange(m_maxima.front());
    }
    m_maxima.clear();
}
