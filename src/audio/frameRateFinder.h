#pragma once

#include <QObject>

#include <atomic>
#include <vector>

class QTimer;

// Learns the frame rate of one timecode stream from its frame numbers. LTC carries no rate, but
// the frame number returns to 0 when the second changes, so the number before each wrap is the
// stream's highest frame number (24 for 25 fps). Every two seconds the wraps collected so far
// are checked: three or more that agree announce that number if it is new; a period without any
// frame announces 0 (the timecode is lost). While no rate is known (at the start, or after a
// loss), three agreeing wraps in a row announce the rate at once, without waiting for the next
// check: a stream that starts is announced about three seconds later.
//
// Only the frames given count: the audio recorder gives only the frames it publishes. A wrap is
// recorded only when the frame before it was given right before it (see restartSequence()).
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
    // The next frame does not follow the last one given (frames were missed, or the stream
    // jumped): a wrap into it says nothing about the highest frame number.
    void restartSequence();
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
    // The previous frame number, -1 when there is none to go by (before the first frame, after
    // a loss or a break in the sequence): a wrap after -1 records nothing.
    int m_lastFrame = -1;
    std::vector<int> m_maxima;
    int m_frameCount = 0;
    QTimer *m_checkTimer;
};
