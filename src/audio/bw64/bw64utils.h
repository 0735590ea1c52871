#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace bw64::utils {

// The 32-bit identifier of a four-character chunk name. The first character is the lowest
// byte, so writing the value little-endian puts the characters in file order.
constexpr std::uint32_t fourCC(std::string_view text)
{
    if (text.size() != 4)
        throw std::invalid_argument("a chunk identifier has four characters");
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0]))
         | static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8
         | static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16
         | static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The four characters of an identifier, for messages.
inline std::string fourCCText(std::uint32_t id)
{
    return {static_cast<char>(id & 0xFF), static_cast<char>(id >> 8 & 0xFF),
            static_cast<char>(id >> 16 & 0xFF), static_cast<char>(id >> 24 & 0xFF)};
}

// Writes an unsigned or signed integer little-endian, lowest byte first, whatever the host's
// byte order.
template <typename T>
void writeLittleEndian(std::ostream &stream, T value)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<char>(bits & 0xFF);
        bits = static_cast<U>(bits >> 4 >> 4); // two shifts: a single >> 8 is undefined for 8-bit T
    }
    stream.write(bytes, sizeof(T));
}

// The same into memory; `out` must hold sizeof(T) bytes.
template <typename T>
void storeLittleEndian(void *out, T value)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    auto *bytes = static_cast<unsigned char *>(out);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<unsigned char>(bits & 0xFF);
        bits = static_cast<U>(bits >> 4 >> 4);
    }
}

// Converts `count` float samples (nominally -1 to 1) to little-endian two's-complement PCM of
// `bitsPerSample` bits (16, 24 or 32) at `out`, which must hold count * bitsPerSample / 8 bytes.
//
// Scaling is by 2^(bits-1): in single precision for 16 and 24 bits, in double precision for 32
// bits. Values at or beyond full scale clip to the largest or smallest integer (so 1.0 becomes
// the positive maximum instead of wrapping), everything else rounds to nearest with ties to
// even. NaN is written as 0. Other bit depths write nothing.
void encodeSamples(const float *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out);

// The same for integer samples, exactly: into `bitsPerSample` at least as wide as the samples,
// each shifted left by the difference (a 16-bit sample in 24 bits is multiplied by 256).
// Narrower depths write nothing.
void encodeSamples(const std::int16_t *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out);
void encodeSamples(const std::int32_t *samples, std::size_t count, unsigned bitsPerSample,
                   unsigned char *out);

} // namespace bw64::utils
