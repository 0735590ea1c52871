#pragma once

// Helpers shared by the writer's tests: reading fields back out of a file, a reference encoder
// written from the format's rules, test signals, and the outside readers (ffmpeg, MediaInfo).

#include "bw64chunks.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace bw64test {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Little-endian fields of a byte array.
inline std::uint64_t le(const QByteArray &bytes, qsizetype offset, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}
inline std::uint16_t le16(const QByteArray &b, qsizetype o) { return std::uint16_t(le(b, o, 2)); }
inline std::uint32_t le32(const QByteArray &b, qsizetype o) { return std::uint32_t(le(b, o, 4)); }
inline std::uint64_t le64(const QByteArray &b, qsizetype o) { return le(b, o, 8); }

inline bool allZero(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// The integer a float sample must become: scale by 2^(bits-1) (single precision for 16 and 24
// bits, double for 32), clip at full scale, round to nearest with ties to even.
inline std::int32_t expectedSample(float x, int bits)
{
    if (bits == 32) {
        const double v = double(x) * 2147483648.0;
        if (v >= 2147483647.0)
            return 2147483647;
        if (v <= -2147483648.0)
            return INT32_MIN;
        return std::int32_t(std::lrint(v));
    }
    const float scale = bits == 16 ? 32768.0f : 8388608.0f;
    const float v = x * scale;
    if (v >= scale - 1)
        return std::int32_t(scale - 1);
    if (v <= -scale)
        return std::int32_t(-scale);
    return std::int32_t(std::lrint(v));
}

// Little-endian PCM bytes of `samples` as the file must hold them.
inline QByteArray expectedPcm(const std::vector<float> &samples, int bits)
{
    QByteArray out;
    out.reserve(qsizetype(samples.size()) * bits / 8);
    for (float x : samples) {
        const auto v = std::uint32_t(expectedSample(x, bits));
        for (int i = 0; i < bits / 8; ++i)
            out.append(char(v >> (8 * i) & 0xFF));
    }
    return out;
}

// A different tone on every channel, with full-scale, beyond-full-scale and exact half-step
// values sprinkled in, so that clipping and rounding show in every reader's result.
inline std::vector<float> testSignal(int channels, std::uint64_t frames, int rate = 48000)
{
    std::vector<float> samples(std::size_t(channels) * frames);
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double hz = 220.0 + 110.0 * c;
            float x = 0.8f * float(std::sin(2.0 * std::numbers::pi * hz * double(f) / rate));
            switch ((f * 7 + std::uint64_t(c)) % 97) {
            case 0: x = 1.0f; break;
            case 1: x = -1.0f; break;
            case 2: x = 1.25f; break;
            case 3: x = -3.0f; break;
            case 4: x = 2.5f / 32768.0f; break;
            default: break;
            }
            samples[std::size_t(f) * std::size_t(channels) + std::size_t(c)] = x;
        }
    }
    return samples;
}

// The "bext" chunk as the recorder fills it, with a time reference above 32 bits so that the
// order of its two words shows.
struct BextValues
{
    std::string description = "dFRAMERATE=48000";
    std::string originator = "VeskCapture";
    std::string originatorReference = "Stage Left Recorder";
    std::string originationDate = "2024-05-01";
    std::string originationTime = "12:34:56";
    std::uint64_t timeReference = 0x123456789ULL;
    std::uint16_t version = 1;
    std::vector<std::uint8_t> umid = [] {
        std::vector<std::uint8_t> u(64, 0);
        for (int i = 0; i < 32; ++i)
            u[std::size_t(i)] = std::uint8_t(0xA0 + i);
        return u;
    }();
    std::vector<char> codingHistory;

    std::shared_ptr<bw64::BextChunk> chunk() const
    {
        return std::make_shared<bw64::BextChunk>(description, originator, originatorReference,
                                                 originationDate, originationTime, timeReference,
                                                 version, umid, 0, 0, 0, 0, 0, codingHistory);
    }
};

// Any chunk with the given identifier and body.
class RawChunk : public bw64::Chunk
{
public:
    RawChunk(std::uint32_t id, QByteArray body) : m_id(id), m_body(std::move(body)) {}
    std::uint32_t id() const override { return m_id; }
    std::uint64_t size() const override { return std::uint64_t(m_body.size()); }
    void write(std::ostream &stream) const override { stream.write(m_body.data(), m_body.size()); }

private:
    std::uint32_t m_id;
    QByteArray m_body;
};

// Runs an outside reader and returns its standard output; `error` says what went wrong. The
// readers are required: a missing one is an error, never a reason to pass.
inline QByteArray runTool(const QString &tool, const QStringList &arguments, QString *error)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        *error = tool + " is not installed (scripts/install-deps.sh installs it)";
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        *error = tool + " did not finish: " + process.errorString();
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = tool + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    error->clear();
    return process.readAllStandardOutput();
}

} // namespace bw64test
