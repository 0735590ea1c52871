#pragma once

#include "timecodeHealth.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

// Keeps what timecode A and B were worth during the take being recorded.
//
// Fed with the audio recorder's health snapshots and lock events (setHealth, addEvent) and told
// when a take begins and ends, it
// - passes the health on (healthChanged), with the state LostDuringTake for a source that was
//   locked earlier in the running take and is not now;
// - writes a log line when a source is lost, locks again or jumps during a take;
// - gives, when the take ends, the text for the take's info, such as
//   "TC-A lost 12:01:03:04-12:01:05:10; TC-B jumped 01:00:10:00-02:00:00:00", so post knows
//   which takes to check. A source that was not locked when the take began is noted from
//   "start", one still lost when it ended up to "end".
//
// Main thread: a plain QObject whose slots the recorder's signals reach queued. Connect
// AudioRecorder::timecodeHealthChanged to setHealth() and AudioRecorder::timecodeEvent to
// addEvent() (both queued from the recorder's thread, so they arrive in the order emitted), and
// healthChanged() to whatever shows the health (TakeTable::setTimecodeHealth,
// TimecodeHealthView::setHealth, VeskPython::setTimecodeHealthValue with
// timecodeHealthValues()); call beginTake() when a take starts recording and add endTake()'s
// text to the take's info when it stops.
class TakeTimecodeTracker : public QObject
{
    Q_OBJECT

public:
    explicit TakeTimecodeTracker(QObject *parent = nullptr);

    // The latest health of a source as healthChanged() last gave it.
    TimecodeHealth health(TimecodeSource source) const;
    bool isTakeRunning() const { return m_takeRunning; }

public Q_SLOTS:
    void setHealth(const TimecodeHealth &health);
    void addEvent(const TimecodeEvent &event);
    // A take starts recording (the take table's sigRecording).
    void beginTake();
    // The take stopped: returns the text for its info, empty when both sources held their lock
    // (or are not decoded). Nothing happens without a running take.
    QString endTake();

Q_SIGNALS:
    void healthChanged(const TimecodeHealth &health);
    // A line for the log file.
    void logMessage(const QString &line);

private:
    struct Source
    {
        TimecodeHealth latest;
        bool lockedInTake = false;
        // While lost during the take: where the loss began ("start" or a timecode).
        bool lost = false;
        QString lostFrom;
    };

    Source &entry(TimecodeSource source) { return m_sources[std::size_t(source)]; }
    void publish(TimecodeSource source);
    void note(TimecodeSource source, const QString &what, const QString &from, const QString &to);

    std::array<Source, 2> m_sources;
    bool m_takeRunning = false;
    QStringList m_notes;
};
