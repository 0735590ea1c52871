#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

namespace bw64 {

// A RIFF chunk as the writer places it: a four-character identifier, a body size and the body.
// The writer writes the identifier and the size field itself (and a pad byte after an odd-sized
// body); a chunk writes exactly size() bytes of body.
class Chunk
{
public:
    virtual ~Chunk() = default;

    virtual std::uint32_t id() const = 0;
    virtual std::uint64_t size() const = 0;
    // Writes the body only.
    virtual void write(std::ostream &stream) const = 0;
};

// "fmt ": integer PCM (format tag 1). The constructor refuses what cannot be described in the
// chunk's fields (std::runtime_error with a fixed text): no channels, rate 0, a bit depth other
// than 16, 24 or 32, a block alignment above 16 bits, bytes per second above 32 bits.
class FormatInfoChunk : public Chunk
{
public:
    FormatInfoChunk(std::uint16_t channelCount, std::uint32_t sampleRate,
                    std::uint16_t bitsPerSample);

    std::uint32_t id() const override;
    std::uint64_t size() const override { return 16; }
    void write(std::ostream &stream) const override;

    std::uint16_t formatTag() const { return m_formatTag; }
    std::uint16_t channelCount() const { return m_channelCount; }
    std::uint32_t sampleRate() const { return m_sampleRate; }
    std::uint16_t bitsPerSample() const { return m_bitsPerSample; }
    // Bytes of one frame (one sample of every channel).
    std::uint16_t blockAlignment() const;
    std::uint32_t bytesPerSecond() const;

private:
    std::uint16_t m_formatTag = 1;
    std::uint16_t m_channelCount;
    std::uint32_t m_sampleRate;
    std::uint16_t m_bitsPerSample;
};

// "bext", the broadcast extension in its version 2 layout: 602 bytes of fixed fields followed by
// the coding history. Texts are stored as given (UTF-8 in this program), zero-filled to their
// field; a text that fills its field has no terminating zero. The constructor refuses a text or
// UMID longer than its field (std::runtime_error with a fixed text), so a refused value never
// reaches a file.
class BextChunk : public Chunk
{
public:
    static constexpr std::size_t descriptionSize = 256;
    static constexpr std::size_t originatorSize = 32;
    static constexpr std::size_t originatorReferenceSize = 32;
    static constexpr std::size_t originationDateSize = 10;
    static constexpr std::size_t originationTimeSize = 8;
    static constexpr std::size_t umidSize = 64;
    static constexpr std::size_t reservedSize = 180;
    static constexpr std::uint64_t fixedSize = 602;

    // timeReference: the first sample's count of samples since midnight.
    BextChunk(const std::string &description, const std::string &originator,
              const std::string &originatorReference, const std::string &originationDate,
              const std::string &originationTime, std::uint64_t timeReference,
              std::uint16_t version, const std::vector<std::uint8_t> &umid,
              std::int16_t loudnessValue, std::int16_t loudnessRange,
              std::int16_t maxTruePeakLevel, std::int16_t maxMomentaryLoudness,
              std::int16_t maxShortTermLoudness, const std::vector<char> &codingHistory);

    std::uint32_t id() const override;
    std::uint64_t size() const override { return fixedSize + m_codingHistory.size(); }
    void write(std::ostream &stream) const override;

    std::uint64_t timeReference() const { return m_timeReference; }

private:
    std::string m_description;
    std::string m_originator;
    std::string m_originatorReference;
    std::string m_originationDate;
    std::string m_originationTime;
    std::uint64_t m_timeReference;
    std::uint16_t m_version;
    std::vector<std::uint8_t> m_umid;
    std::int16_t m_loudnessValue;
    std::int16_t m_loudnessRange;
    std::int16_t m_maxTruePeakLevel;
    std::int16_t m_maxMomentaryLoudness;
    std::int16_t m_maxShortTermLoudness;
    std::vector<char> m_codingHistory;
};

// "data": its size is the number of sample bytes written so far; the samples themselves are
// appended by the writer, so write() writes nothing.
class DataChunk : public Chunk
{
public:
    std::uint32_t id() const override;
    std::uint64_t size() const override { return m_size; }
    void write(std::ostream &) const override {}

    void setSize(std::uint64_t size) { m_size = size; }

private:
    std::uint64_t m_size = 0;
};

// "ds64": the true 64-bit sizes of a file too large for the 32-bit RIFF fields. The table holds
// chunks other than "data" whose size exceeds 32 bits, written in ascending identifier order.
class DataSize64Chunk : public Chunk
{
public:
    DataSize64Chunk(std::uint64_t riffSize, std::uint64_t dataSize,
                    std::map<std::uint32_t, std::uint64_t> table = {});

    std::uint32_t id() const override;
    std::uint64_t size() const override { return 28 + 12 * m_table.size(); }
    void write(std::ostream &stream) const override;

    std::uint64_t riffSize() const { return m_riffSize; }
    std::uint64_t dataSize() const { return m_dataSize; }
    std::uint64_t dummySize() const { return 0; }
    const std::map<std::uint32_t, std::uint64_t> &table() const { return m_table; }

private:
    std::uint64_t m_riffSize;
    std::uint64_t m_dataSize;
    std::map<std::uint32_t, std::uint64_t> m_table;
};

// A chunk of fixed size whose body can be rewritten in place while the file grows
// (Bw64Writer::rewriteChunk): the text given, then `pad` bytes up to the reserved size. Used for
// metadata known in part when recording starts and completed when it stops (the "iXML" chunk:
// spaces after the document's end are valid XML). The constructor refuses a body longer than the
// reservation (std::length_error).
class ReservedChunk : public Chunk
{
public:
    ReservedChunk(std::uint32_t id, std::uint64_t reservedSize, std::string body, char pad = ' ');

    std::uint32_t id() const override { return m_id; }
    std::uint64_t size() const override { return m_reservedSize; }
    void write(std::ostream &stream) const override;

    const std::string &body() const { return m_body; }
    char pad() const { return m_pad; }

private:
    std::uint32_t m_id;
    std::uint64_t m_reservedSize;
    std::string m_body;
    char m_pad;
};

} // namespace bw64
