#pragma once

#include "bw64chunks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bw64 {

// Streams interleaved PCM into a RIFF/WAVE file that may grow past 4 GiB.
//
// The constructor writes the whole header: "RIFF", a reserved "JUNK" chunk with room for a
// "ds64" body, "fmt ", the additional chunks in the order given, an empty "chna" placeholder
// (unless one of the additional chunks is "chna") and the "data" header. write() appends
// samples; close() fills in the sizes and, when the file or its data outgrew 32-bit sizes, turns
// it into "BW64" with a "ds64" chunk over the reserved one.
//
// Every time samples reach the file, the header's sizes are brought in step with them (the data
// size, the RIFF size, or "ds64" once the file has outgrown 32 bits), so the file is complete and
// readable after every write-out: a process killed at any moment leaves at most the samples it
// had not written out yet. Only a power cut needs updateHeader()'s sync. While recording, the
// data written out stays an even number of bytes (a mono 24-bit take holds one frame back), so
// no pad byte is ever missing.
//
// A writer belongs to one thread at a time: nothing in it is locked. Every failure is a
// std::runtime_error whose text the caller can show as it is.
class Bw64Writer
{
public:
    // Encoded samples are gathered up to this many bytes before they are written out. Each
    // write-out costs the kernel a fixed amount besides the copy, and brings the header's sizes
    // in step (two more small writes): with many channels, 256 KiB write-outs made the writer
    // take about 1.4 times as long as writing the same bytes alone, 2 MiB about 1.05. At 64
    // channels of 24 bits, 2 MiB are about a fifth of a second; the recorder's once-a-second
    // updateHeader() writes out whatever is gathered in any case.
    static constexpr std::size_t WriteOutBytes = 2 * 1024 * 1024;

    // Validates the format, creates (or truncates) `fileName` and writes the header.
    // A refused format touches no file; when writing the header fails, the file is removed.
    // `chunksBeforeData` go after "chna", right before "data", and take their room from the
    // "chna" placeholder where it has that much (keeping at least its two counts): "fmt ",
    // "bext", "chna" and "data" then start where they start in a file without them.
    Bw64Writer(const char *fileName, unsigned short channelCount, unsigned int sampleRate,
               unsigned short bitDepth,
               std::vector<std::shared_ptr<Chunk>> additionalChunks = {},
               std::vector<std::shared_ptr<Chunk>> chunksBeforeData = {});
    // Closes the file like close(), but never throws: a failure there is lost. Call close()
    // first to learn about it.
    ~Bw64Writer();

    Bw64Writer(const Bw64Writer &) = delete;
    Bw64Writer &operator=(const Bw64Writer &) = delete;

    // Appends `frames` frames of interleaved samples (channelCount() floats per frame, nominally
    // -1 to 1) as integer PCM of the writer's bit depth; returns `frames`. Samples are gathered
    // in a buffer and reach the file in large writes, at the latest on updateHeader() or close().
    // Throws when the file cannot take them (a full disk, for example) or is closed; after such
    // a failure the writer only accepts close(), which keeps every whole frame that reached the
    // file.
    std::uint64_t write(const float *samples, std::uint64_t frames);
    // The same for integer samples, written exactly: into a file of the same bit depth as they
    // are, into a wider one shifted left by the difference (16-bit samples in a 24-bit file are
    // multiplied by 256). Throws std::invalid_argument for a file narrower than the samples.
    std::uint64_t write(const std::int16_t *samples, std::uint64_t frames);
    std::uint64_t write(const std::int32_t *samples, std::uint64_t frames);

    // Makes the file on disk a complete, readable file of everything written so far: writes out
    // the buffered samples, puts the current data and RIFF sizes (or "BW64" with "ds64" once the
    // file has outgrown 32 bits) into the header, and waits until the operating system has the
    // data and the header on the storage device. Appending continues where it was; close() still
    // finalises as usual. Meant to be called about once a second while recording, so that a crash
    // or a power cut costs at most the audio since the last call. It blocks for as long as the
    // disk takes to store that second. Does nothing once the file is closed; throws like write().
    void updateHeader();

    // Replaces the body of the chunk `id` written by the constructor with `body`, followed by
    // `pad` bytes up to the chunk's size, in one write: the chunk keeps its size and place, so
    // the file stays complete and readable. Meant for a ReservedChunk completed at the end of a
    // take. Throws std::invalid_argument when there is no such chunk or the body is larger than
    // it, std::runtime_error like write() when the file cannot take it; does nothing once the
    // file is closed.
    void rewriteChunk(std::uint32_t id, const std::string &body, char pad = ' ');

    // Writes out buffered samples, appends the pad byte after odd-sized data, fills in the sizes
    // and closes the file. Does nothing when the file is already closed. Throws "file error
    // detected when closing" when any of that fails; the file is closed all the same.
    void close();

    bool isOpen() const { return m_fd >= 0; }
    unsigned short channelCount() const { return m_format->channelCount(); }
    unsigned int sampleRate() const { return m_format->sampleRate(); }
    unsigned short bitDepth() const { return m_format->bitsPerSample(); }
    // Frames accepted by write() so far (after a write failure: the whole frames in the file).
    std::uint64_t framesWritten() const { return m_data->size() / m_format->blockAlignment(); }
    // Frames in the file as its header counts them.
    std::uint64_t framesOnDisk() const { return m_written / m_format->blockAlignment(); }

    // Test seam: called after every write-out, once the header counts the samples written.
    void setWriteOutObserver(std::function<void()> observer) { m_writeOutObserver = std::move(observer); }

private:
    struct ChunkHeader
    {
        std::uint32_t id;
        std::uint64_t size;
        std::uint64_t position; // of the identifier, from the start of the file
    };

    template<typename Encode>
    std::uint64_t append(std::uint64_t frames, Encode encode);
    template<typename T>
    std::uint64_t writeIntegers(const T *samples, std::uint64_t frames);
    // Writes out the buffered samples and puts their sizes into the header. Unless `all`, holds
    // back the last frame where writing it would leave an odd number of data bytes.
    void flushBuffer(bool all);
    void writeSizes(std::uint64_t dataSize, std::uint64_t fileLength);
    void writeAt(std::uint64_t position, const void *bytes, std::size_t count);
    [[noreturn]] void fail(const char *what);
    void syncDirectory();

    std::string m_fileName;
    int m_fd = -1;
    std::shared_ptr<FormatInfoChunk> m_format;
    std::shared_ptr<DataChunk> m_data;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::vector<ChunkHeader> m_chunkHeaders;
    std::uint64_t m_dataStart = 0;   // file position of the first sample byte
    std::uint64_t m_written = 0;     // sample bytes already in the file
    std::vector<unsigned char> m_buffer; // encoded samples not yet written; only grows
    std::size_t m_pending = 0;       // bytes of m_buffer in use
    bool m_failed = false;
    std::string m_failure;           // the text every later write() throws
    bool m_directorySynced = false;
    std::function<void()> m_writeOutObserver;
};

} // namespace bw64
