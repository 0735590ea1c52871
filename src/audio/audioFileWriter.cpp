/*
 * Buffers captured frames in a byte ring that has one producer and one consumer, and drains that
 * ring on a thread of its own into a Bw64Writer. push() copies a block into the ring and publishes
 * the new write position with release ordering. run() acquires that position, writes the span out
 * (in two pieces when it wraps), then publishes the read position back. One mutex and condition
 * variable carry the slower signals: the file opened, a finish requested, an overflow, pending
 * metadata, and the file finished. When an earlier writer is given, the thread waits for it before
 * it creates the file.
 */
#include "audioFileWriter.h"

#include "bw64writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Int32 and Float samples both take four bytes.
std::size_t bytesPerSample(AudioFileWriter::SampleType type)
{
    return type == AudioFileWriter::SampleType::Int16 ? 2 : 4;
}

} // namespace

AudioFileWriter::AudioFileWriter(std::string path, SampleType type, int channels, int sampleRate,
                                 int bitDepth, std::vector<std::shared_ptr<bw64::Chunk>> chunks,
                                 Options options, std::shared_ptr<AudioFileWriter> after)
    : m_path(std::move(path))
    , m_type(type)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
    , m_bitDepth(bitDepth)
    , m_frameBytes(std::size_t(std::max(channels, 0)) * bytesPerSample(type))
    , m_writeDelayMs(options.writeDelayMs)
    , m_metadata(options.metadata)
{
    // Whole frames only, so that no frame is ever split at the end of the ring.
    const double frames = std::max(1.0, options.bufferSeconds * std::max(sampleRate, 1));
    // Example: 8 s at 48000 Hz with two Int16 channels gives 384000 frames of 4 bytes, so 1536000
    // bytes. With no channels the frame is 0 bytes and the capacity falls back to 1.
    m_capacity = std::max<std::size_t>(1, std::size_t(frames) * m_frameBytes);
    try {
        // A failed allocation is rethrown before the thread is started, so no thread is left
        // running for a failed construction.
        m_ring.reset(new char[m_capacity]);
    } catch (const std::bad_alloc &) {
        throw std::runtime_error("Not enough memory to buffer the audio file");
    }
    // The thread uses `this`, and the destructor joins it before any member is destroyed. Waiting
    // for `after` keeps the same path from being created again before that writer has finalised
    // it.
    m_thread = std::thread([this, chunks = std::move(chunks), after = std::move(after)]() mutable {
        if (after)
            after->waitFinished();
        run(std::move(chunks));
    });
}

AudioFileWriter::~AudioFileWriter()
{
    finish();
    if (m_thread.joinable())
        m_thread.join();
}

void AudioFileWriter::setError(const std::string &text)
{
    const std::lock_guard locker(m_lock);
    // Only the first failure is kept.
    if (m_error.empty())
        m_error = text;
}

std::string AudioFileWriter::error() const
{
    const std::lock_guard locker(m_lock);
    return m_error;
}

double AudioFileWriter::bufferSeconds() const
{
    // Whole frames held, divided by the rate: 1536000 bytes / 4 gives 384000 frames, and 384000 /
    // 48000 gives 8 s.
    return m_frameBytes == 0 ? 0.0
                             : double(m_capacity / m_frameBytes) / double(std::max(m_sampleRate, 1));
}

bool AudioFileWriter::waitOpened()
{
    std::unique_lock locker(m_lock);
    m_changed.wait(locker, [this] { return m_opened; });
    return m_openedOk;
}

AudioFileWriter::PushResult AudioFileWriter::push(const char *bytes, std::int64_t frames)
{
    if (m_failed.load())
        return PushResult::Failed;
    if (m_overflowed.load())
        return PushResult::Overflow;
    if (frames <= 0 || m_frameBytes == 0)
        return PushResult::Taken;

    const std::size_t count = std::size_t(frames) * m_frameBytes;
    const std::uint64_t write = m_writePosition.load(std::memory_order_relaxed);
    const std::uint64_t read = m_readPosition.load(std::memory_order_acquire);
    // write - read is the number of bytes not yet drained, and it stays correct because both
    // positions only grow. A block that does not fit whole is refused, and m_overflowed then makes
    // every later push refuse as well.
    if (count > m_capacity - std::size_t(write - read)) {
        m_overflowed.store(true);
        {
            // Taking the lock before notifying means the writer cannot miss the overflow between
            // checking its predicate and starting to wait.
            const std::lock_guard locker(m_lock);
        }
        m_changed.notify_all();
        return PushResult::Overflow;
    }
    const std::size_t offset = std::size_t(write % m_capacity);
    // Example: capacity 1000, offset 900 and count 300 put 100 bytes at the end of the ring and
    // 200 at its start.
    const std::size_t first = std::min(count, m_capacity - offset);
    std::memcpy(m_ring.get() + offset, bytes, first);
    std::memcpy(m_ring.get(), bytes + first, count - first);
    // Release ordering makes the copied bytes visible to the writer's acquire load before it uses
    // the new position.
    m_writePosition.store(write + count, std::memory_order_release);
    {
        // Taken and released at once: the writer thread is either waiting, and wakes, or has
        // not yet looked at the position, and sees the new one.
        const std::lock_guard locker(m_lock);
    }
    m_changed.notify_all();
    return PushResult::Taken;
}

bool AudioFileWriter::updateMetadata(std::string body)
{
    if (!m_metadata || body.size() > m_metadata->size())
        return false;
    {
        const std::lock_guard locker(m_lock);
        if (m_metadataClosed)
            return false;
        m_pendingMetadata = std::move(body);
        m_metadataPending = true;
    }
    m_changed.notify_all();
    return true;
}

void AudioFileWriter::writeMetadata(bw64::Bw64Writer &writer, bool last)
{
    std::string body;
    {
        const std::lock_guard locker(m_lock);
        // `last` closes the metadata even when nothing is pending, so updateMetadata() refuses
        // every later body.
        m_metadataClosed = m_metadataClosed || last;
        if (!m_metadataPending)
            return;
        body.swap(m_pendingMetadata);
        m_metadataPending = false;
    }
    // The chunk is rewritten outside the lock, so callers of updateMetadata() never wait on the
    // disk.
    writer.rewriteChunk(m_metadata->id(), body, m_metadata->pad());
}

void AudioFileWriter::finish()
{
    {
        const std::lock_guard locker(m_lock);
        m_finishing = true;
    }
    m_changed.notify_all();
}

bool AudioFileWriter::waitFinished(int timeoutMs)
{
    std::unique_lock locker(m_lock);
    const auto finished = [this] { return m_finished.load(); };
    if (timeoutMs < 0) {
        m_changed.wait(locker, finished);
        return true;
    }
    return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), finished);
}

void AudioFileWriter::writeOut(bw64::Bw64Writer &writer, const char *bytes, std::uint64_t frames)
{
    switch (m_type) {
    case SampleType::Int16:
        writer.write(reinterpret_cast<const std::int16_t *>(bytes), frames);
        break;
    case SampleType::Int32:
        writer.write(reinterpret_cast<const std::int32_t *>(bytes), frames);
        break;
    case SampleType::Float:
        writer.write(reinterpret_cast<const float *>(bytes), frames);
        break;
    }
}

void AudioFileWriter::run(std::vector<std::shared_ptr<bw64::Chunk>> chunks)
{
    std::unique_ptr<bw64::Bw64Writer> writer;
    try {
        writer = std::make_unique<bw64::Bw64Writer>(
            m_path.c_str(), static_cast<unsigned short>(m_channels),
            static_cast<unsigned int>(m_sampleRate), static_cast<unsigned short>(m_bitDepth),
            std::move(chunks), std::vector<std::shared_ptr<bw64::Chunk>>{m_metadata});
    } catch (const std::exception &error) {
        setError(error.what());
        m_failed.store(true);
    }
    {
        const std::lock_guard locker(m_lock);
        m_opened = true;
        m_openedOk = writer != nullptr;
        // Without a file the metadata is closed at once, so updateMetadata() returns false.
        m_metadataClosed = m_metadataClosed || !writer;
    }
    m_changed.notify_all();

    std::uint64_t framesSinceSync = 0;
    while (writer) {
        const std::uint64_t read = m_readPosition.load(std::memory_order_relaxed);
        std::uint64_t write = read;
        bool finishing = false;
        {
            std::unique_lock locker(m_lock);
            // The predicate reloads the write position each time it is checked, so a push between
            // two checks is still seen.
            m_changed.wait(locker, [&] {
                write = m_writePosition.load(std::memory_order_acquire);
                return write != read || m_finishing || m_overflowed.load() || m_metadataPending;
            });
            // An overflow ends the take the same way finish() does: the ring is drained and the
            // file finalised.
            finishing = m_finishing || m_overflowed.load();
        }
        try {
            writeMetadata(*writer);
        } catch (const std::exception &error) {
            setError(error.what());
            m_failed.store(true);
            break;
        }
        // A wake-up with no new audio was for metadata alone, or for a finish with the ring empty,
        // which ends the loop.
        if (write == read) {
            if (finishing)
                break;
            continue;
        }
        if (const int delay = m_writeDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));

        try {
            // Only the span seen at wake-up is written; bytes pushed in the meantime wait for the
            // next pass.
            const std::size_t count = std::size_t(write - read);
            const std::size_t offset = std::size_t(read % m_capacity);
            const std::size_t first = std::min(count, m_capacity - offset);
            writeOut(*writer, m_ring.get() + offset, first / m_frameBytes);
            if (count > first)
                writeOut(*writer, m_ring.get(), (count - first) / m_frameBytes);
            // The read position is published only after both pieces are written, so push() cannot
            // overwrite bytes that are still being written.
            m_readPosition.store(write, std::memory_order_release);
            // About once a second the file is made safe on the device: a power cut then costs
            // at most the last second.
            framesSinceSync += count / m_frameBytes;
            // At 48000 Hz with blocks of 4800 frames, updateHeader runs on every tenth pass.
            if (framesSinceSync >= std::uint64_t(m_sampleRate)) {
                writer->updateHeader();
                framesSinceSync = 0;
            }
        } catch (const std::exception &error) {
            setError(error.what());
            m_failed.store(true);
            break;
        }
    }

    if (writer) {
        try {
            // The last word on the metadata (the take's notes as they stood at its stop).
            writeMetadata(*writer, true);
        } catch (const std::exception &error) {
            setError(error.what());
        }
        // A failure to close is recorded, yet the thread still goes on to set m_finished, so
        // anyone waiting in waitFinished() is released.
        try {
            writer->close();
        } catch (const std::exception &error) {
            setError(error.what());
        }
    }
    {
        const std::lock_guard locker(m_lock);
        // Setting it under the lock means a waiter cannot miss the notification between its check
        // and its wait.
        m_finished.store(true);
    }
    m_changed.notify_all();
}
