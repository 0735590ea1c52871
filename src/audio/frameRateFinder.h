#pragma once

#include <QObject>

#include <atomic>
#include <vector>

class QTimer;

// Learns the frame rate of one timecode stream from its frame numbers. LTC carries no rate, but
// the frame number returns to 0 when the second changes, so the number before each wrap is the
// stream's highest frame number (24 for 25 fps). Every two seconds the wraps collected so far
// are checked: three or more that agree announce that number if it is new; a period without any
// frame announces 0 (the timecode is lost).
//
// Lives on the thread that decodes the timecode (the audio recorder's): addFrame(), enable() and
// the checks run there. baseRate() may be read from any thread.
class FrameRateFinder : public QObject
{
    Q_OBJECT

public:
    explicit FrameRateFinder(QObject *parent = nullptr);

    // Starts (true) or stops (false) the two-second checks; the collected state is kept, so a
    // finder enabled again resumes where it stopped.
    void enable(bool on);
    // Once per decoded frame, with its frame number.
    void addFrame(int frame);
    // Frames per second: the announced highest frame number + 1, or 0 while the rate is unknown
    // or the stream is absent.
    int baseRate() const;

public Q_SLOTS:
    // The two-second evaluation; the timer calls it.
    void frameCheck();

Q_SIGNALS:
    // The new highest frame number, or 0 when the stream stopped (not the base rate).
    void onFrameRateChange(int rate);

private:
    // -1 before anything is known, 0 while the stream is absent. Written on the finder's
    // thread, read by baseRate() from others.
    std::atomic<int> m_rate{-1};
    // Before the first frame there is no previous frame number; -1 stands for it, so a stream
    // whose first decoded frame is 0 records one meaningless wrap, whose collection then
    // disagrees and is discarded.
    int m_lastFrame = -1;
    std::vector<int> m_maxima;
    int m_frameCount = 0;
    QTimer *m_checkTimer;
};
