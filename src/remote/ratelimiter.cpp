/*
 * Token-bucket limiting per text key: a new key starts with a full bucket of `burst` tokens,
 * refilled continuously at `perSecond`, and each allowed call spends one; buckets idle over a
 * minute are swept, at most once a minute.
 */
#include "ratelimiter.h"

#include <algorithm>

namespace {
constexpr qint64 kForgetAfterMs = 60000;
}

RateLimiter::RateLimiter(double perSecond, int burst)
    : m_perSecond(perSecond)
    , m_burst(std::max(1, burst))
{
    m_clock.start();
}

bool RateLimiter::allow(const QString &key)
{
    return allow(key, m_clock.elapsed());
}

bool RateLimiter::allow(const QString &key, qint64 nowMs)
{
    forgetIdle(nowMs);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end())
        it = m_buckets.insert(key, Bucket{double(m_burst), nowMs});
    Bucket &bucket = *it;
    // With perSecond 50, 300 ms since the last call adds 15 tokens, capped at burst; a clock
    // reading earlier than lastMs adds none.
    const double refill = double(std::max<qint64>(0, nowMs - bucket.lastMs)) * m_perSecond / 1000.0;
    bucket.tokens = std::min(double(m_burst), bucket.tokens + refill);
    bucket.lastMs = nowMs;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void RateLimiter::forgetIdle(qint64 nowMs)
{
    if (nowMs - m_lastSweepMs < kForgetAfterMs)
        return;
    m_lastSweepMs = nowMs;
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (nowMs - it->lastMs > kForgetAfterMs)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
