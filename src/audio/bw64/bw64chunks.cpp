/*
 * Serializes the bodies of the RIFF chunks declared in the header, little-endian. The writer adds
 * each chunk's identifier and size, so write() emits only the body. Except for "data", whose
 * samples come from elsewhere, write() emits exactly the size() bytes. Constructors refuse values
 * that would overflow a field or exceed a fixed slot, so write() needs no checks. Fixed-width
 * fields are zero-filled through writeField, and ReservedChunk pads with its own character so its
 * body can be rewritten in place.
 */
#include "bw64chunks.h"

#include "bw64utils.h"

#include <stdexcept>

namespace bw64 {

using utils::fourCC;
using utils::writeLittleEndian;

namespace {

// Writes `bytes` and fills the rest of a field of `fieldSize` bytes with zeros.
template <typename Bytes>
void writeField(std::ostream &stream, const Bytes &bytes, std::size_t fieldSize)
{
    // Callers keep bytes.size() within fieldSize; the constructors check this, and a longer value
    // would be written whole, shifting every later field.
    stream.write(reinterpret_cast<const char *>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    for (std::size_t i = bytes.size(); i < fieldSize; ++i)
        stream.put('\0');
}

} // namespace

FormatInfoChunk::FormatInfoChunk(std::uint16_t channelCount, std::uint32_t sampleRate,
                                 std::uint16_t bitsPerSample)
    : m_channelCount(channelCount), m_sampleRate(sampleRate), m_bitsPerSample(bitsPerSample)
{
    // The member initializers have already run, so the checks below can call blockAlignment(),
    // which reads the members.
    if (channelCount < 1)
        throw std::runtime_error("channelCount < 1");
    if (sampleRate < 1)
        throw std::runtime_error("sampleRate < 1");
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        throw std::runtime_error("bitDepth not supported: " + std::to_string(bitsPerSample));
    // The limit is 8 × 65535 plus 7, the largest product whose division by 8 still fits 16 bits:
    // 21845 × 24 = 524280 passes (65535 bytes), while 21846 × 24 = 524304 is refused.
    if (std::uint32_t(channelCount) * bitsPerSample > 0x7FFFF)
        throw std::runtime_error("channelCount and bitsPerSample would overflow blockAlignment");
    // This relies on the previous check, so blockAlignment() has not been truncated: 48000 Hz ×
    // 65535 = 3145680000 fits 32 bits, but 96000 Hz × 65535 = 6291360000 is refused.
    if (std::uint64_t(sampleRate) * blockAlignment() > 0xFFFFFFFF)
        throw std::runtime_error(
            "sampleRate, channelCount and bitsPerSample would overflow bytesPerSecond");
}

std::uint32_t FormatInfoChunk::id() const
{
    return fourCC("fmt ");
}

std::uint16_t FormatInfoChunk::blockAlignment() const
{
    // Two channels × 24 bits = 48 bits, which is 6 bytes; each accepted depth is a multiple of 8,
    // so the division loses nothing.
    return static_cast<std::uint16_t>(std::uint32_t(m_channelCount) * m_bitsPerSample / 8);
}

std::uint32_t FormatInfoChunk::bytesPerSecond() const
{
    // This cannot wrap, because the constructor refused every product above 32 bits.
    return m_sampleRate * blockAlignment();
}

void FormatInfoChunk::write(std::ostream &stream) const
{
    // Field widths 2+2+4+4+2+2 add up to the 16 bytes that size() reports.
    writeLittleEndian(stream, m_formatTag);
    writeLittleEndian(stream, m_channelCount);
    writeLittleEndian(stream, m_sampleRate);
    writeLittleEndian(stream, bytesPerSecond());
    writeLittleEndian(stream, blockAlignment());
    writeLittleEndian(stream, m_bitsPerSample);
}

BextChunk::BextChunk(const std::string &description, const std::string &originator,
                     const std::string &originatorReference, const std::string &originationDate,
                     const std::string &originationTime, std::uint64_t timeReference,
                     std::uint16_t version, const std::vector<std::uint8_t> &umid,
                     std::int16_t loudnessValue, std::int16_t loudnessRange,
                     std::int16_t maxTruePeakLevel, std::int16_t maxMomentaryLoudness,
                     std::int16_t maxShortTermLoudness, const std::vector<char> &codingHistory)
    : m_description(description), m_originator(originator),
      m_originatorReference(originatorReference), m_originationDate(originationDate),
      m_originationTime(originationTime), m_timeReference(timeReference), m_version(version),
      m_umid(umid), m_loudnessValue(loudnessValue), m_loudnessRange(loudnessRange),
      m_maxTruePeakLevel(maxTruePeakLevel), m_maxMomentaryLoudness(maxMomentaryLoudness),
      m_maxShortTermLoudness(maxShortTermLoudness), m_codingHistory(codingHistory)
{
    // The sizes are in bytes, so a multibyte UTF-8 text is refused with fewer characters than the
    // field's byte count.
    if (description.size() > descriptionSize)
        throw std::runtime_error("illegal bext description size");
    if (originator.size() > originatorSize)
        throw std::runtime_error("illegal bext originator size");
    if (originatorReference.size() > originatorReferenceSize)
        throw std::runtime_error("illegal bext originatorReference size");
    if (originationDate.size() > originationDateSize)
        throw std::runtime_error("illegal bext origindate size");
    if (originationTime.size() > originationTimeSize)
        throw std::runtime_error("illegal bext origintime size");
    if (umid.size() > umidSize)
        throw std::runtime_error("illegal bext smpteUMID size");
}

std::uint32_t BextChunk::id() const
{
    return fourCC("bext");
}

void BextChunk::write(std::ostream &stream) const
{
    writeField(stream, m_description, descriptionSize);
    writeField(stream, m_originator, originatorSize);
    writeField(stream, m_originatorReference, originatorReferenceSize);
    writeField(stream, m_originationDate, originationDateSize);
    writeField(stream, m_originationTime, originationTimeSize);
    // The standard stores the time reference as a low and a high 32-bit word, which is the same
    // as one little-endian 64-bit value.
    writeLittleEndian(stream, static_cast<std::uint32_t>(m_timeReference & 0xFFFFFFFF));
    writeLittleEndian(stream, static_cast<std::uint32_t>(m_timeReference >> 32));
    writeLittleEndian(stream, m_version);
    writeField(stream, m_umid, umidSize);
    writeLittleEndian(stream, m_loudnessValue);
    writeLittleEndian(stream, m_loudnessRange);
    writeLittleEndian(stream, m_maxTruePeakLevel);
    writeLittleEndian(stream, m_maxMomentaryLoudness);
    writeLittleEndian(stream, m_maxShortTermLoudness);
    // An empty string makes writeField emit the 180 reserved bytes as zeros.
    writeField(stream, std::string(), reservedSize);
    // The field size equals the data size, so the coding history is written as is, without padding
    // or a terminating zero.
    writeField(stream, m_codingHistory, m_codingHistory.size());
}

std::uint32_t DataChunk::id() const
{
    return fourCC("data");
}

DataSize64Chunk::DataSize64Chunk(std::uint64_t riffSize, std::uint64_t dataSize,
                                 std::map<std::uint32_t, std::uint64_t> table)
    : m_riffSize(riffSize), m_dataSize(dataSize), m_table(std::move(table))
{
}

std::uint32_t DataSize64Chunk::id() const
{
    return fourCC("ds64");
}

void DataSize64Chunk::write(std::ostream &stream) const
{
    writeLittleEndian(stream, m_riffSize);
    writeLittleEndian(stream, m_dataSize);
    // dummySize() is 64-bit, so eight zero bytes are written; 8+8+8 plus the 4-byte count make the
    // 28 bytes in size().
    writeLittleEndian(stream, dummySize());
    writeLittleEndian(stream, static_cast<std::uint32_t>(m_table.size()));
    // std::map iterates in ascending key order, which gives the sorted table; each entry is 4 + 8
    // bytes, matching the 12 per entry in size().
    for (const auto &[id, size] : m_table) {
        writeLittleEndian(stream, id);
        writeLittleEndian(stream, size);
    }
}

ReservedChunk::ReservedChunk(std::uint32_t id, std::uint64_t reservedSize, std::string body, char pad)
    : m_id(id)
    , m_reservedSize(reservedSize)
    , m_body(std::move(body))
    , m_pad(pad)
{
    // An equal size is allowed and simply leaves no padding, so write() always emits exactly
    // m_reservedSize bytes.
    if (m_body.size() > m_reservedSize)
        throw std::length_error("chunk body larger than its reserved size");
}

void ReservedChunk::write(std::ostream &stream) const
{
    stream.write(m_body.data(), static_cast<std::streamsize>(m_body.size()));
    // For example, a 10-byte body in a 16-byte reservation gets 6 copies of m_pad.
    for (std::uint64_t i = m_body.size(); i < m_reservedSize; ++i)
        stream.put(m_pad);
}

} // namespace bw64
