#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Requests per client, as a token bucket per key (the client's address): `burst` requests at
// once, refilled at `perSecond`. Keys unused for a minute are forgotten.
//
// Main thread only.
class RateLimiter
{
public:
    RateLimiter(double perSecond, int burst);

    // Takes one request for `key` at `nowMs` (monotonic); false when its bucket is empty.
    bool allow(const QString &key, qint64 nowMs);
    // The same at the limiter's own clock.
    bool allow(const QString &key);

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    void forgetIdle(qint64 nowMs);

    double m_perSecond;
    int m_burst;
    QHash<QString, Bucket> m_buckets;
    QElapsedTimer m_clock;
    qint64 m_lastSweepMs = 0;
};
