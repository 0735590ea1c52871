#include "audioBlock.h"

#include "ltctestsignal.h"

#include <QAudioFormat>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The block arithmetic of the recorder against Qt's per-sample conversion and against the samples
// libltc's own float entry point hands its decoder.
class TestAudioBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversionMatchesQt_data();
    void conversionMatchesQt();
    void ltcSample_data();
    void ltcSample();
    void extractsOneChannel_data();
    void extractsOneChannel();
    void decoderSeesWhatLibltcsFloatEntryGives();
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

// The decoder's 8-bit samples are centred on its switching threshold of 128, as libltc's own float
// entry point makes them; beyond full scale and NaN are taken care of.
void TestAudioBlock::ltcSample_data()
{
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("byte");

    QTest::newRow("silence sits at the centre") << 0.0f << 128;
    QTest::newRow("full-scale positive") << 1.0f << 255;
    QTest::newRow("full-scale negative") << -1.0f << 1;
    QTest::newRow("one step up (-42 dBFS)") << 0.0079f << 129;
    QTest::newRow("one step down") << -0.0079f << 126; // 126.9967, truncated
    QTest::newRow("half scale truncates toward zero") << 0.5f << 191;   // 191.5
    QTest::newRow("negative half scale") << -0.5f << 64;               // 64.5
    QTest::newRow("beyond full scale clips") << 1.2f << 255;
    QTest::newRow("far below full scale clips") << -1000.0f << 1;
    QTest::newRow("NaN is silence") << std::numeric_limits<float>::quiet_NaN() << 128;
}

void TestAudioBlock::ltcSample()
{
    QFETCH(float, sample);
    QFETCH(int, byte);
    QCOMPARE(int(AudioBlock::ltcSample(sample)), byte);
}

// The channel's samples as decoder bytes, four at a time and one by one, and its peak magnitude,
// against the scalar conversion; frame counts leave every kind of tail.
void TestAudioBlock::extractsOneChannel_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frames");
    for (int channels : {1, 2, 3, 8}) {
        for (int frames : {1, 3, 4, 961})
            QTest::addRow("%d channels, %d frames", channels, frames) << channels << frames;
    }
}

void TestAudioBlock::extractsOneChannel()
{
    QFETCH(int, channels);
    QFETCH(int, frames);
    std::mt19937 random(std::uint32_t(channels * 7 + frames));
    std::uniform_real_distribution<float> value(-1.3f, 1.3f);
    std::vector<float> samples(std::size_t(channels * frames));
    for (float &sample : samples)
        sample = value(random);
    const int channel = channels - 1;
    samples[std::size_t(channel)] = std::numeric_limits<float>::quiet_NaN();

    std::vector<unsigned char> out(std::size_t(frames), 0);
    const float peak = AudioBlock::extractLtcChannel(samples.data(), std::size_t(frames), channels,
                                                     channel, out.data());
    float expectedPeak = 0.0f;
    for (int k = 0; k < frames; ++k) {
        const float x = samples[std::size_t(k * channels + channel)];
        QCOMPARE(int(out[std::size_t(k)]), int(AudioBlock::ltcSample(x)));
        if (x == x)
            expectedPeak = std::max(expectedPeak, std::min(std::abs(x), 1.0f));
    }
    QCOMPARE(peak, expectedPeak);
}

// What the decoder gets from the block path is what libltc's float entry point would give it: a
// weak, noisy signal decodes to the same frames, bit for bit, at the same positions, with the
// same signal extremes.
void TestAudioBlock::decoderSeesWhatLibltcsFloatEntryGives()
{
    ltctest::LtcOptions options;
    options.levelDbfs = -40;
    options.snrDb = 16;
    const ltctest::Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 100, options);
    std::vector<float> floats(ltc.samples.size());
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(ltc.samples[i]) / 32767.0f;

    LTCDecoder *ours = ltc_decoder_create(1920, 32);
    LTCDecoder *libltcs = ltc_decoder_create(1920, 32);
    std::vector<unsigned char> bytes(960);
    int frames = 0;
    for (std::size_t offset = 0; offset < floats.size(); offset += 960) {
        const std::size_t count = std::min<std::size_t>(960, floats.size() - offset);
        AudioBlock::extractLtcChannel(floats.data() + offset, count, 1, 0, bytes.data());
        ltc_decoder_write(ours, bytes.data(), count, qint64(offset));
        ltc_decoder_write_float(libltcs, floats.data() + offset, count, qint64(offset));
        LTCFrameExt a;
        LTCFrameExt b;
        while (ltc_decoder_read(libltcs, &b) > 0) {
            QVERIFY(ltc_decoder_read(ours, &a) > 0);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&a.ltc), 10),
                     QByteArray(reinterpret_cast<const char *>(&b.ltc), 10));
            QCOMPARE(a.off_start, b.off_start);
            QCOMPARE(a.off_end, b.off_end);
            QCOMPARE(a.sample_min, b.sample_min);
            QCOMPARE(a.sample_max, b.sample_max);
            ++frames;
        }
        QCOMPARE(ltc_decoder_read(ours, &a), 0);
    }
    ltc_decoder_free(ours);
    ltc_decoder_free(libltcs);
    QVERIFY2(frames > 90, qPrintable(QString::number(frames)));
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
