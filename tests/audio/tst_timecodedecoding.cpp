// Timecode decoding through the recorder's block path, fed from memory: what is published against
// what libltc decodes from the same signal as floats, refused frames, jumps, the frame-rate
// finder, and the health of a source through a dropout during a take.
#include "audioRecorder.h"
#include "audiokeys.h"
#include "ltcFrameGate.h"
#include "settingskeys.h"
#include "takeTimecodeTracker.h"

#include "ltctestsignal.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <ltc.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>

using ltctest::Ltc;
using ltctest::LtcOptions;
using Corruption = std::function<void(LTCFrame &)>;

Q_DECLARE_METATYPE(LtcOptions)
Q_DECLARE_METATYPE(Corruption)
Q_DECLARE_METATYPE(TimecodeHealth::State)

namespace {

constexpr int Rate = ltctest::SampleRate;
constexpr qint64 BlockFrames = 960;
constexpr double Fps2997 = 30000.0 / 1001.0;
constexpr double Fps23976 = 24000.0 / 1001.0;

bool sameTime(const TCValue &a, const TCValue &b)
{
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds
        && a.frames == b.frames && a.dropFrame == b.dropFrame;
}

// Index in `expected` of `value`, -1 when it is none of them.
int indexOf(const std::vector<TCValue> &expected, const TCValue &value)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (sameTime(expected[i], value))
            return int(i);
    }
    return -1;
}

QByteArray bytesOf(const std::vector<std::int16_t> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()),
                      qsizetype(samples.size() * sizeof(std::int16_t)));
}

// The recorder with timecode A (and B) on the given channels, fed from memory in blocks of the
// size the server delivers, with a computer clock that follows the audio.
class Feeder
{
public:
    Feeder(int channels, int channelA, int channelB = -1)
    {
        m_settings.setValue(SettingsKeys::AudioDeviceName.name, AudioKeys::NoDevice);
        recorder = std::make_unique<AudioRecorder>(&m_settings);
        recorder->setTimecodeChannelA(channelA);
        recorder->setTimecodeChannelB(channelB);
        recorder->setTimeOfDaySource([this] { return clockStartMs + m_fed * 1000 / Rate; });
        m_format.setSampleRate(Rate);
        m_format.setChannelCount(channels);
        m_format.setSampleFormat(QAudioFormat::Int16);
        QObject::connect(recorder.get(), &AudioRecorder::onTimecodeA,
                         [this](const TCValue &v) { publishedA.push_back({v, m_fed}); });
        QObject::connect(recorder.get(), &AudioRecorder::onTimecodeB,
                         [this](const TCValue &v) { publishedB.push_back(v); });
        QObject::connect(recorder.get(), &AudioRecorder::timecodeHealthChanged,
                         [this](const TimecodeHealth &h) { health[std::size_t(h.source)] = h; });
    }

    // Feeds interleaved 16-bit audio; `beforeBlock` runs before each block with the frames fed.
    void feed(const QByteArray &audio, const std::function<void(qint64)> &beforeBlock = {})
    {
        const qint64 frameBytes = m_format.bytesPerFrame();
        const qint64 frames = audio.size() / frameBytes;
        for (qint64 offset = 0; offset < frames; offset += BlockFrames) {
            if (beforeBlock)
                beforeBlock(m_fed);
            const qint64 count = std::min(BlockFrames, frames - offset);
            m_fed += count; // the clock reads the block's end, as a live input's block ends now
            recorder->processBlock(audio.constData() + offset * frameBytes, count, m_format);
        }
    }

    std::vector<TCValue> valuesA() const
    {
        std::vector<TCValue> out;
        for (const auto &p : publishedA)
            out.push_back(p.value);
        return out;
    }

    struct Published
    {
        TCValue value;
        qint64 fedAfter; // frames fed when it was published
    };
    std::vector<Published> publishedA;
    std::vector<TCValue> publishedB;
    std::array<TimecodeHealth, 2> health;
    qint64 clockStartMs = 0;

private:
    QTemporaryDir m_dir;
    QSettings m_settings{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    QAudioFormat m_format;
    qint64 m_fed = 0;

public:
    // Last: destroyed first, while everything its connections write to still exists.
    std::unique_ptr<AudioRecorder> recorder;
};

// libltc on its own, fed the same 16-bit signal as floats (as the recorder converts them) in the
// same blocks: every frame it decodes.
std::vector<TCValue> libltcDecodes(const std::vector<std::int16_t> &samples)
{
    LTCDecoder *decoder = ltc_decoder_create(1920, 32);
    std::vector<TCValue> out;
    std::vector<float> block(BlockFrames);
    qint64 position = 0;
    for (std::size_t offset = 0; offset < samples.size(); offset += BlockFrames) {
        const std::size_t count = std::min<std::size_t>(BlockFrames, samples.size() - offset);
        for (std::size_t i = 0; i < count; ++i)
            block[i] = float(samples[offset + i]) / 32767.0f;
        ltc_decoder_write_float(decoder, block.data(), count, position);
        position += qint64(count);
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder, &frame) > 0) {
            SMPTETimecode time;
            ltc_frame_to_time(&time, &frame.ltc, LTC_USE_DATE);
            out.emplace_back(time.hours, time.mins, time.secs, time.frame, 0.0f,
                             frame.ltc.dfbit != 0);
        }
    }
    ltc_decoder_free(decoder);
    return out;
}

// Empty when `published` holds only values of `expected`, in its order; else the first that is
// not.
QString notASubsequence(const std::vector<TCValue> &published, const std::vector<TCValue> &expected)
{
    int last = -1;
    for (std::size_t i = 0; i < published.size(); ++i) {
        const int index = indexOf(expected, published[i]);
        if (index <= last) {
            return QStringLiteral("published value %1 (%2) is %3")
                .arg(i)
                .arg(published[i].str(),
                     index < 0 ? QStringLiteral("not in the signal")
                               : QStringLiteral("out of order"));
        }
        last = index;
    }
    return {};
}

// What libltc alone makes of a signal: frames that the signal holds and frames it does not.
struct ReferenceResult
{
    int correct = 0;
    int wrong = 0;
};
ReferenceResult referenceResult(const std::vector<std::int16_t> &samples,
                                const std::vector<TCValue> &expected)
{
    ReferenceResult r;
    for (const TCValue &value : libltcDecodes(samples))
        ++(indexOf(expected, value) >= 0 ? r.correct : r.wrong);
    return r;
}

// Empty when `published` is exactly the run of `expected` from the index of its first value on,
// with at most `missingAtEnd` of the last frames missing; else what is wrong.
QString notEveryFrame(const std::vector<TCValue> &published, const std::vector<TCValue> &expected,
                      int missingAtEnd)
{
    if (published.empty())
        return QStringLiteral("nothing was published");
    const int first = indexOf(expected, published.front());
    if (first < 0)
        return QStringLiteral("the first value %1 is not in the signal").arg(published.front().str());
    for (std::size_t i = 0; i < published.size(); ++i) {
        const std::size_t index = std::size_t(first) + i;
        if (index >= expected.size() || !sameTime(published[i], expected[index])) {
            return QStringLiteral("published value %1 is %2, the signal has %3 there")
                .arg(i)
                .arg(published[i].str(),
                     index < expected.size() ? expected[index].str() : QStringLiteral("nothing"));
        }
    }
    const std::size_t last = std::size_t(first) + published.size();
    if (last + std::size_t(missingAtEnd) < expected.size())
        return QStringLiteral("published up to frame %1 of %2").arg(last).arg(expected.size());
    return {};
}

// Base rate of a frames-per-second figure: 25 for 25, 30 for 29.97, 24 for 23.976.
int baseOf(double fps)
{
    return int(std::lround(fps));
}

} // namespace

class TestTimecodeDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void publishesWhatLibltcDecodesAndNothingWrong_data();
    void publishesWhatLibltcDecodesAndNothingWrong();
    void followsAJumpAfterTheAgreedFrames();
    void everyFrameAfterTheLockFromWeakAndDistortedLines_data();
    void everyFrameAfterTheLockFromWeakAndDistortedLines();
    void switchesGeneratorsAtDifferentLevels_data();
    void switchesGeneratorsAtDifferentLevels();
    void refusesAndCountsOneCorruptFrame_data();
    void refusesAndCountsOneCorruptFrame();
    void generatorWithoutParityStillLocks();
    void stateOfAChannel_data();
    void stateOfAChannel();
    void healthThroughADropoutDuringATake();
    void offsetsBetweenSourcesAndToTheClock();
};

void TestTimecodeDecoding::initTestCase()
{
    TCValue::registerMetaType();
    TimecodeHealth::registerMetaType();
}

// Six rates under the conditions of a stage: every frame that libltc decodes from the same float
// signal is published (but the first ones, held while the stream locks), no value is published
// that the signal does not hold, and the frame-rate finder announces the rate within 4 seconds
// of the signal starting.
void TestTimecodeDecoding::publishesWhatLibltcDecodesAndNothingWrong_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<LtcOptions>("options");

    struct RateRow
    {
        const char *name;
        double fps;
        bool dropFrame;
    };
    const RateRow rates[] = {
        {"23.976", Fps23976, false}, {"24", 24.0, false},         {"25", 25.0, false},
        {"29.97 DF", Fps2997, true}, {"29.97 ND", Fps2997, false}, {"30", 30.0, false},
    };
    struct ConditionRow
    {
        const char *name;
        LtcOptions options;
    };
    std::vector<ConditionRow> conditions;
    const auto add = [&](const char *name, auto change) {
        LtcOptions options;
        change(options);
        conditions.push_back({name, options});
    };
    add("-6 dBFS", [](LtcOptions &o) { o.levelDbfs = -6; });
    add("-30 dBFS", [](LtcOptions &o) { o.levelDbfs = -30; });
    add("-40 dBFS", [](LtcOptions &o) { o.levelDbfs = -40; });
    add("-30 dBFS at 14 dB SNR", [](LtcOptions &o) { o.levelDbfs = -30; o.snrDb = 14; });
    add("-36 dBFS at 20 dB SNR", [](LtcOptions &o) { o.levelDbfs = -36; o.snrDb = 20; });
    add("speed 0.98", [](LtcOptions &o) { o.levelDbfs = -12; o.speed = 0.98; });
    add("speed 1.02", [](LtcOptions &o) { o.levelDbfs = -12; o.speed = 1.02; });
    add("inverted", [](LtcOptions &o) { o.levelDbfs = -12; o.inverted = true; });

    std::uint32_t seed = 1;
    for (const RateRow &rate : rates) {
        for (ConditionRow condition : conditions) {
            condition.options.dropFrame = rate.dropFrame;
            condition.options.seed = seed++;
            QTest::addRow("%s, %s", rate.name, condition.name)
                << rate.fps << rate.dropFrame << condition.options;
        }
    }
}

void TestTimecodeDecoding::publishesWhatLibltcDecodesAndNothingWrong()
{
    QFETCH(double, fps);
    QFETCH(bool, dropFrame);
    QFETCH(LtcOptions, options);

    // Ten seconds, across a minute (where drop-frame counting skips labels).
    const Ltc ltc = ltctest::makeLtc(fps, 10, 0, 55, 0, int(10 * fps), options);
    Feeder feeder(1, 0);
    feeder.feed(bytesOf(ltc.samples));

    const std::vector<TCValue> published = feeder.valuesA();
    QString error = notASubsequence(published, ltc.frames);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const std::vector<TCValue> reference = libltcDecodes(ltc.samples);
    std::vector<TCValue> correct;
    for (const TCValue &value : reference) {
        if (indexOf(ltc.frames, value) >= 0)
            correct.push_back(value);
    }
    // libltc itself gets nearly all frames of these signals: the comparison means something.
    QVERIFY2(correct.size() + 5 >= ltc.frames.size(),
             qPrintable(QStringLiteral("libltc decoded %1 of %2 frames correctly")
                            .arg(correct.size())
                            .arg(ltc.frames.size())));
    int missing = 0;
    for (std::size_t i = 0; i < correct.size(); ++i) {
        const bool found = std::any_of(published.begin(), published.end(),
                                       [&](const TCValue &v) { return sameTime(v, correct[i]); });
        if (found)
            continue;
        // Only the words before the lock may be missing.
        QVERIFY2(i < std::size_t(LtcFrameGate::FramesToLock - 1),
                 qPrintable(QStringLiteral("libltc's frame %1 (%2) was not published")
                                .arg(i)
                                .arg(correct[i].str())));
        ++missing;
    }
    QVERIFY(published.size() + missing >= correct.size());
    QVERIFY(std::all_of(published.begin(), published.end(),
                        [&](const TCValue &v) { return v.dropFrame == dropFrame; }));

    // The rate, announced within 4 seconds of audio.
    const auto firstWithRate =
        std::find_if(feeder.publishedA.begin(), feeder.publishedA.end(),
                     [](const Feeder::Published &p) { return p.value.rate != 0; });
    QVERIFY2(firstWithRate != feeder.publishedA.end(), "no rate was announced");
    QVERIFY2(firstWithRate->fedAfter <= 4 * Rate,
             qPrintable(QStringLiteral("rate announced after %1 s")
                            .arg(double(firstWithRate->fedAfter) / Rate)));
    QCOMPARE(int(firstWithRate->value.rate), baseOf(fps));
    QCOMPARE(feeder.recorder->frameRateA(), baseOf(fps));
    QCOMPARE(feeder.health[0].refusedTotal, qint64(0));
}

// A jump to another timecode (a source switch): nothing of the new sequence is published before
// the agreed number of its frames followed on from each other, then it is, from that frame on.
void TestTimecodeDecoding::followsAJumpAfterTheAgreedFrames()
{
    const Ltc first = ltctest::makeLtc(25, 10, 0, 0, 0, 100);
    const Ltc second = ltctest::makeLtc(25, 13, 30, 0, 0, 100);
    std::vector<std::int16_t> samples = first.samples;
    samples.insert(samples.end(), second.samples.begin(), second.samples.end());
    QList<TimecodeEvent> events;
    Feeder feeder(1, 0);
    connect(feeder.recorder.get(), &AudioRecorder::timecodeEvent,
            [&](const TimecodeEvent &e) { events.append(e); });
    feeder.feed(bytesOf(samples));

    const std::vector<TCValue> published = feeder.valuesA();
    std::vector<TCValue> both = first.frames;
    both.insert(both.end(), second.frames.begin(), second.frames.end());
    const QString error = notASubsequence(published, both);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const auto firstNew = std::find_if(published.begin(), published.end(),
                                       [](const TCValue &v) { return v.hours == 13; });
    QVERIFY(firstNew != published.end());
    QVERIFY(firstNew != published.begin());
    // The agreed number of frames of the new sequence, the last of them published.
    QCOMPARE(firstNew->str(), second.frames[LtcFrameGate::FramesToLock - 1].str());
    QCOMPARE((firstNew - 1)->str(), first.frames.back().str());
    // And everything after it that the decoder finds (not the last frame of the signal, whose
    // last bit no further edge ends).
    QCOMPARE(std::size_t(published.end() - firstNew),
             second.frames.size() - std::size_t(LtcFrameGate::FramesToLock - 1) - 1);

    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].kind, TimecodeEvent::Kind::Locked);
    QCOMPARE(events[1].kind, TimecodeEvent::Kind::Jumped);
    QCOMPARE(events[1].before.str(), first.frames.back().str());
    QCOMPARE(events[1].after.str(), firstNew->str());
    QCOMPARE(feeder.health[0].refusedTotal, qint64(0));
}

// Lines where libltc alone gives up: quiet (down to -60 dBFS), noisy, humming, clipped, tilted by
// a high-pass, fast or slow, inverted. From the lock on, every frame of the signal is published
// and nothing else: the lock comes within the first frames, and only the last frame of the
// signal (which no edge ends) may be missing. What libltc decodes from the same signal is
// printed beside it.
void TestTimecodeDecoding::everyFrameAfterTheLockFromWeakAndDistortedLines_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<LtcOptions>("options");
    // Frames after the lock that may be missing (never wrong).
    QTest::addColumn<int>("mayMiss");

    struct RateRow
    {
        const char *name;
        double fps;
        bool dropFrame;
    };
    const RateRow rates[] = {
        {"23.976", Fps23976, false}, {"24", 24.0, false},         {"25", 25.0, false},
        {"29.97 DF", Fps2997, true}, {"29.97 ND", Fps2997, false}, {"30", 30.0, false},
    };
    struct ConditionRow
    {
        QByteArray name;
        LtcOptions options;
        int mayMiss = 0;
    };
    std::vector<ConditionRow> conditions;
    const auto add = [&](const QByteArray &name, auto change, int mayMiss = 0) {
        LtcOptions options;
        change(options);
        conditions.push_back({name, options, mayMiss});
    };
    for (const double level : {-6.0, -30.0, -50.0, -60.0}) {
        add(QByteArray::number(level) + " dBFS",
            [level](LtcOptions &o) { o.levelDbfs = level; });
    }
    add("-40 dBFS, noise at 10 dB SNR", [](LtcOptions &o) { o.levelDbfs = -40; o.snrDb = 10; });
    // At 6 dB the decoder's edge timing is at its limit: over many noise seeds about one frame
    // in 4000 is lost (refused, never wrong). One in a hundred may go missing here.
    add("-40 dBFS, noise at 6 dB SNR", [](LtcOptions &o) { o.levelDbfs = -40; o.snrDb = 6; }, 3);
    add("-40 dBFS, 50 Hz hum 20 dB above", [](LtcOptions &o) { o.levelDbfs = -40; o.humDb = 20; });
    add("+6 dBFS, clipped", [](LtcOptions &o) { o.levelDbfs = 6; });
    add("high-pass at 200 Hz", [](LtcOptions &o) { o.levelDbfs = -12; o.highPassHz = 200; });
    add("speed 0.9", [](LtcOptions &o) { o.levelDbfs = -12; o.speed = 0.9; });
    add("speed 1.1", [](LtcOptions &o) { o.levelDbfs = -12; o.speed = 1.1; });
    add("inverted", [](LtcOptions &o) { o.levelDbfs = -12; o.inverted = true; });

    std::uint32_t seed = 100;
    for (const RateRow &rate : rates) {
        for (ConditionRow condition : conditions) {
            condition.options.dropFrame = rate.dropFrame;
            condition.options.seed = seed++;
            QTest::addRow("%s, %s", rate.name, condition.name.constData())
                << rate.fps << condition.options << condition.mayMiss;
        }
    }
}

void TestTimecodeDecoding::everyFrameAfterTheLockFromWeakAndDistortedLines()
{
    QFETCH(double, fps);
    QFETCH(LtcOptions, options);
    QFETCH(int, mayMiss);

    // Ten seconds, across a minute (where drop-frame counting skips labels).
    const Ltc ltc = ltctest::makeLtc(fps, 10, 0, 55, 0, int(10 * fps), options);
    Feeder feeder(1, 0);
    feeder.feed(bytesOf(ltc.samples));
    const std::vector<TCValue> published = feeder.valuesA();
    const ReferenceResult reference = referenceResult(ltc.samples, ltc.frames);
    const int first = published.empty() ? -1 : indexOf(ltc.frames, published.front());
    qInfo("%s: published %d of %d frames, locked at frame %d, %d refused; libltc alone: %d "
          "correct, %d wrong (gain %.1f dB, SNR %.1f dB)",
          QTest::currentDataTag(), int(published.size()), int(ltc.frames.size()), first,
          int(feeder.health[0].refusedTotal), reference.correct, reference.wrong,
          double(feeder.health[0].gainDb), double(feeder.health[0].snrDb));

    QString error = notASubsequence(published, ltc.frames);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (mayMiss == 0) {
        error = notEveryFrame(published, ltc.frames, 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // From the lock to the signal's last frame but one.
    const int missing = int(ltc.frames.size()) - 1 - first - int(published.size());
    QVERIFY2(missing <= mayMiss, qPrintable(QStringLiteral("%1 frames missing").arg(missing)));
    QVERIFY2(first <= LtcFrameGate::FramesToLock,
             qPrintable(QStringLiteral("locked at frame %1").arg(first)));
    QCOMPARE(feeder.health[0].state, TimecodeHealth::State::Locked);
}

// Two generators in turn on one line, the second at another level (and rate): the new timecode
// is published once it locked, every frame of it from there, and no value of the old one after
// the first new one.
void TestTimecodeDecoding::switchesGeneratorsAtDifferentLevels_data()
{
    QTest::addColumn<double>("fpsBefore");
    QTest::addColumn<double>("levelBefore");
    QTest::addColumn<double>("fpsAfter");
    QTest::addColumn<double>("levelAfter");

    QTest::newRow("25 fps, -20 dBFS to -55 dBFS") << 25.0 << -20.0 << 25.0 << -55.0;
    QTest::newRow("25 fps at -60 dBFS to 29.97 fps at -6 dBFS") << 25.0 << -60.0 << Fps2997 << -6.0;
    QTest::newRow("30 fps at -45 dBFS to 24 fps at -45 dBFS") << 30.0 << -45.0 << 24.0 << -45.0;
}

void TestTimecodeDecoding::switchesGeneratorsAtDifferentLevels()
{
    QFETCH(double, fpsBefore);
    QFETCH(double, levelBefore);
    QFETCH(double, fpsAfter);
    QFETCH(double, levelAfter);

    LtcOptions before;
    before.levelDbfs = levelBefore;
    LtcOptions after;
    after.levelDbfs = levelAfter;
    const Ltc first = ltctest::makeLtc(fpsBefore, 10, 0, 0, 0, int(4 * fpsBefore), before);
    const Ltc second = ltctest::makeLtc(fpsAfter, 13, 30, 0, 0, int(4 * fpsAfter), after);
    std::vector<std::int16_t> samples = first.samples;
    // The switch cuts the last word of the old generator short.
    samples.resize(samples.size() - 700);
    samples.insert(samples.end(), second.samples.begin(), second.samples.end());
    Feeder feeder(1, 0);
    feeder.feed(bytesOf(samples));

    const std::vector<TCValue> published = feeder.valuesA();
    const auto firstNew = std::find_if(published.begin(), published.end(),
                                       [](const TCValue &v) { return v.hours == 13; });
    QVERIFY(firstNew != published.end());
    const std::vector<TCValue> old(published.begin(), firstNew);
    const std::vector<TCValue> fresh(firstNew, published.end());
    qInfo("%s: %d old frames, then %d new from frame %d",
          QTest::currentDataTag(), int(old.size()), int(fresh.size()),
          indexOf(second.frames, fresh.front()));
    // The old generator up to its last whole frame before the switch.
    QString error = notEveryFrame(old, first.frames, 2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The new one from its lock on, to its end; nothing of the old one among it.
    error = notEveryFrame(fresh, second.frames, 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(indexOf(second.frames, fresh.front()) <= LtcFrameGate::FramesToLock);
}

// One corrupt word in a clean stream is refused and counted, whichever check finds it; every
// other frame is published.
void TestTimecodeDecoding::refusesAndCountsOneCorruptFrame_data()
{
    QTest::addColumn<Corruption>("corrupt");
    // Where the stream starts: hours, minutes, seconds (frame 60 is 2.4 s later).
    QTest::addColumn<QList<int>>("start");
    const QList<int> ten{10, 0, 0};

    QTest::newRow("one flipped user bit: parity")
        << Corruption([](LTCFrame &f) { f.user3 ^= 1; }) << ten;
    QTest::newRow("one flipped bit in the frame tens: frame 3x")
        << Corruption([](LTCFrame &f) { f.frame_tens ^= 2; }) << ten;
    QTest::newRow("one flipped bit in the seconds tens: 6x seconds")
        << Corruption([](LTCFrame &f) { f.secs_tens ^= 4; }) << ten;
    QTest::newRow("two flipped bits, parity holds: hours 10 become 13")
        << Corruption([](LTCFrame &f) { f.hours_units ^= 3; }) << ten;
    QTest::newRow("two flipped bits, parity holds: frame units 12")
        << Corruption([](LTCFrame &f) {
               f.frame_units = 12;
               ltc_frame_set_parity(&f, LTC_TV_625_50);
           })
        << ten;
    // Hours 24 to 39 are valid digits but no time of day. Just after midnight (and 15:00),
    // 24:00:00:10 (and 39:00:00:10) would still follow on from the frame before modulo a day.
    const auto setHours = [](int hours) {
        return Corruption([hours](LTCFrame &f) {
            f.hours_tens = unsigned(hours / 10);
            f.hours_units = unsigned(hours % 10);
            ltc_frame_set_parity(&f, LTC_TV_625_50);
        });
    };
    QTest::newRow("hours 24 right after midnight") << setHours(24) << QList<int>{23, 59, 58};
    QTest::newRow("hours 39 where 15 follows on") << setHours(39) << QList<int>{14, 59, 58};
}

void TestTimecodeDecoding::refusesAndCountsOneCorruptFrame()
{
    QFETCH(Corruption, corrupt);
    QFETCH(QList<int>, start);

    LtcOptions options;
    options.corruptFrame = 60;
    options.corrupt = corrupt;
    const Ltc ltc = ltctest::makeLtc(25, start[0], start[1], start[2], 0, 125, options);
    Feeder feeder(1, 0);
    feeder.feed(bytesOf(ltc.samples));

    const std::vector<TCValue> published = feeder.valuesA();
    QString error = notASubsequence(published, ltc.frames);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(indexOf(published, ltc.frames[60]), -1);
    // All the others after the lock (but the last of the signal, which no edge ends): the stream
    // does not need to lock again.
    QCOMPARE(published.size(), ltc.frames.size() - std::size_t(LtcFrameGate::FramesToLock - 1) - 2);
    QCOMPARE(feeder.health[0].refusedTotal, qint64(1));
    QCOMPARE(feeder.health[0].refusedLastMinute, 1);
    QCOMPARE(feeder.health[0].state, TimecodeHealth::State::Locked);
}

// A generator that does not set the polarity-correction bit: about half its words fail parity.
// Once that is clear the bit is not checked, and every frame is published.
void TestTimecodeDecoding::generatorWithoutParityStillLocks()
{
    LtcOptions options;
    options.noParity = true;
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 250, options);
    Feeder feeder(1, 0);
    feeder.feed(bytesOf(ltc.samples));

    const std::vector<TCValue> published = feeder.valuesA();
    const QString error = notASubsequence(published, ltc.frames);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(feeder.health[0].parityIgnored);
    // The last five seconds all went through (but the signal's last frame, which no edge ends).
    const int lastFive = indexOf(published, ltc.frames[125]);
    QVERIFY(lastFive >= 0);
    QCOMPARE(published.size() - std::size_t(lastFive), std::size_t(124));
}

// What the health says of a channel: no signal for silence, a level below the decode floor or
// noise, a signal without lock for anything else that is not timecode, locked for timecode.
void TestTimecodeDecoding::stateOfAChannel_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<TimecodeHealth::State>("state");
    QTest::addColumn<double>("levelDbfs");

    QTest::newRow("silence") << "silence" << TimecodeHealth::State::NoSignal << double(LtcSilenceDbfs);
    QTest::newRow("a tone below the decode floor")
        << "tone -90" << TimecodeHealth::State::NoSignal << -90.0;
    QTest::newRow("a tone at -20 dBFS") << "tone -20" << TimecodeHealth::State::NotLocked << -20.0;
    QTest::newRow("timecode at -20 dBFS") << "ltc -20" << TimecodeHealth::State::Locked << -20.0;
    // The decode floor is where it is said to be.
    // The decode floor is where it is said to be: two codes of a 16-bit input, not one.
    QTest::newRow("timecode at the decode floor")
        << "ltc -84" << TimecodeHealth::State::Locked << -84.0;
    QTest::newRow("timecode below the decode floor")
        << "ltc -90" << TimecodeHealth::State::NoSignal << -90.0;
    // Loud noise is no signal: the squelch is relative to the channel's noise.
    QTest::newRow("white noise at -20 dBFS")
        << "noise -20" << TimecodeHealth::State::NoSignal << -20.0;
}

void TestTimecodeDecoding::stateOfAChannel()
{
    QFETCH(QString, content);
    QFETCH(TimecodeHealth::State, state);
    QFETCH(double, levelDbfs);

    std::vector<std::int16_t> samples(std::size_t(3 * Rate), 0);
    const double amplitude = 32767.0 * std::pow(10.0, content.section(' ', 1).toDouble() / 20.0);
    if (content.startsWith(QLatin1String("noise"))) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-amplitude, amplitude);
        for (std::int16_t &sample : samples)
            sample = std::int16_t(std::lround(noise(random)));
    } else if (content.startsWith(QLatin1String("tone"))) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * double(i) / Rate)));
    } else if (content.startsWith(QLatin1String("ltc"))) {
        LtcOptions options;
        options.levelDbfs = content.section(' ', 1).toDouble();
        samples = ltctest::makeLtc(25, 1, 0, 0, 0, 75, options).samples;
    }
    Feeder feeder(2, 1);
    const std::vector<std::int16_t> loud = ltctest::square(samples.size(), 30000);
    feeder.feed(ltctest::interleave({&loud, &samples})); // channel 0 is loud: not the one decoded

    const TimecodeHealth &health = feeder.health[0];
    QCOMPARE(health.source, TimecodeSource::A);
    QCOMPARE(health.state, state);
    QVERIFY2(std::abs(health.levelDbfs - levelDbfs) < 0.5,
             qPrintable(QString::number(double(health.levelDbfs))));
    QCOMPARE(health.decodeFloorDbfs, LtcDecodeFloorDbfs);
    QCOMPARE(feeder.health[1].state, TimecodeHealth::State::Off); // B is not decoded
    // Nothing reached the decoder from a channel without signal: no words, none refused.
    if (state == TimecodeHealth::State::NoSignal)
        QCOMPARE(health.refusedTotal, qint64(0));
}

// A signal that starts, drops out for 2 seconds and comes back during a take: the health goes
// from not locked to locked, lost during the take, locked again; the log says when; the take's
// info says which stretch was lost.
void TestTimecodeDecoding::healthThroughADropoutDuringATake()
{
    Ltc ltc = ltctest::makeLtc(25, 12, 1, 0, 0, 200); // 8 seconds
    std::fill(ltc.samples.begin() + 3 * Rate, ltc.samples.begin() + 5 * Rate, 0);
    Feeder feeder(1, 0);
    TakeTimecodeTracker tracker;
    connect(feeder.recorder.get(), &AudioRecorder::timecodeHealthChanged, &tracker,
            &TakeTimecodeTracker::setHealth);
    connect(feeder.recorder.get(), &AudioRecorder::timecodeEvent, &tracker,
            &TakeTimecodeTracker::addEvent);
    QList<TimecodeHealth::State> states;
    connect(&tracker, &TakeTimecodeTracker::healthChanged, [&](const TimecodeHealth &h) {
        if (h.source == TimecodeSource::A && (states.isEmpty() || states.back() != h.state))
            states.append(h.state);
    });
    QStringList log;
    connect(&tracker, &TakeTimecodeTracker::logMessage, [&](const QString &l) { log.append(l); });

    feeder.feed(bytesOf(ltc.samples), [&](qint64 fed) {
        if (fed == Rate) // the take starts after a second, locked
            tracker.beginTake();
    });
    const QString info = tracker.endTake();

    using S = TimecodeHealth::State;
    // A signal from the first block on: not locked until the stream has locked.
    QCOMPARE(states, (QList<S>{S::NotLocked, S::Locked, S::LostDuringTake, S::Locked}));
    // The last frame before the dropout: frame 74 ends where the dropout starts, and the front
    // end's filters ring out into its last edge, so the decoder completes it on time and it is
    // published; nothing is refused. Then the first one published after it.
    const QString lastBefore = ltc.frames[74].str();
    QVERIFY(indexOf(feeder.valuesA(), ltc.frames[74]) >= 0);
    QCOMPARE(feeder.health[0].refusedTotal, qint64(0));
    const std::vector<TCValue> published = feeder.valuesA();
    const auto after = std::find_if(published.begin(), published.end(), [&](const TCValue &v) {
        return indexOf(ltc.frames, v) >= 125;
    });
    QVERIFY(after != published.end());
    QCOMPARE((after - 1)->str(), lastBefore);
    QCOMPARE(info, QStringLiteral("TC-A lost %1-%2").arg(lastBefore, after->str()));
    QCOMPARE(log, (QStringList{"TC-A lost after " + lastBefore, "TC-A locked again at " + after->str()}));
    QCOMPARE(tracker.health(TimecodeSource::A).state, S::Locked);
}

// Offsets in frames: B runs 5 frames ahead of A; the computer clock 200 ms (5 frames) ahead of A.
void TestTimecodeDecoding::offsetsBetweenSourcesAndToTheClock()
{
    const Ltc a = ltctest::makeLtc(25, 10, 0, 0, 0, 125);
    const Ltc b = ltctest::makeLtc(25, 10, 0, 0, 5, 125);
    Feeder feeder(2, 0, 1);
    feeder.clockStartMs = 10 * 3600 * 1000 + 200;
    feeder.feed(ltctest::interleave({&a.samples, &b.samples}));

    const TimecodeHealth &healthA = feeder.health[0];
    const TimecodeHealth &healthB = feeder.health[1];
    QCOMPARE(healthA.state, TimecodeHealth::State::Locked);
    QCOMPARE(healthB.state, TimecodeHealth::State::Locked);
    QVERIFY2(std::abs(healthA.offsetToOtherFrames + 5.0) < 0.2, qPrintable(QString::number(healthA.offsetToOtherFrames)));
    QVERIFY2(std::abs(healthB.offsetToOtherFrames - 5.0) < 0.2, qPrintable(QString::number(healthB.offsetToOtherFrames)));
    QVERIFY2(std::abs(healthA.offsetToClockFrames + 5.0) < 0.5, qPrintable(QString::number(healthA.offsetToClockFrames)));
    QVERIFY2(std::abs(healthB.offsetToClockFrames) < 0.5, qPrintable(QString::number(healthB.offsetToClockFrames)));
}

QTEST_GUILESS_MAIN(TestTimecodeDecoding)
#include "tst_timecodedecoding.moc"
