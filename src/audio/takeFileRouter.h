#pragma once

#include "audioFileWriter.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Decides which captured frames go into which take file.
//
// Every frame the input delivers gets an index, counted over the recorder's whole life. A take
// file takes the frames of one range: from the frame captured when startRecording() was called
// to the last one captured before stopRecording() was. Which frame was captured when is
// estimated from the reads themselves: the newest frame of a read was captured at the latest
// when it was read, so the earliest such bound over the reads is when frame 0 was captured (it
// may drift by a little, as the sound card's clock does). So the input may hold audio back, in
// the sound server or in its own buffers, for as long as it likes: a take still starts and ends
// at the moments asked for, whatever the order in which the reads and the calls reach the
// recorder's thread.
//
// Start and stop are asked for from the caller's thread (requestStart(), requestStop()) at the
// moment of the call, before the recorder's thread gets to them; frames of a take being started
// that are read before its file exists are kept meanwhile. A stopped take file is finalised
// once the input has delivered its last frame, or a second after the stop at the latest.
//
// Threads: requestStart() and requestStop() from any thread; everything else on the recorder's.
class TakeFileRouter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qint64 Open = std::numeric_limits<qint64>::max();
    // How long a stopped take waits for its last frames from the input.
    static constexpr std::chrono::milliseconds StopGrace{1000};

    // A file that took, or still takes, frames.
    struct File
    {
        std::shared_ptr<AudioFileWriter> writer;
        QString path;
        QAudioFormat format; // the capture format the file was laid out for
        QString device;
        qint64 first = 0;    // index of its first frame
        qint64 end = Open;   // one past its last
        bool opened = false; // its file exists: a take being recorded, not one being started
        Clock::time_point deadline{}; // when a stopped file is finalised at the latest
        std::string reported;         // what was said of its failure already
    };

    // Any thread: a take starts (stops) with the frame captured at `moment`.
    void requestStart(Clock::time_point moment);
    void requestStop(Clock::time_point moment);

    // A new capture begins: its first read anchors the clock again.
    void restartClock();
    // After a read that leaves `frames` frames to be routed next, at `now`.
    void noteRead(qint64 frames, int sampleRate, Clock::time_point now = Clock::now());
    // Index of the frame captured at `moment`.
    qint64 frameAt(Clock::time_point moment, int sampleRate) const;
    // Index of the next frame to be routed.
    qint64 position() const { return m_position; }

    // Hands `frames` frames of `format` to every file whose range they meet. Files whose range
    // ends here are finalised; a file that fails or falls behind is given up, with the message
    // to show added to `messages`.
    void route(const char *bytes, qint64 frames, const QAudioFormat &format, QStringList *messages);

    // The file of a take being started takes the frames from the pending start's moment on, also
    // those already routed. The start request is done with.
    void addStarting(File file);
    // The take being started got its file (`opened`) or could not (false: it is given up, with
    // `failure` as what was said). Returns the take it replaces, which then ends where the new one
    // starts; none when it failed.
    void completeStarting(const std::shared_ptr<AudioFileWriter> &writer, bool opened,
                          const std::string &failure);
    // Ends the take being recorded with the frame before index `end` (now, when `end` is lower
    // than what was routed already).
    void endRecording(qint64 end, Clock::time_point deadline);
    // The pending stop request's moment, and forgets it.
    Clock::time_point takeStopRequest();
    bool stopRequested() const { return m_stopNs.load() != 0; }
    bool startRequested() const { return m_startNs.load() != 0; }

    // Finalises the files whose stop was more than StopGrace ago.
    void finishOverdue(Clock::time_point now = Clock::now());
    // Finalises every file now.
    void finishAll();

    // The take being recorded (opened, not stopped); null when none.
    const File *recording() const;
    const File *starting() const;
    bool isEmpty() const { return m_files.empty(); }
    // Files no longer taking frames, being finalised; handed over to the caller.
    std::vector<File> takeFinished();
    // Files still taking frames up to their end.
    std::vector<std::shared_ptr<AudioFileWriter>> endingWriters() const;

private:
    void finish(std::size_t index);

    std::vector<File> m_files;
    std::vector<File> m_finished;

    qint64 m_position = 0;
    bool m_anchored = false;
    double m_anchorSeconds = 0.0; // capture time of frame 0, on the steady clock
    double m_anchoredAt = 0.0;

    std::atomic<Clock::rep> m_startNs{0};
    std::atomic<Clock::rep> m_stopNs{0};
    // Frames routed while a start was pending, from m_earlyFirst on, for the take being started.
    QByteArray m_early;
    qint64 m_earlyFirst = 0;
    QAudioFormat m_earlyFormat;
};
