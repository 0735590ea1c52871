#include "audioBlock.h"

#include <QAudioFormat>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The block arithmetic of the recorder against Qt's per-sample conversion, and the samples it
// hands the LTC decoder.
class TestAudioBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversionMatchesQt_data();
    void conversionMatchesQt();
    void extractsOneChannel_data();
    void extractsOneChannel();
    void peaksAreSignedAndPerChannel();
    void peaksMatchAPlainScan_data();
    void peaksMatchAPlainScan();
};

namespace {

template<typename T>
QByteArray bytesOf(const std::vector<T> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()),
                      qsizetype(values.size() * sizeof(T)));
}

} // namespace

void TestAudioBlock::conversionMatchesQt_data()
{
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<QByteArray>("bytes");

    std::vector<std::uint8_t> u8;
    for (int v = 0; v < 256; ++v)
        u8.push_back(std::uint8_t(v));
    QTest::newRow("every unsigned 8-bit value") << int(QAudioFormat::UInt8) << bytesOf(u8);

    std::vector<std::int16_t> s16;
    for (int v = -32768; v < 32768; ++v)
        s16.push_back(std::int16_t(v));
    s16.insert(s16.end(), {-32768, 0, 32767}); // a count that leaves a tail after whole vectors
    QTest::newRow("every signed 16-bit value") << int(QAudioFormat::Int16) << bytesOf(s16);

    std::mt19937 random(7);
    std::vector<std::int32_t> s32{std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                                  std::numeric_limits<std::int32_t>::max()};
    for (int i = 0; i < 200000; ++i)
        s32.push_back(std::int32_t(random()));
    QTest::newRow("signed 32-bit extremes and random values")
        << int(QAudioFormat::Int32) << bytesOf(s32);

    const std::vector<float> f32{-2.0f, -1.0f, -0.5f, 0.0f, 1e-30f, 0.25f, 1.0f, 1.5f};
    QTest::newRow("float, beyond full scale included") << int(QAudioFormat::Float) << bytesOf(f32);
}

void TestAudioBlock::conversionMatchesQt()
{
    QFETCH(int, sampleFormat);
    QFETCH(QByteArray, bytes);

    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::SampleFormat(sampleFormat));
    const int size = format.bytesPerSample();
    const std::size_t count = std::size_t(bytes.size() / size);
    // Offset by one byte: capture buffers carry no alignment promise.
    QByteArray unaligned = QByteArray(1, '\0') + bytes;
    std::vector<float> converted(count);
    AudioBlock::toFloat(format.sampleFormat(), unaligned.constData() + 1, count, converted.data());

    for (std::size_t i = 0; i < count; ++i) {
        const float expected = format.normalizedSampleValue(bytes.constData() + i * size);
        if (std::memcmp(&expected, &converted[i], sizeof(float)) != 0) {
            QFAIL(qPrintable(QStringLiteral("sample %1: %2 instead of Qt's %3")
                                 .arg(i)
                                 .arg(double(converted[i]), 0, 'g', 9)
                                 .arg(double(expected), 0, 'g', 9)));
        }
    }
}

// The decoder's samples are the channel's own, only clipped to full scale (its 8-bit conversion
// would wrap beyond) and with NaN silenced; the peak is the loudest of them either way.
void TestAudioBlock::extractsOneChannel_data()
{
    QTest::addColumn<float>("sample");
    QTest::addColumn<float>("decoderSample");

    QTest::newRow("silence") << 0.0f << 0.0f;
    QTest::newRow("quiet positive") << 0.0079f << 0.0079f;
    QTest::newRow("quiet negative") << -0.0079f << -0.0079f;
    QTest::newRow("full scale") << 1.0f << 1.0f;
    QTest::newRow("negative full scale") << -1.0f << -1.0f;
    QTest::newRow("beyond full scale") << 1.25f << 1.0f;
    QTest::newRow("far below full scale") << -1000.0f << -1.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
}

void TestAudioBlock::extractsOneChannel()
{
    QFETCH(float, sample);
    QFETCH(float, decoderSample);

    // Three channels, three frames; channel 1 holds the sample in the middle frame, between
    // quieter ones, while channels 0 and 2 are louder.
    const std::vector<float> samples{0.9f, 0.001f, -0.9f, 0.9f, sample, -0.9f, 0.9f, -0.002f, -0.9f};
    float out[3] = {};
    const float peak = AudioBlock::extractLtcChannel(samples.data(), 3, 3, 1, out);
    QCOMPARE(out[0], 0.001f);
    QCOMPARE(out[1], decoderSample);
    QCOMPARE(out[2], -0.002f);
    QCOMPARE(peak, std::max(std::abs(decoderSample), 0.002f));
}

void TestAudioBlock::peaksAreSignedAndPerChannel()
{
    const std::vector<float> samples{0.2f, -0.9f, 0.5f, -0.1f, -0.3f, 0.55f};
    std::vector<float> levels{0.0f, 0.0f, 0.6f};
    AudioBlock::raisePeaks(samples.data(), 2, 3, levels.data());
    // Channel 1 only ever goes negative: its level stays 0. Channel 2's earlier peak is higher.
    QCOMPARE(levels, (std::vector<float>{0.2f, 0.0f, 0.6f}));
}

// The vector paths (one, two, or a multiple of four channels) against a plain scan, with frame
// counts that leave tails, levels that start above some samples, and NaN samples (a float
// capture can deliver them; they never raise a level).
void TestAudioBlock::peaksMatchAPlainScan_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frames");
    for (int channels : {1, 2, 3, 4, 6, 8, 12, 64}) {
        for (int frames : {1, 3, 37, 960}) {
            QTest::addRow("%d channels, %d frames", channels, frames) << channels << frames;
        }
    }
}

void TestAudioBlock::peaksMatchAPlainScan()
{
    QFETCH(int, channels);
    QFETCH(int, frames);
    std::mt19937 random(std::uint32_t(channels * 1000 + frames));
    std::uniform_real_distribution<float> value(-1.2f, 1.2f);
    std::vector<float> samples(std::size_t(channels * frames));
    for (float &sample : samples)
        sample = value(random);
    samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> levels(static_cast<std::size_t>(channels));
    for (float &level : levels)
        level = std::max(0.0f, value(random) - 0.5f);

    std::vector<float> expected = levels;
    for (int j = 0; j < frames; ++j) {
        for (int m = 0; m < channels; ++m) {
            const float sample = samples[std::size_t(j * channels + m)];
            if (sample > expected[std::size_t(m)])
                expected[std::size_t(m)] = sample;
        }
    }
    AudioBlock::raisePeaks(samples.data(), std::size_t(frames), channels, levels.data());
    QCOMPARE(levels, expected);
}

QTEST_GUILESS_MAIN(TestAudioBlock)
#include "tst_audioblock.moc"
