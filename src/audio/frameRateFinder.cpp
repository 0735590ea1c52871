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
    if (frame == 0)
        m_maxima.push_back(m_lastFrame);
    m_lastFrame = frame;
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
