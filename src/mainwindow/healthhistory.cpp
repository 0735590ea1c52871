/*
 * Records timecode A's states as spans. record moves the open span's end forward and starts a new
 * span only when the state changes; spans returns a copy that closes the open span at `now`.
 */
#include "healthhistory.h"

void HealthHistory::record(const QString &state, const QDateTime &at)
{
    if (!m_spans.isEmpty()) {
        HealthSpan &last = m_spans.last();
        // The end only moves forward; an earlier report leaves it as it is.
        if (at > last.to)
            last.to = at;
        if (last.state == state)
            return;
    }
    m_spans.append({at, at, state});
    if (m_spans.size() > MaxSpans)
        m_spans.remove(0, m_spans.size() - MaxSpans);
}

QList<HealthSpan> HealthHistory::spans(const QDateTime &now) const
{
    QList<HealthSpan> out = m_spans;
    if (!out.isEmpty() && now > out.last().to)
        out.last().to = now;
    return out;
}
