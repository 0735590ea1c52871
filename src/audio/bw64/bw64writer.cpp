#include "bw64writer.h"

#include "bw64utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw64 {

using utils::fourCC;
using utils::writeLittleEndian;

namespace {

constexpr std::uint64_t maxSize32 = 0xFFFFFFFF;
// The reserved chunk at offset 12 has room for a "ds64" body with one table entry.
constexpr std::uint64_t reservedPosition = 12;
constexpr std::uint64_t reservedSize = 40;
// Room for the track and UID counts and 1024 audio-ID records of 40 bytes.
constexpr std::uint64_t chnaSize = 4 + 1024 * 40;
constexpr std::size_t bufferBytes = Bw64Writer::WriteOutBytes;

// A chunk whose body is all zeros: the reserved space for "ds64" and the "chna" placeholder.
class ZeroChunk : public Chunk
{
public:
    ZeroChunk(std::uint32_t id, std::uint64_t size) : m_id(id), m_size(size) {}
    std::uint32_t id() const override { return m_id; }
    std::uint64_t size() const override { return m_size; }
    void write(std::ostream &stream) const override
    {
        for (std::uint64_t i = 0; i < m_size; ++i)
            stream.put('\0');
    }

private:
    std::uint32_t m_id;
    std::uint64_t m_size;
};

std::string errorText(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

Bw64Writer::Bw64Writer(const char *fileName, unsigned short channelCount,
                       unsigned int sampleRate, unsigned short bitDepth,
                       std::vector<std::shared_ptr<Chunk>> additionalChunks,
                       std::vector<std::shared_ptr<Chunk>> chunksBeforeData)
    : m_fileName(fileName ? fileName : "")
{
    // Everything that can be refused is checked, and the whole header laid out in memory,
    // before the file is touched: a refused format neither creates nor truncates a file.
    m_format = std::make_shared<FormatInfoChunk>(channelCount, sampleRate, bitDepth);
    m_data = std::make_shared<DataChunk>();

    std::ostringstream header;
    auto place = [&](std::shared_ptr<Chunk> chunk) {
        const std::uint64_t size = chunk->size();
        if (size > maxSize32) {
            // Only "data" may outgrow 32 bits: the reserved space cannot hold "ds64" table
            // entries for other chunks.
            throw std::runtime_error("illegal chunk size: " + utils::fourCCText(chunk->id()));
        }
        const auto position = static_cast<std::uint64_t>(header.tellp());
        writeLittleEndian(header, chunk->id());
        writeLittleEndian(header, static_cast<std::uint32_t>(size));
        chunk->write(header);
        if (static_cast<std::uint64_t>(header.tellp()) - position - 8 != size)
            throw std::runtime_error("illegal chunk size: " + utils::fourCCText(chunk->id()));
        if (size % 2 != 0)
            header.put('\0');
        m_chunkHeaders.push_back({chunk->id(), size, position});
        m_chunks.push_back(std::move(chunk));
    };

    writeLittleEndian(header, fourCC("RIFF"));
    writeLittleEndian(header, static_cast<std::uint32_t>(maxSize32));
    writeLittleEndian(header, fourCC("WAVE"));
    place(std::make_shared<ZeroChunk>(fourCC("JUNK"), reservedSize));
    place(m_format);
    bool haveChna = false;
    for (auto &chunk : additionalChunks) {
        if (!chunk)
            continue;
        haveChna = haveChna || chunk->id() == fourCC("chna");
        place(std::move(chunk));
    }
    if (!haveChna) {
        // Chunks placed before the data take their room from the placeholder (which is never
        // filled in), so that the samples start where they start without them.
        std::uint64_t taken = 0;
        for (const auto &chunk : chunksBeforeData) {
            if (chunk)
                taken += 8 + chunk->size() + chunk->size() % 2;
        }
        place(std::make_shared<ZeroChunk>(fourCC("chna"), taken <= chnaSize - 4 ? chnaSize - taken : chnaSize));
    }
    for (auto &chunk : chunksBeforeData) {
        if (chunk)
            place(std::move(chunk));
    }
    place(m_data);
    m_dataStart = static_cast<std::uint64_t>(header.tellp());

    const std::string bytes = std::move(header).str();

    m_fd = ::open(m_fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw std::runtime_error("Could not open file: " + m_fileName);
    try {
        writeAt(0, bytes.data(), bytes.size());
    } catch (...) {
        // Leave no broken file behind. Only a regular file that is still the one opened here is
        // removed: the name may have been a device, or replaced meanwhile.
        struct stat opened = {};
        struct stat named = {};
        const bool removable = ::fstat(m_fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::stat(m_fileName.c_str(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino;
        ::close(m_fd);
        m_fd = -1;
        if (removable)
            ::unlink(m_fileName.c_str());
        throw;
    }
}

Bw64Writer::~Bw64Writer()
{
    try {
        close();
    } catch (...) {
        // A destructor must not throw; callers that care call close() themselves.
    }
}

template<typename Encode>
std::uint64_t Bw64Writer::append(std::uint64_t frames, Encode encode)
{
    if (m_fd < 0)
        throw std::runtime_error("write to a closed file");
    if (m_failed)
        throw std::runtime_error(m_failure);

    const std::size_t frameBytes = m_format->blockAlignment();
    if (m_buffer.size() < bufferBytes)
        m_buffer.resize(std::max(bufferBytes, 2 * frameBytes));

    std::uint64_t done = 0;
    while (done < frames) {
        const std::size_t room = (m_buffer.size() - m_pending) / frameBytes;
        if (room == 0) {
            flushBuffer(false);
            continue;
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(room, frames - done));
        encode(done, count, m_buffer.data() + m_pending);
        m_pending += count * frameBytes;
        m_data->setSize(m_data->size() + count * frameBytes);
        done += count;
    }
    if (m_buffer.size() - m_pending < frameBytes)
        flushBuffer(false);
    return frames;
}

std::uint64_t Bw64Writer::write(const float *samples, std::uint64_t frames)
{
    const std::size_t channels = m_format->channelCount();
    const unsigned bits = m_format->bitsPerSample();
    return append(frames, [&](std::uint64_t first, std::size_t count, unsigned char *out) {
        utils::encodeSamples(samples + first * channels, count * channels, bits, out);
    });
}

template<typename T>
std::uint64_t Bw64Writer::writeIntegers(const T *samples, std::uint64_t frames)
{
    const std::size_t channels = m_format->channelCount();
    const unsigned bits = m_format->bitsPerSample();
    if (bits < 8 * sizeof(T))
        throw std::invalid_argument("samples wider than the file's bit depth");
    return append(frames, [&](std::uint64_t first, std::size_t count, unsigned char *out) {
        utils::encodeSamples(samples + first * channels, count * channels, bits, out);
    });
}

std::uint64_t Bw64Writer::write(const std::int16_t *samples, std::uint64_t frames)
{
    return writeIntegers(samples, frames);
}

std::uint64_t Bw64Writer::write(const std::int32_t *samples, std::uint64_t frames)
{
    return writeIntegers(samples, frames);
}

void Bw64Writer::updateHeader()
{
    if (m_fd < 0)
        return;
    if (m_failed)
        throw std::runtime_error(m_failure);

    // Samples first and on the device before the header counts them, so that a power cut at
    // any moment leaves sizes that the file holds.
    flushBuffer(false);
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        fail("file error detected when writing");
    writeSizes(m_written, m_dataStart + m_written);
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        fail("file error detected when writing");
    if (!m_directorySynced) {
        syncDirectory();
        m_directorySynced = true;
    }
}

void Bw64Writer::rewriteChunk(std::uint32_t id, const std::string &body, char pad)
{
    if (m_fd < 0)
        return;
    if (m_failed)
        throw std::runtime_error(m_failure);
    // The data chunk's body is the samples: never rewritten.
    const auto header = std::find_if(m_chunkHeaders.begin(), m_chunkHeaders.end() - 1,
                                     [id](const ChunkHeader &h) { return h.id == id; });
    if (header == m_chunkHeaders.end() - 1)
        throw std::invalid_argument("no chunk to rewrite: " + utils::fourCCText(id));
    if (body.size() > header->size)
        throw std::invalid_argument("body larger than the chunk: " + utils::fourCCText(id));
    std::string bytes = body;
    bytes.resize(static_cast<std::size_t>(header->size), pad);
    writeAt(header->position + 8, bytes.data(), bytes.size());
}

void Bw64Writer::close()
{
    if (m_fd < 0)
        return;

    // After a failure, finish the file as far as possible anyway: it then holds every whole
    // frame that reached the disk, under correct sizes.
    bool ok = !m_failed;
    try {
        if (!m_failed)
            flushBuffer(true);
    } catch (const std::runtime_error &) {
        ok = false;
    }
    const std::uint64_t dataSize = m_data->size();
    const std::uint64_t dataEnd = m_dataStart + dataSize;
    try {
        if (!ok && ::ftruncate(m_fd, static_cast<off_t>(dataEnd)) != 0)
            ok = false;
        if (dataSize % 2 != 0) {
            const char pad = 0;
            writeAt(dataEnd, &pad, 1);
        }
        writeSizes(dataSize, dataEnd + dataSize % 2);
    } catch (const std::runtime_error &) {
        ok = false;
    }
    if (::close(m_fd) != 0)
        ok = false;
    m_fd = -1;
    if (!ok)
        throw std::runtime_error("file error detected when closing");
}

void Bw64Writer::flushBuffer(bool all)
{
    std::size_t count = m_pending;
    if (!all && (m_written + count) % 2 != 0)
        count -= m_format->blockAlignment(); // only odd-sized frames make the sum odd
    if (count == 0)
        return;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, count - done,
                                   static_cast<off_t>(m_dataStart + m_written + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n == 0 ? ENOSPC : errno;
        // Keep the count of what reached the file, in whole frames; the rest is lost.
        m_written += done;
        m_pending = 0;
        m_data->setSize(m_written - m_written % m_format->blockAlignment());
        errno = error;
        fail("file error detected when writing");
    }
    m_written += count;
    m_pending -= count;
    if (m_pending > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + count, m_pending);
    // The header counts what is in the file now; no sync: this is against a killed process,
    // updateHeader() is against a power cut.
    writeSizes(m_written, m_dataStart + m_written);
    if (m_writeOutObserver)
        m_writeOutObserver();
}

void Bw64Writer::writeSizes(std::uint64_t dataSize, std::uint64_t fileLength)
{
    const std::uint64_t riffSize = fileLength - 8;
    ChunkHeader &dataHeader = m_chunkHeaders.back();
    dataHeader.size = dataSize;

    std::ostringstream field;
    writeLittleEndian(field, fourCC("data"));
    writeLittleEndian(field, static_cast<std::uint32_t>(std::min(dataSize, maxSize32)));
    const std::string dataField = std::move(field).str();
    writeAt(dataHeader.position, dataField.data(), dataField.size());

    const bool large = riffSize > maxSize32
        || std::any_of(m_chunkHeaders.begin(), m_chunkHeaders.end(),
                       [](const ChunkHeader &h) { return h.size > maxSize32; });
    std::ostringstream riff;
    if (large) {
        // The table stays empty: the constructor accepts no other chunk above 32 bits. The
        // size field keeps the reserved 40 bytes; what the body leaves of them stays zero.
        const DataSize64Chunk ds64(riffSize, dataSize);
        std::ostringstream chunk;
        writeLittleEndian(chunk, ds64.id());
        writeLittleEndian(chunk, static_cast<std::uint32_t>(reservedSize));
        ds64.write(chunk);
        const std::string ds64Bytes = std::move(chunk).str();
        // "ds64" goes in before the header announces it.
        writeAt(reservedPosition, ds64Bytes.data(), ds64Bytes.size());
        writeLittleEndian(riff, fourCC("BW64"));
        writeLittleEndian(riff, static_cast<std::uint32_t>(maxSize32));
    } else {
        writeLittleEndian(riff, fourCC("RIFF"));
        writeLittleEndian(riff, static_cast<std::uint32_t>(riffSize));
    }
    const std::string riffBytes = std::move(riff).str();
    writeAt(0, riffBytes.data(), riffBytes.size());
}

void Bw64Writer::writeAt(std::uint64_t position, const void *bytes, std::size_t count)
{
    const auto *data = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, data + done, count - done,
                                   static_cast<off_t>(position + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        fail("file error detected when writing");
    }
}

void Bw64Writer::fail(const char *what)
{
    m_failed = true;
    m_failure = errorText(what, errno);
    throw std::runtime_error(m_failure);
}

void Bw64Writer::syncDirectory()
{
    // A new file's name survives a power cut only once its directory is on the device too.
    // Best effort: some file systems refuse to sync a directory.
    std::filesystem::path directory = std::filesystem::path(m_fileName).parent_path();
    if (directory.empty())
        directory = ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace bw64
