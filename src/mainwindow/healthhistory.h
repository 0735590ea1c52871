#pragma once

#include "exportoptions.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Timecode A's health over the day, as stretches of one state on the clock, for the shoot
// report's plot. A change of state closes the stretch before it; the same state again extends
// it. A source that flaps all day cannot grow it without bound: past `MaxSpans` the oldest
// stretches are dropped.
class HealthHistory
{
public:
    static constexpr qsizetype MaxSpans = 20000;

    // The source's state ("locked", "lost", ... as the health reports name them) from `at` on.
    void record(const QString &state, const QDateTime &at);
    // Every stretch so far, the open one ending at `now`.
    QList<HealthSpan> spans(const QDateTime &now) const;

private:
    QList<HealthSpan> m_spans; // the last one is open: its `to` is the time of its last report
};
