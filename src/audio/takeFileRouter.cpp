/*
 * Routes each read of captured frames into take files by frame index. noteRead keeps an estimate
 * of when frame 0 was captured, frameAt turns a requested start or stop moment into a frame index
 * with it, and route hands each read's frames to every file whose [first, end) range meets them.
 * Start and stop moments arrive through two atomics that any thread may set; while a start is
 * pending, route keeps the frames from its moment on in m_early so that addStarting can give them
 * to the new file. Files leave m_files through finish(), which queues them in m_finished for
 * takeFinished().
 */
#include "takeFileRouter.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// How fast the estimate of frame 0's capture time may move later: the sound card's clock may
// run this much slower than the computer's.
constexpr double ClockDrift = 1e-4;

// A double, so that clock times can be mixed with frame counts divided by the sample rate in the
// anchor arithmetic.
double seconds(TakeFileRouter::Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Inverse of toTicks; a moment that toTicks moved off 0 comes back one tick later.
TakeFileRouter::Clock::time_point fromTicks(TakeFileRouter::Clock::rep ticks)
{
    return TakeFileRouter::Clock::time_point(TakeFileRouter::Clock::duration(ticks));
}

// 0 stands for "no request": a moment that happens to be 0 is moved by a tick.
TakeFileRouter::Clock::rep toTicks(TakeFileRouter::Clock::time_point t)
{
    const auto ticks = t.time_since_epoch().count();
    return ticks != 0 ? ticks : 1;
}

} // namespace

void TakeFileRouter::requestStart(Clock::time_point moment)
{
    m_startNs.store(toTicks(moment));
}

void TakeFileRouter::requestStop(Clock::time_point moment)
{
    m_stopNs.store(toTicks(moment));
}

void TakeFileRouter::restartClock()
{
    m_anchored = false;
}

// Example: at 48000 Hz, with position 96000 and a read of 4800 frames noted at now = 10.0 s, the
// bound is 10.0 − 100800 / 48000 = 7.9 s, so frame 0 was captured at 7.9 s at the latest. The
// frames of this read are not routed yet, hence m_position + frames.
void TakeFileRouter::noteRead(qint64 frames, int sampleRate, Clock::time_point now)
{
    if (sampleRate <= 0)
        return;
    const double nowSeconds = seconds(now);
    // The newest frame read was captured at the latest now.
    const double bound = nowSeconds - double(m_position + frames) / sampleRate;
    if (!m_anchored) {
        m_anchorSeconds = bound;
        m_anchored = true;
    } else {
        // Between reads the estimate creeps later by ClockDrift per second elapsed (100 µs after 1
        // s), so a slower sound-card clock cannot leave it stuck too early; the min then keeps it
        // no later than this read allows.
        m_anchorSeconds += (nowSeconds - m_anchoredAt) * ClockDrift;
        m_anchorSeconds = std::min(m_anchorSeconds, bound);
    }
    m_anchoredAt = nowSeconds;
}

qint64 TakeFileRouter::frameAt(Clock::time_point moment, int sampleRate) const
{
    // Before the first read after restartClock, or without a rate, any moment maps to the next
    // frame to be routed.
    if (!m_anchored || sampleRate <= 0)
        return m_position;
    // Example: anchor 7.9 s, moment 8.0 s, 48000 Hz gives round(0.1 × 48000) = 4800; a moment
    // before frame 0 gives 0.
    return std::max<qint64>(0, std::llround((seconds(moment) - m_anchorSeconds) * sampleRate));
}

void TakeFileRouter::route(const char *bytes, qint64 frames, const QAudioFormat &format,
                           QStringList *messages)
{
    const qint64 begin = m_position;
    const qint64 end = begin + frames;
    // The position advances on every read, even one no file takes, so indices stay counted over
    // the recorder's whole life.
    m_position = end;
    // Nothing takes frames and no take is about to: the read is only counted.
    if (m_files.empty() && m_startNs.load() == 0)
        return;
    const int rate = format.sampleRate();
    const qint64 frameBytes = format.bytesPerFrame();

    // A stop asked for ends the take with the frame captured then, though the recorder's
    // thread has not got to the stop itself yet.
    if (const auto stop = m_stopNs.load()) {
        for (File &file : m_files) {
            if (file.opened && file.end == Open)
                file.end = std::max(frameAt(fromTicks(stop), rate), file.first);
        }
    }
    // Likewise the frames of a take being started, kept until its file is there.
    if (const auto start = m_startNs.load()) {
        // A start moment earlier than this read can only reach back as far as this read's first
        // frame; older frames are already gone.
        const qint64 first = std::max(frameAt(fromTicks(start), rate), begin);
        if (m_early.isEmpty()) {
            m_earlyFirst = first;
            m_earlyFormat = format;
        }
        // Frames are appended only when they are in the buffered format, fall in this read and
        // continue the buffer without a gap. Example: 500 frames buffered from 1000 take a read
        // beginning at 1500, not one beginning at 1600.
        if (format == m_earlyFormat && first < end && m_earlyFirst + m_early.size() / frameBytes == first)
            m_early.append(bytes + (first - begin) * frameBytes, (end - first) * frameBytes);
    }

    // The index advances only when the file stays, since finish() erases entry i.
    for (std::size_t i = 0; i < m_files.size();) {
        File &file = m_files[i];
        const qint64 from = std::max(file.first, begin);
        const qint64 to = std::min(file.end, end);
        // A file laid out for another format takes none of this read's frames, though it can still
        // end below.
        if (format == file.format && to > from) {
            const auto result = file.writer->push(bytes + (from - begin) * frameBytes, to - from);
            // A file that is opened and was refused frames is given up: a failed writer reports
            // its own error; any other refusal means the writer's buffer is full and is reported
            // with its size in seconds.
            if (result != AudioFileWriter::PushResult::Taken && file.opened) {
                // A file still being created reports its failure when the start learns of it.
                if (result == AudioFileWriter::PushResult::Failed) {
                    file.reported = file.writer->error();
                    messages->append(QString::fromStdString(file.reported));
                } else {
                    file.reported = file.writer->error();
                    messages->append(
                        QCoreApplication::translate(
                            "AudioRecorder",
                            "Audio recording stopped: the disk did not keep up with %1 seconds of "
                            "audio waiting to be written. The file %2 holds the take up to this "
                            "moment.")
                            .arg(file.writer->bufferSeconds(), 0, 'f', 1)
                            .arg(file.path));
                }
                finish(i);
                continue;
            }
        }
        // The end falls within this read or before it, so every frame of the file has been routed.
        if (file.end != Open && end >= file.end) {
            finish(i);
            continue;
        }
        ++i;
    }
}

// The new file starts unopened and open-ended, and first takes the frames already buffered for the
// pending start. Example: 600 frames buffered from 1000 and file.first 1200 skip 200 and push 400;
// with file.first 900 all 600 are pushed and first becomes 1000.
void TakeFileRouter::addStarting(File file)
{
    file.opened = false;
    file.end = Open;
    if (!m_early.isEmpty() && file.format == m_earlyFormat) {
        const qint64 frameBytes = file.format.bytesPerFrame();
        const qint64 skip = std::max<qint64>(0, file.first - m_earlyFirst);
        const qint64 frames = m_early.size() / frameBytes - skip;
        if (frames > 0)
            file.writer->push(m_early.constData() + skip * frameBytes, frames);
        file.first = std::max(file.first, m_earlyFirst);
    }
    // The buffer and the start request are cleared whether or not their frames matched the file.
    m_early.clear();
    m_startNs.store(0);
    m_files.push_back(std::move(file));
}

void TakeFileRouter::completeStarting(const std::shared_ptr<AudioFileWriter> &writer, bool opened,
                                      const std::string &failure)
{
    // The start is done with either way, so route stops buffering frames for it.
    m_startNs.store(0);
    m_early.clear();
    const auto it = std::find_if(m_files.begin(), m_files.end(),
                                 [&](const File &f) { return f.writer == writer; });
    // A writer not among the files (already finished) is ignored.
    if (it == m_files.end())
        return;
    const std::size_t index = std::size_t(it - m_files.begin());
    if (!opened) {
        m_files[index].reported = failure;
        finish(index);
        return;
    }
    const qint64 first = it->first;
    it->opened = true;
    // The take it replaces ends where this one starts.
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        File &file = m_files[i];
        if (file.writer != writer && file.opened && file.end == Open) {
            file.end = first;
            file.deadline = Clock::now() + StopGrace;
            if (m_position >= first)
                finish(i);
            break;
        }
    }
}

void TakeFileRouter::endRecording(qint64 end, Clock::time_point deadline)
{
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        File &file = m_files[i];
        // A file already stopped with a deadline is passed over; one that a stop request ended in
        // route has no deadline yet, so it is still taken here and keeps the earlier of the two
        // ends.
        if (!file.opened || (file.end != Open && file.deadline != Clock::time_point{}))
            continue;
        file.end = std::max(std::min(file.end, end), file.first);
        file.deadline = deadline;
        if (m_position >= file.end)
            finish(i);
        // Only the first such file is ended.
        return;
    }
}

TakeFileRouter::Clock::time_point TakeFileRouter::takeStopRequest()
{
    // The exchange reads and clears the request in one step, so a concurrent requestStop is either
    // returned here or left for the next call; with none pending, the stop is now.
    const auto ticks = m_stopNs.exchange(0);
    return ticks != 0 ? fromTicks(ticks) : Clock::now();
}

void TakeFileRouter::finishOverdue(Clock::time_point now)
{
    for (std::size_t i = 0; i < m_files.size();) {
        const File &file = m_files[i];
        // A file ended only by route's stop request has no deadline yet and waits for
        // endRecording.
        if (file.end != Open && file.deadline != Clock::time_point{} && file.deadline <= now)
            finish(i);
        else
            ++i;
    }
}

void TakeFileRouter::finishAll()
{
    // Finishing from the back keeps the remaining indices valid as entries are erased.
    while (!m_files.empty())
        finish(m_files.size() - 1);
    m_early.clear();
    m_startNs.store(0);
}

const TakeFileRouter::File *TakeFileRouter::recording() const
{
    for (const File &file : m_files) {
        // The first opened file without an end is the take being recorded.
        if (file.opened && file.end == Open)
            return &file;
    }
    return nullptr;
}

const TakeFileRouter::File *TakeFileRouter::starting() const
{
    for (const File &file : m_files) {
        if (!file.opened)
            return &file;
    }
    return nullptr;
}

std::vector<TakeFileRouter::File> TakeFileRouter::takeFinished()
{
    std::vector<File> finished;
    // The swap hands over the finished files and leaves m_finished empty for the next ones.
    finished.swap(m_finished);
    return finished;
}

// Writers of files that have an end but still wait for frames up to it.
std::vector<std::shared_ptr<AudioFileWriter>> TakeFileRouter::endingWriters() const
{
    std::vector<std::shared_ptr<AudioFileWriter>> writers;
    for (const File &file : m_files) {
        if (file.end != Open)
            writers.push_back(file.writer);
    }
    return writers;
}

void TakeFileRouter::finish(std::size_t index)
{
    File file = std::move(m_files[index]);
    m_files.erase(m_files.begin() + std::ptrdiff_t(index));
    // The writer is finished as the file leaves m_files; the file waits in m_finished until
    // takeFinished() hands it over.
    file.writer->finish();
    m_finished.push_back(std::move(file));
}
