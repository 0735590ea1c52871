#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bw64 {
class Bw64Writer;
class Chunk;
class ReservedChunk;
} // namespace bw64

// One take file, written on a thread of its own.
//
// The recorder's thread hands each captured block to push(), which only copies it into a bounded
// buffer and never waits: capture, timecode and levels go on whatever the disk does. The writer
// thread creates the Broadcast WAV file, writes the blocks out as they come (integer samples
// exactly as captured, float samples converted) and, after every second of audio, makes the file
// safe on the storage device (Bw64Writer::updateHeader). finish() lets it write what is left and
// finalise the file.
//
// When the disk falls so far behind that the buffer is full, push() refuses the block and every
// later one: the file then ends with the audio taken so far and is finalised as usual.
//
// Threads: push() from one thread (the recorder's); the other operations from any thread.
class AudioFileWriter
{
public:
    enum class SampleType { Int16, Int32, Float };

    enum class PushResult {
        Taken,
        Overflow, // the buffer is full: the disk did not keep up
        Failed,   // the file could not be created or written; error() says why
    };

    struct Options
    {
        // Room for this much audio waiting to be written.
        double bufferSeconds = 8.0;
        // Test seam: a pause before each write-out, as a slow disk would make.
        int writeDelayMs = 0;
        // A chunk placed right before "data" whose body updateMetadata() can replace while the
        // take records (the iXML chunk); none when null.
        std::shared_ptr<bw64::ReservedChunk> metadata;
    };

    // Starts the writer thread, which creates `path` with `chunks` after the format chunk and
    // samples of `bitDepth` bits; file samples are `type` as captured (integers exactly, shifted
    // where the file is wider; floats converted). With `after`, the file is only created once
    // that writer has finalised its own (the same path, started again). Throws
    // std::runtime_error when the buffer cannot be allocated.
    AudioFileWriter(std::string path, SampleType type, int channels, int sampleRate, int bitDepth,
                    std::vector<std::shared_ptr<bw64::Chunk>> chunks, Options options,
                    std::shared_ptr<AudioFileWriter> after = nullptr);
    // finish(), then waits for the file to be finalised.
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Waits until the file exists with its header, or could not be made; true when it exists.
    bool waitOpened();

    // Takes `frames` interleaved frames of the capture format. Never blocks on the disk.
    PushResult push(const char *bytes, std::int64_t frames);

    // Any thread, and never waits for the disk: the writer thread puts `body` into the metadata
    // chunk (Options::metadata) before its next write-out, and at the latest before it finalises
    // the file; a later call replaces a body not yet written. False, and nothing changes, when
    // there is no metadata chunk, `body` is larger than it, or the file is finalised already.
    bool updateMetadata(std::string body);

    // No more samples: the writer thread writes out what it holds and finalises the file.
    void finish();
    // Waits up to `timeoutMs` (forever when negative) for the file to be finalised.
    bool waitFinished(int timeoutMs = -1);
    bool isFinished() const { return m_finished.load(); }

    // The first failure (creating, writing or finalising the file), empty when none.
    std::string error() const;
    bool overflowed() const { return m_overflowed.load(); }
    const std::string &path() const { return m_path; }
    // Seconds of audio the buffer holds.
    double bufferSeconds() const;
    // Test seam: changes the pause before each write-out from now on.
    void setWriteDelay(int ms) { m_writeDelayMs.store(ms); }

private:
    void run(std::vector<std::shared_ptr<bw64::Chunk>> chunks);
    void writeOut(bw64::Bw64Writer &writer, const char *bytes, std::uint64_t frames);
    void setError(const std::string &text);
    // On the writer thread: writes a pending metadata body, if any; `last` refuses every later one.
    void writeMetadata(bw64::Bw64Writer &writer, bool last = false);

    const std::string m_path;
    const SampleType m_type;
    const int m_channels;
    const int m_sampleRate;
    const int m_bitDepth;
    const std::size_t m_frameBytes;

    // The bounded buffer: a ring written by push() and read by the writer thread. Positions
    // only grow; each is written by one side and read by the other.
    std::unique_ptr<char[]> m_ring;
    std::size_t m_capacity = 0;
    std::atomic<std::uint64_t> m_writePosition{0};
    std::atomic<std::uint64_t> m_readPosition{0};

    std::atomic<int> m_writeDelayMs;
    std::atomic<bool> m_overflowed{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_finished{false};

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_opened = false; // the attempt to create the file is over
    bool m_openedOk = false;
    bool m_finishing = false;
    std::string m_error;
    std::shared_ptr<bw64::ReservedChunk> m_metadata;
    std::string m_pendingMetadata;
    bool m_metadataPending = false;
    bool m_metadataClosed = false;

    std::thread m_thread;
};
