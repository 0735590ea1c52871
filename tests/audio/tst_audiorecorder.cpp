#include "filesizelimit.h"
#include "audioRecorder.h"
#include "audiokeys.h"
#include "settingskeys.h"

#include "bw64testsupport.h"
#include "ltctestsignal.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <chrono>
#include <csignal>
#include <random>
#include <functional>
#include <memory>
#include <mutex>

#include <sys/resource.h>

using namespace bw64test;
using ltctest::Ltc;

namespace Keys = SettingsKeys;

namespace {

constexpr int Rate = ltctest::SampleRate;

// Offsets of a take file: bext (when present) right after fmt, then chna, then data.
constexpr qsizetype BextBody = 92;
constexpr qsizetype DataHeaderWithBext = 41666;
constexpr qsizetype DataHeaderWithoutBext = 41056;

// Records one signal of the recorder on the test's thread. Emissions from the recorder's thread
// arrive queued, as they reach the main window: QSignalSpy would record them on the emitting
// thread, racing with the test that reads them.
class Received : public QObject
{
public:
    template<typename T>
    Received(const AudioRecorder *sender, void (AudioRecorder::*signal)(T))
    {
        connect(sender, signal, this,
                [this](T value) { m_values.append(QVariant::fromValue(std::decay_t<T>(value))); });
    }
    Received(const AudioRecorder *sender, void (AudioRecorder::*signal)())
    {
        connect(sender, signal, this, [this] { m_values.append(QVariant()); });
    }

    qsizetype count() const { return m_values.size(); }
    const QVariant &at(qsizetype i) const { return m_values.at(i); }
    const QList<QVariant> &values() const { return m_values; }
    void clear() { m_values.clear(); }

private:
    QList<QVariant> m_values;
};

// The recorder as the main window runs it: on a thread of its own, configured through the
// settings store and init(), its signals recorded.
class Rig
{
public:
    explicit Rig(QSettings *settings)
        : recorder(new AudioRecorder(settings))
        , timecodeA(recorder, &AudioRecorder::onTimecodeA)
        , timecodeB(recorder, &AudioRecorder::onTimecodeB)
        , rateA(recorder, &AudioRecorder::onFrameRateChangeA)
        , rateB(recorder, &AudioRecorder::onFrameRateChangeB)
        , levels(recorder, &AudioRecorder::updateLevels)
        , log(recorder, &AudioRecorder::logMessage)
        , errors(recorder, &AudioRecorder::errorMessage)
        , started(recorder, &AudioRecorder::recordingStarted)
        , failed(recorder, &AudioRecorder::recordingFailed)
    {
        recorder->moveToThread(&thread);
        thread.start();
    }
    ~Rig()
    {
        // Destroyed on its own thread, as the main window's deleteLater() does.
        QMetaObject::invokeMethod(
            recorder, [r = recorder] { delete r; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // init() and wait until the input delivers level ticks.
    bool listen()
    {
        recorder->init();
        return waitForLevels();
    }
    bool waitForLevels()
    {
        levels.clear();
        return QTest::qWaitFor([this] { return levels.count() > 0; }, 5000);
    }

    QThread thread;
    AudioRecorder *recorder;
    Received timecodeA;
    Received timecodeB;
    Received rateA;
    Received rateB;
    Received levels;
    Received log;
    Received errors;
    Received started;
    Received failed;
};

std::vector<TCValue> timecodes(const QList<QVariant> &values)
{
    std::vector<TCValue> out;
    for (const QVariant &value : values)
        out.push_back(value.value<TCValue>());
    return out;
}
std::vector<TCValue> timecodes(const Received &received)
{
    return timecodes(received.values());
}
std::vector<TCValue> timecodes(const QSignalSpy &spy)
{
    QList<QVariant> values;
    for (const QList<QVariant> &signal : spy)
        values.append(signal.at(0));
    return timecodes(values);
}

QStringList texts(const Received &received)
{
    QStringList out;
    for (const QVariant &value : received.values())
        out.append(value.toString());
    return out;
}

// Empty when every decoded value follows the one before it in `expected`, at most `lost` of the
// expected frames missing; else what went wrong.
QString continuityError(const std::vector<TCValue> &decoded, const std::vector<TCValue> &expected,
                        std::size_t lost)
{
    const std::vector<int> indices = ltctest::matchFrames(decoded, expected);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0) {
            return QStringLiteral("value %1 (%2) does not follow %3")
                .arg(i)
                .arg(decoded[i].str(), i > 0 ? decoded[i - 1].str() : QStringLiteral("nothing"));
        }
    }
    if (decoded.size() + lost < expected.size())
        return QStringLiteral("%1 of %2 frames decoded").arg(decoded.size()).arg(expected.size());
    return {};
}

// Peak per channel of interleaved 16-bit PCM.
std::vector<int> peaks16(const QByteArray &pcm, int channels)
{
    std::vector<int> peak(std::size_t(channels), 0);
    const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    for (qsizetype i = 0; i < count; ++i)
        peak[std::size_t(i % channels)] =
            std::max(peak[std::size_t(i % channels)], std::abs(int(samples[i])));
    return peak;
}

// Empty when `path` is a finalised take file of that layout; else what is wrong.
QString finalisedError(const QString &path, int channels, int bits, bool withBext)
{
    const QByteArray bytes = readAll(path);
    const qsizetype dataHeader = withBext ? DataHeaderWithBext : DataHeaderWithoutBext;
    if (bytes.size() < dataHeader + 8)
        return QStringLiteral("only %1 bytes").arg(bytes.size());
    if (bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(12, 4) != "JUNK")
        return QStringLiteral("not a RIFF/WAVE file with the reserved chunk");
    if (le32(bytes, 4) != std::uint32_t(bytes.size() - 8))
        return QStringLiteral("RIFF size %1 for %2 bytes").arg(le32(bytes, 4)).arg(bytes.size());
    if (le16(bytes, 68 + 2) != channels || le32(bytes, 68 + 4) != std::uint32_t(Rate)
        || le16(bytes, 68 + 14) != bits)
        return QStringLiteral("fmt %1 channels, %2 Hz, %3 bits")
            .arg(le16(bytes, 70))
            .arg(le32(bytes, 72))
            .arg(le16(bytes, 82));
    if (bytes.mid(84, 4) != (withBext ? "bext" : "chna"))
        return QStringLiteral("%1 after fmt").arg(QString::fromLatin1(bytes.mid(84, 4)));
    if (bytes.mid(dataHeader, 4) != "data")
        return QStringLiteral("no data chunk at %1").arg(dataHeader);
    const std::uint32_t dataSize = le32(bytes, dataHeader + 4);
    if (dataHeader + 8 + qsizetype(dataSize) + qsizetype(dataSize % 2) != bytes.size())
        return QStringLiteral("data size %1 in a file of %2 bytes").arg(dataSize).arg(bytes.size());
    if (dataSize % std::uint32_t(channels * bits / 8) != 0)
        return QStringLiteral("data size %1 is no whole number of frames").arg(dataSize);
    return {};
}

QByteArray dataOf(const QString &path, bool withBext)
{
    const QByteArray bytes = readAll(path);
    const qsizetype header = withBext ? DataHeaderWithBext : DataHeaderWithoutBext;
    return bytes.mid(header + 8, le32(bytes, header + 4));
}

// Sample `channel` of frame `frame` of a signal played into a test source.
using Signal = std::function<std::int16_t(int channel, qint64 frame)>;

// A signal whose every sample is known: channel 0 counts through every 16-bit code; channel 1
// runs through them in another order that changes every 65536 frames, so the two name the frame;
// further channels run in orders of their own.
std::int16_t identifiable(int channel, qint64 frame)
{
    const auto j = std::uint32_t(frame);
    std::uint32_t v = 0;
    if (channel == 0)
        v = j;
    else if (channel == 1)
        v = j * 40503u + (j >> 16) * 12345u;
    else
        v = j * (2u * std::uint32_t(channel) + 1u) + std::uint32_t(channel) * 7919u;
    return std::int16_t(std::uint16_t(v));
}

QByteArray render(const Signal &signal, int channels, qint64 frames)
{
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    for (qint64 j = 0; j < frames; ++j) {
        for (int m = 0; m < channels; ++m)
            out[std::size_t(j * channels + m)] = signal(m, j);
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() * 2));
}

// Which frames of `signal` a take holds, checked sample for sample; `error` says where it
// differs (a sample dropped, repeated, swapped or changed).
struct TakeContents
{
    qint64 firstFrame = -1;
    qint64 frames = 0;
    QString error;
};

TakeContents matchTake(const QByteArray &data, int channels, int bits, const Signal &signal,
                       qint64 signalFrames)
{
    TakeContents take;
    const int width = bits / 8;
    take.frames = data.size() / (channels * width);
    // 32-bit files hold the 16-bit samples shifted left by 16 bits, exactly.
    const auto sample = [&](qint64 frame, int channel) -> std::int64_t {
        const qsizetype at = (frame * channels + channel) * width;
        return bits == 16 ? std::int16_t(le16(data, at)) : std::int32_t(le32(data, at));
    };
    const auto expected = [&](qint64 frame, int channel) -> std::int64_t {
        return bits == 16 ? signal(channel, frame) : std::int64_t(signal(channel, frame)) * 65536;
    };
    if (take.frames == 0) {
        take.error = QStringLiteral("the take is empty");
        return take;
    }
    for (qint64 candidate = 0; candidate < signalFrames && take.firstFrame < 0; ++candidate) {
        bool all = true;
        for (int m = 0; m < channels && all; ++m)
            all = sample(0, m) == expected(candidate, m);
        if (all)
            take.firstFrame = candidate;
    }
    if (take.firstFrame < 0) {
        take.error = QStringLiteral("the first frame is not one of the signal's");
        return take;
    }
    for (qint64 i = 0; i < take.frames; ++i) {
        for (int m = 0; m < channels; ++m) {
            const qint64 j = take.firstFrame + i;
            if (j >= signalFrames || sample(i, m) != expected(j, m)) {
                take.error = QStringLiteral("frame %1 of the take, channel %2: %3 where frame %4 "
                                            "of the signal has %5")
                                 .arg(i)
                                 .arg(m)
                                 .arg(sample(i, m))
                                 .arg(j)
                                 .arg(j < signalFrames ? expected(j, m) : 0);
                return take;
            }
        }
    }
    return take;
}

// Keeps the recorder's thread busy for `ms`, as a starved CPU would.
void stallRecorderThread(AudioRecorder *recorder, int ms)
{
    QMetaObject::invokeMethod(recorder, [ms] { QThread::msleep(ulong(ms)); }, Qt::QueuedConnection);
}

// Emission times of a signal on the emitting thread, in seconds of the steady clock.
class EmissionTimes
{
public:
    template<typename... Args>
    EmissionTimes(const AudioRecorder *sender, void (AudioRecorder::*signal)(Args...))
    {
        QObject::connect(sender, signal, &m_context, [this](Args...) { note(); },
                         Qt::DirectConnection);
    }
    // The longest time between two emissions from `from` to `to` seconds.
    double longestGap(double from, double to) const
    {
        const std::lock_guard locker(m_lock);
        double gap = 0.0;
        double previous = from;
        for (double t : m_times) {
            if (t < from || t > to)
                continue;
            gap = std::max(gap, t - previous);
            previous = t;
        }
        return std::max(gap, to - previous);
    }
    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    void note()
    {
        const std::lock_guard locker(m_lock);
        m_times.push_back(now());
    }
    QObject m_context;
    mutable std::mutex m_lock;
    std::vector<double> m_times;
};

} // namespace

class TestAudioRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // From memory, no device.
    void decodesTimecodeFromMemory_data();
    void decodesTimecodeFromMemory();
    void levelsFallAfterAPeak();
    void settersStoreTheirKeys();

    // Listening on the test server's inputs.
    void listeningStart_data();
    void listeningStart();
    void decodesTimecodeThroughTheInput_data();
    void decodesTimecodeThroughTheInput();
    void timecodeChannelPastTheInputDecodesNothing();
    void channelsKeepTheirOrder_data();
    void channelsKeepTheirOrder();

    // Take files.
    void recordingNeedsListening();
    void stopWithoutRecordingDoesNothing();
    void bextTimeReference_data();
    void bextTimeReference();
    void noBextWithoutTimecode();
    void ixmlWrittenAtStartAndCompletedAtStop();
    void failedStart_data();
    void failedStart();
    void captureFormatSetsTheFileFormat_data();
    void captureFormatSetsTheFileFormat();
    void secondStartClosesTheFirst_data();
    void secondStartClosesTheFirst();
    void copyDuringATakeIsReadable();
    void configurationChangeDuringATake_data();
    void configurationChangeDuringATake();
    void writeErrorStopsTheTake();
    void takeHoldsEverySampleFromTheCallsOn_data();
    void takeHoldsEverySampleFromTheCallsOn();
    void integerSamplesReachTheFileExactly_data();
    void integerSamplesReachTheFileExactly();
    void slowDiskDelaysNothingButTheFile();
    void diskThatFallsBehindEndsTheTakeCleanly();

private:
    // Settings for `device` with `channels` 16-bit channels at 48 kHz and the timecode channels.
    void configure(const QString &device, int channels, int channelA = -1, int channelB = -1,
                   int sizeCode = 16);
    // Plays interleaved 16-bit audio of `channels` channels into the named source's FIFO.
    std::unique_ptr<ltctest::FifoFeeder> play(const char *fifoVariable, const QByteArray &audio,
                                              int channels);
    bool playAndWait(const char *fifoVariable, const QByteArray &audio, int channels);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
};

void TestAudioRecorder::initTestCase()
{
    TCValue::registerMetaType();
    QVERIFY2(qEnvironmentVariableIsSet("VESK_LTC_FIFO") && qEnvironmentVariableIsSet("VESK_AUX_FIFO"),
             "run through ctest: cmake/run-isolated.sh starts the PulseAudio server");
}

void TestAudioRecorder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings =
        std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
}

void TestAudioRecorder::cleanup()
{
    m_settings.reset();
    m_dir.reset();
}

void TestAudioRecorder::configure(const QString &device, int channels, int channelA, int channelB,
                                  int sizeCode)
{
    m_settings->setValue(Keys::AudioDeviceName.name, device);
    m_settings->setValue(Keys::AudioChannels.name, channels);
    m_settings->setValue(Keys::AudioSampleRate.name, Rate);
    m_settings->setValue(Keys::AudioSampleSize.name, sizeCode);
    m_settings->setValue(Keys::AudioTimecodeA.name, channelA);
    m_settings->setValue(Keys::AudioTimecodeB.name, channelB);
}

std::unique_ptr<ltctest::FifoFeeder> TestAudioRecorder::play(const char *fifoVariable,
                                                             const QByteArray &audio, int channels)
{
    auto feeder = std::make_unique<ltctest::FifoFeeder>(qEnvironmentVariable(fifoVariable), audio,
                                                        Rate * channels * 2);
    feeder->start();
    return feeder;
}

bool TestAudioRecorder::playAndWait(const char *fifoVariable, const QByteArray &audio, int channels)
{
    auto feeder = play(fifoVariable, audio, channels);
    const bool done = QTest::qWaitFor([&] { return feeder->finished(); }, 60000);
    // What the server still holds reaches the recorder within a few fragments.
    QTest::qWait(250);
    return done && feeder->opened();
}

// ---------------------------------------------------------------------------------------------

// Timecode A and B decoded independently from one stream, whatever the size of the reads: one
// long block (more frames than the decoder queues), reads that end inside a sample and a frame,
// and reads of the size the server delivers.
void TestAudioRecorder::decodesTimecodeFromMemory_data()
{
    QTest::addColumn<qint64>("readSize");

    QTest::newRow("three seconds in one block") << qint64(3 * Rate * 4);
    QTest::newRow("reads ending inside frames") << qint64(1001);
    QTest::newRow("reads of 960 frames") << qint64(960 * 4);
}

void TestAudioRecorder::decodesTimecodeFromMemory()
{
    QFETCH(qint64, readSize);

    // A: 25 fps; B: 29.97 drop-frame across a minute whose frames 0 and 1 are dropped.
    const Ltc a = ltctest::makeLtc(25, 10, 0, 0, 0, 75);
    const Ltc b = ltctest::makeLtc(30000.0 / 1001.0, 0, 0, 59, 15, 89);
    QByteArray audio = ltctest::interleave({&a.samples, &b.samples});
    QBuffer input(&audio);
    QVERIFY(input.open(QIODevice::ReadOnly));
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);

    m_settings->setValue(Keys::AudioDeviceName.name, AudioKeys::NoDevice);
    AudioRecorder recorder(m_settings.get());
    recorder.setTimecodeChannelA(0);
    recorder.setTimecodeChannelB(1);
    QSignalSpy spyA(&recorder, &AudioRecorder::onTimecodeA);
    QSignalSpy spyB(&recorder, &AudioRecorder::onTimecodeB);
    while (!input.atEnd())
        recorder.readInput(input, std::min(readSize, input.bytesAvailable()), format);

    const std::vector<TCValue> decodedA = timecodes(spyA);
    const std::vector<TCValue> decodedB = timecodes(spyB);
    // Missing: the frames held while the stream locks, and the last, which no edge ends.
    QString error = continuityError(decodedA, a.frames, 3);
    QVERIFY2(error.isEmpty(), qPrintable("A: " + error));
    error = continuityError(decodedB, b.frames, 3);
    QVERIFY2(error.isEmpty(), qPrintable("B: " + error));
    QVERIFY(std::all_of(decodedB.begin(), decodedB.end(), [](const TCValue &v) { return v.dropFrame; }));
    QVERIFY(std::none_of(decodedA.begin(), decodedA.end(), [](const TCValue &v) { return v.dropFrame; }));
    // The minute boundary went by: 00:00:59;29 is followed by 00:01:00;02.
    QVERIFY(std::any_of(decodedB.begin(), decodedB.end(), [](const TCValue &v) {
        return v.minutes == 1 && v.seconds == 0 && v.frames == 2;
    }));
    // No frame-rate check ran: no rate is known yet.
    QVERIFY(std::all_of(decodedA.begin(), decodedA.end(), [](const TCValue &v) { return v.rate == 0; }));
}

// A full-scale peak, then silence: 1.0, about 0.7, 0.4, 0.1, then 0 at successive ticks; each
// channel on its own, and only positive excursions count.
void TestAudioRecorder::levelsFallAfterAPeak()
{
    AudioRecorder recorder(m_settings.get());
    QSignalSpy spy(&recorder, &AudioRecorder::updateLevels);
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(3);
    format.setSampleFormat(QAudioFormat::Int16);
    std::vector<std::int16_t> block(3 * 100, 0);
    block[0] = 32767;  // channel 0: full scale
    block[4] = 16384;  // channel 1: half scale, in the second frame
    block[8] = -32768; // channel 2: full scale, but negative
    recorder.processBlock(reinterpret_cast<const char *>(block.data()), 100, format);
    for (int tick = 0; tick < 5; ++tick)
        recorder.doLevelsUpdate();

    const float half = 16384.0f / 32767.0f;
    const QList<QList<float>> expected{{1.0f, half, 0.0f},
                                       {0.7f, half - 0.3f, 0.0f},
                                       {0.4f, 0.0f, 0.0f},
                                       {0.1f, 0.0f, 0.0f},
                                       {0.0f, 0.0f, 0.0f}};
    QCOMPARE(spy.count(), expected.size());
    for (int tick = 0; tick < expected.size(); ++tick) {
        const QList<float> levels = spy.at(tick).at(0).value<QList<float>>();
        QCOMPARE(levels.size(), 3);
        for (int m = 0; m < 3; ++m) {
            QVERIFY2(std::abs(levels[m] - expected[tick][m]) < 1e-5f,
                     qPrintable(QStringLiteral("tick %1 channel %2: %3").arg(tick).arg(m).arg(levels[m])));
        }
    }
}

// Every setter writes its key first; the timecode channels change without a restart, the format
// and device with one; an unknown size code changes nothing but still restarts.
void TestAudioRecorder::settersStoreTheirKeys()
{
    m_settings->setValue(Keys::AudioDeviceName.name, AudioKeys::NoDevice);
    AudioRecorder recorder(m_settings.get());
    QSignalSpy restarts(&recorder, &AudioRecorder::restartAudio);
    QTest::ignoreMessage(QtDebugMsg, "No input device");
    recorder.init();
    QCOMPARE(restarts.count(), 1);

    recorder.setTimecodeChannelA(3);
    recorder.setTimecodeChannelB(0);
    QCOMPARE(m_settings->value(Keys::AudioTimecodeA.name).toInt(), 3);
    QCOMPARE(m_settings->value(Keys::AudioTimecodeB.name).toInt(), 0);
    QCOMPARE(restarts.count(), 1);

    QTest::ignoreMessage(QtDebugMsg, "No input device");
    recorder.setSampleRate(44100);
    QCOMPARE(m_settings->value(Keys::AudioSampleRate.name).toInt(), 44100);
    QCOMPARE(restarts.count(), 2);

    const QList<QPair<int, QAudioFormat::SampleFormat>> sizes{{8, QAudioFormat::UInt8},
                                                              {16, QAudioFormat::Int16},
                                                              {32, QAudioFormat::Int32},
                                                              {0, QAudioFormat::Float},
                                                              {24, QAudioFormat::Float}};
    for (const auto &[code, sampleFormat] : sizes) {
        QTest::ignoreMessage(QtDebugMsg, "No input device");
        recorder.setSampleSize(code);
        QCOMPARE(m_settings->value(Keys::AudioSampleSize.name).toInt(), code);
        QCOMPARE(recorder.getSampleSize(), int(sampleFormat));
    }
    QCOMPARE(restarts.count(), 2 + sizes.size());

    recorder.setInputDevice(QStringLiteral("LtcIn"), 2);
    QCOMPARE(m_settings->value(Keys::AudioDeviceName.name).toString(), QStringLiteral("LtcIn"));
    QCOMPARE(m_settings->value(Keys::AudioChannels.name).toInt(), 2);
    QCOMPARE(recorder.getDeviceName(), QStringLiteral("LtcIn"));
    QCOMPARE(restarts.count(), 3 + sizes.size());
    recorder.stopListening();
}

// ---------------------------------------------------------------------------------------------

void TestAudioRecorder::listeningStart_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("listens");

    QTest::newRow("no input device") << "---" << 2 << Rate << "No input device" << QStringList{""}
                                     << false;
    QTest::newRow("no rate") << "LtcIn" << 2 << 0 << "Invalid audio format" << QStringList{""}
                             << false;
    QTest::newRow("unknown device")
        << "Nowhere" << 2 << Rate << "" << QStringList{"", "No audio device"} << false;
    QTest::newRow("more channels than the device can have")
        << "LtcIn" << 40 << Rate << "" << QStringList{"", "Audio format is not supported"} << false;
    QTest::newRow("stereo input") << "LtcIn" << 2 << Rate << "" << QStringList{""} << true;
    QTest::newRow("8-channel aux interface") << "AuxIn8" << 8 << Rate << "" << QStringList{""}
                                             << true;
}

void TestAudioRecorder::listeningStart()
{
    QFETCH(QString, device);
    QFETCH(int, channels);
    QFETCH(int, sampleRate);
    QFETCH(QString, debugLine);
    QFETCH(QStringList, errors);
    QFETCH(bool, listens);

    configure(device, channels);
    m_settings->setValue(Keys::AudioSampleRate.name, sampleRate);
    if (!debugLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debugLine));
    Rig rig(m_settings.get());
    rig.recorder->init();
    QTRY_COMPARE(texts(rig.errors), errors);
    if (listens) {
        QVERIFY(rig.waitForLevels());
    } else {
        QTest::qWait(300);
        QCOMPARE(rig.levels.count(), 0);
    }
    QCOMPARE(texts(rig.errors), errors);
    QCOMPARE(rig.log.count(), 0);
}

// LTC played into the stereo input, decoded as A and B: values correct and continuous, rate 0
// until the finder has seen three agreeing wraps, the base rate after that.
void TestAudioRecorder::decodesTimecodeThroughTheInput_data()
{
    QTest::addColumn<double>("fpsA");
    QTest::addColumn<double>("fpsB");
    QTest::addColumn<int>("channelA");
    QTest::addColumn<int>("channelB");
    QTest::addColumn<bool>("dropFrameB");

    QTest::newRow("25 fps on A, 30 fps on B") << 25.0 << 30.0 << 0 << 1 << false;
    QTest::newRow("29.97 drop-frame on B, channels swapped")
        << 25.0 << 30000.0 / 1001.0 << 1 << 0 << true;
    QTest::newRow("A and B on the same channel") << 30.0 << 30.0 << 1 << 1 << false;
}

void TestAudioRecorder::decodesTimecodeThroughTheInput()
{
    QFETCH(double, fpsA);
    QFETCH(double, fpsB);
    QFETCH(int, channelA);
    QFETCH(int, channelB);
    QFETCH(bool, dropFrameB);

    constexpr double Seconds = 6.0;
    const Ltc a = ltctest::makeLtc(fpsA, 10, 0, 0, 10, int(Seconds * fpsA));
    const Ltc b = channelA == channelB ? a
                                       : ltctest::makeLtc(fpsB, 1, 2, 59, 4, int(Seconds * fpsB));
    std::vector<const std::vector<std::int16_t> *> channels(2, nullptr);
    channels[std::size_t(channelA)] = &a.samples;
    channels[std::size_t(channelB)] = &b.samples;
    const std::vector<std::int16_t> silence(a.samples.size(), 0);
    for (auto &channel : channels) {
        if (!channel)
            channel = &silence;
    }

    configure(QStringLiteral("LtcIn"), 2, channelA, channelB);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave(channels), 2));

    const int baseA = int(std::lround(fpsA));
    const int baseB = int(std::lround(fpsB));
    const std::vector<TCValue> decodedA = timecodes(rig.timecodeA);
    const std::vector<TCValue> decodedB = timecodes(rig.timecodeB);
    QString error = continuityError(decodedA, a.frames, 3);
    QVERIFY2(error.isEmpty(), qPrintable("A: " + error));
    error = continuityError(decodedB, b.frames, 3);
    QVERIFY2(error.isEmpty(), qPrintable("B: " + error));
    QVERIFY(std::all_of(decodedB.begin(), decodedB.end(),
                        [&](const TCValue &v) { return v.dropFrame == dropFrameB; }));

    // Rates: 0 first, then the base rate to the end; announced once, as the highest frame.
    for (const auto &[decoded, base] : {std::pair{&decodedA, baseA}, std::pair{&decodedB, baseB}}) {
        const auto known = std::find_if(decoded->begin(), decoded->end(),
                                        [](const TCValue &v) { return v.rate != 0; });
        QVERIFY2(known != decoded->begin(), "the first frame already had a rate");
        QVERIFY2(known != decoded->end(), "no rate was found");
        QVERIFY(std::all_of(decoded->begin(), known, [](const TCValue &v) { return v.rate == 0; }));
        QVERIFY(std::all_of(known, decoded->end(),
                            [&](const TCValue &v) { return v.rate == float(base); }));
    }
    QCOMPARE(rig.rateA.count(), 1);
    QCOMPARE(rig.rateA.at(0).toInt(), baseA - 1);
    QCOMPARE(rig.rateB.count(), 1);
    QCOMPARE(rig.rateB.at(0).toInt(), baseB - 1);
    QCOMPARE(rig.recorder->frameRateA(), baseA);
    QCOMPARE(rig.recorder->frameRateB(), baseB);
    QCOMPARE(rig.log.count(), 0);
}

// Channel A set to channel 2 of a 2-channel input: nothing decoded, nothing said, while B on
// channel 1 shows that timecode was there.
void TestAudioRecorder::timecodeChannelPastTheInputDecodesNothing()
{
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 40);
    configure(QStringLiteral("LtcIn"), 2, 2, 1);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
    QVERIFY(rig.timecodeB.count() > 30);
    QCOMPARE(rig.timecodeA.count(), 0);
    QCOMPARE(texts(rig.errors), QStringList{""});
    QCOMPARE(rig.log.count(), 0);
}

// Channel N of the device is channel N of the recorder: its level, its timecode and its samples
// in the take file. Stage interfaces are positioned aux0...auxN, which Qt's capture remixes into
// silence; they, and a stereo input captured as one channel, are captured channel for channel.
void TestAudioRecorder::channelsKeepTheirOrder_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("captureChannels");
    QTest::addColumn<int>("channelA");
    QTest::addColumn<int>("channelB");

    QTest::newRow("stereo input") << "LtcIn" << 2 << 2 << 1 << 0;
    QTest::newRow("stereo input captured as one channel") << "LtcIn" << 2 << 1 << 0 << -1;
    QTest::newRow("8-channel aux interface") << "AuxIn8" << 8 << 8 << 5 << 2;
    QTest::newRow("first two channels of the aux interface") << "AuxIn8" << 8 << 2 << 0 << 1;
}

void TestAudioRecorder::channelsKeepTheirOrder()
{
    QFETCH(QString, device);
    QFETCH(int, deviceChannels);
    QFETCH(int, captureChannels);
    QFETCH(int, channelA);
    QFETCH(int, channelB);

    // A carries 25 fps, B 30 fps; every other device channel a square wave of its own level.
    // The channel after A's (if any) carries yet another timecode that a remix would mix in.
    const Ltc a = ltctest::makeLtc(25, 10, 0, 0, 5, 75);
    const Ltc b = ltctest::makeLtc(30, 20, 30, 0, 5, 90);
    const Ltc other = ltctest::makeLtc(24, 5, 0, 0, 0, 72);
    const std::size_t length = a.samples.size();
    std::vector<std::vector<std::int16_t>> squares;
    std::vector<const std::vector<std::int16_t> *> channels;
    squares.reserve(std::size_t(deviceChannels));
    std::vector<int> expectedPeak;
    for (int m = 0; m < deviceChannels; ++m) {
        squares.push_back(ltctest::square(length, 2000 * (m + 1)));
        if (m == channelA) {
            channels.push_back(&a.samples);
            expectedPeak.push_back(-1);
        } else if (m == channelB) {
            channels.push_back(&b.samples);
            expectedPeak.push_back(-1);
        } else if (channelB < 0 && m == channelA + 1) {
            channels.push_back(&other.samples);
            expectedPeak.push_back(-1);
        } else {
            channels.push_back(&squares.back());
            expectedPeak.push_back(2000 * (m + 1));
        }
    }
    const bool aux = device == QLatin1String("AuxIn8");

    configure(device, captureChannels, channelA, channelB);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    const QString path = m_dir->filePath(QStringLiteral("order.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(), device, path));
    QVERIFY(playAndWait(aux ? "VESK_AUX_FIFO" : "VESK_LTC_FIFO", ltctest::interleave(channels),
                        deviceChannels));
    rig.recorder->stopRecording();

    QString error = continuityError(timecodes(rig.timecodeA), a.frames, 8);
    QVERIFY2(error.isEmpty(), qPrintable("A: " + error));
    if (channelB >= 0) {
        error = continuityError(timecodes(rig.timecodeB), b.frames, 8);
        QVERIFY2(error.isEmpty(), qPrintable("B: " + error));
    }

    // Levels: the highest of each channel over the take.
    std::vector<float> level(std::size_t(captureChannels), 0.0f);
    for (const QVariant &signal : rig.levels.values()) {
        const QList<float> tick = signal.value<QList<float>>();
        QCOMPARE(tick.size(), captureChannels);
        for (int m = 0; m < captureChannels; ++m)
            level[std::size_t(m)] = std::max(level[std::size_t(m)], tick[m]);
    }
    error = finalisedError(path, captureChannels, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const std::vector<int> filePeak = peaks16(dataOf(path, false), captureChannels);
    for (int m = 0; m < captureChannels; ++m) {
        const int expected = expectedPeak[std::size_t(m)];
        const QString what = QStringLiteral("channel %1: level %2, file peak %3")
                                 .arg(m)
                                 .arg(level[std::size_t(m)])
                                 .arg(filePeak[std::size_t(m)]);
        if (expected < 0) {
            // Timecode at about -3 dBFS.
            QVERIFY2(level[std::size_t(m)] > 0.6f && level[std::size_t(m)] < 0.8f, qPrintable(what));
        } else {
            QVERIFY2(std::abs(level[std::size_t(m)] - expected / 32767.0f) < 0.002f, qPrintable(what));
            QVERIFY2(std::abs(filePeak[std::size_t(m)] - expected) <= 1, qPrintable(what));
        }
    }
}

// ---------------------------------------------------------------------------------------------

void TestAudioRecorder::recordingNeedsListening()
{
    configure(AudioKeys::NoDevice, 2);
    QTest::ignoreMessage(QtDebugMsg, "No input device");
    Rig rig(m_settings.get());
    rig.recorder->init();
    QTRY_COMPARE(rig.errors.count(), 1);
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    QVERIFY(!rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", path));
    QTRY_COMPARE(texts(rig.errors), (QStringList{"", "No device when starting audio"}));
    QCOMPARE(rig.started.count(), 0);
    QCOMPARE(rig.failed.count(), 0);
    QCOMPARE(rig.log.count(), 0);
    QVERIFY(!QFileInfo::exists(path));
}

void TestAudioRecorder::stopWithoutRecordingDoesNothing()
{
    configure(QStringLiteral("LtcIn"), 2);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.errors.clear();
    rig.recorder->stopRecording();
    rig.recorder->stopRecording();
    QTest::qWait(50);
    QCOMPARE(rig.errors.count(), 0);
    QCOMPARE(rig.log.count(), 0);
    QCOMPARE(rig.started.count(), 0);
    QCOMPARE(rig.failed.count(), 0);
}

// The bext time reference lies one frame after the latest timecode A, at the rate of the
// timecode given to startRecording; the other bext fields as the program writes them.
void TestAudioRecorder::bextTimeReference_data()
{
    QTest::addColumn<TCValue>("latest");
    QTest::addColumn<float>("startRate");
    QTest::addColumn<quint64>("timeReference");

    QTest::newRow("10:00:00:00 at 25 fps") << TCValue(10, 0, 0, 0, 25, false) << 25.0f
                                           << quint64(1728001920); // 36000.04 s
    QTest::newRow("the last frame before midnight, past 32 bits")
        << TCValue(23, 59, 59, 29, 30, false) << 30.0f << quint64(86400) * Rate;
    QTest::newRow("the start timecode's rate counts, not the latest's")
        << TCValue(0, 0, 1, 4, 30, false) << 25.0f << quint64(57600); // 1.2 s
}

void TestAudioRecorder::bextTimeReference()
{
    QFETCH(TCValue, latest);
    QFETCH(float, startRate);
    QFETCH(quint64, timeReference);

    configure(QStringLiteral("LtcIn"), 2);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(latest);
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    const QDate before = QDate::currentDate();
    QVERIFY(rig.recorder->startRecording(TCValue(9, 0, 0, 0, startRate, false), "Stage A", path));
    const QDate after = QDate::currentDate();
    QTRY_COMPARE(rig.started.count(), 1);
    rig.recorder->stopRecording();

    const QString error = finalisedError(path, 2, 16, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray bytes = readAll(path);
    const QByteArray bext = bytes.mid(BextBody, 602);
    QCOMPARE(bytes.mid(84, 4), QByteArray("bext"));
    QCOMPARE(le32(bytes, 88), 602u);
    QCOMPARE(le64(bext, 338), std::uint64_t(timeReference));
    QCOMPARE(bext.left(256), QByteArray("dFRAMERATE=48000").leftJustified(256, '\0'));
    QCOMPARE(bext.mid(256, 32), QByteArray("VeskCapture").leftJustified(32, '\0'));
    QCOMPARE(bext.mid(288, 32), QByteArray("Stage A").leftJustified(32, '\0'));
    const QString date = QString::fromLatin1(bext.mid(320, 10));
    QVERIFY2(date == before.toString(Qt::ISODate) || date == after.toString(Qt::ISODate),
             qPrintable(date));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                .match(QString::fromLatin1(bext.mid(330, 8)))
                .hasMatch());
    QCOMPARE(le16(bext, 346), 1); // version
    QVERIFY2(!allZero(bext.mid(348, 32)), "the UMID's random half is all zero");
    QVERIFY(allZero(bext.mid(380, 32)));
    QVERIFY(allZero(bext.mid(412, 190))); // loudness fields and reserved
    QCOMPARE(rig.log.count(), 0);
}

// The take's iXML: written when the file is created (a readable file from the start), completed
// at the stop with the notes and select as they stand then; its time stamp is bext's; the track
// carrying LTC A is named so. ffprobe and mediainfo read the file with the chunk in it.
void TestAudioRecorder::ixmlWrittenAtStartAndCompletedAtStop()
{
    configure(QStringLiteral("LtcIn"), 2, 1, -1);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(TCValue(10, 0, 0, 0, 25, false));
    IxmlMetadata take;
    take.project = QStringLiteral("Forest");
    take.scene = QStringLiteral("Shot_1");
    take.take = QStringLiteral("7");
    take.tape = QStringLiteral("Day 3");
    take.note = QStringLiteral("at start");
    rig.recorder->setNextTakeIxml(take);
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", path));
    QTRY_COMPARE(rig.started.count(), 1);

    const auto ixmlOf = [](const QByteArray &bytes) {
        // Walked as a reader does.
        for (qsizetype at = 12; at + 8 <= bytes.size();) {
            const std::uint32_t size = le32(bytes, at + 4);
            if (bytes.mid(at, 4) == "iXML")
                return bytes.mid(at + 8, size);
            at += 8 + qsizetype(size) + qsizetype(size % 2);
        }
        return QByteArray();
    };
    const auto field = [](const QByteArray &xml, const char *name) {
        QXmlStreamReader reader(xml);
        while (reader.readNextStartElement() || !reader.atEnd()) {
            if (reader.isStartElement() && reader.name() == QLatin1String(name))
                return reader.readElementText();
            if (reader.hasError())
                break;
        }
        return QString();
    };
    const QByteArray atStart = ixmlOf(readAll(path));
    QCOMPARE(atStart.size(), IxmlMetadata::ReservedBytes);
    QCOMPARE(field(atStart, "NOTE"), QStringLiteral("at start"));
    QCOMPARE(field(atStart, "CIRCLED"), QStringLiteral("FALSE"));

    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 2);
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
    QVERIFY(rig.recorder->updateTakeIxml(QStringLiteral("at stop: <fell> & \"rose\""), true));
    rig.recorder->stopRecording();
    QVERIFY(!rig.recorder->updateTakeIxml(QStringLiteral("too late"), false));

    // Sizes and offsets as in a file without iXML.
    const QString error = finalisedError(path, 2, 16, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray bytes = readAll(path);
    const QByteArray xml = ixmlOf(bytes);
    QCOMPARE(field(xml, "NOTE"), QStringLiteral("at stop: <fell> & \"rose\""));
    QCOMPARE(field(xml, "CIRCLED"), QStringLiteral("TRUE"));
    QCOMPARE(field(xml, "PROJECT"), QStringLiteral("Forest"));
    QCOMPARE(field(xml, "SCENE"), QStringLiteral("Shot_1"));
    QCOMPARE(field(xml, "TAKE"), QStringLiteral("7"));
    QCOMPARE(field(xml, "TAPE"), QStringLiteral("Day 3"));
    QCOMPARE(field(xml, "TIMECODE_RATE"), QStringLiteral("25/1"));
    QCOMPARE(field(xml, "TIMECODE_FLAG"), QStringLiteral("NDF"));
    QCOMPARE(field(xml, "FILE_SAMPLE_RATE"), QString::number(Rate));
    const std::uint64_t stamp = (field(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI").toULongLong() << 32)
        + field(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO").toULongLong();
    QCOMPARE(stamp, le64(bytes.mid(BextBody, 602), 338));
    QVERIFY(stamp > 0);
    QXmlStreamReader tracks(xml);
    QStringList names;
    while (!tracks.atEnd()) {
        if (tracks.readNext() == QXmlStreamReader::StartElement && tracks.name() == QLatin1String("NAME"))
            names << tracks.readElementText();
    }
    QVERIFY2(!tracks.hasError(), qPrintable(tracks.errorString()));
    QCOMPARE(names, (QStringList{"Channel 1", "LTC A"}));

    // Outside readers: the file is audio of the length recorded, the chunk no obstacle.
    QString toolError;
    const QByteArray probe = runTool(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-show_entries", "stream=channels,sample_rate,duration_ts:format_tags=time_reference",
                                      "-of", "json", path}, &toolError);
    QVERIFY2(toolError.isEmpty(), qPrintable(toolError));
    const QJsonDocument probed = QJsonDocument::fromJson(probe);
    const QJsonObject stream = probed[QLatin1String("streams")][0].toObject();
    QCOMPARE(stream[QLatin1String("channels")].toInt(), 2);
    QCOMPARE(stream[QLatin1String("duration_ts")].toInteger(), qint64(dataOf(path, true).size() / 4));
    QCOMPARE(probed[QLatin1String("format")][QLatin1String("tags")][QLatin1String("time_reference")].toString(),
             QString::number(stamp));
    const QJsonDocument info = QJsonDocument::fromJson(runTool(QStringLiteral("mediainfo"), {"--Output=JSON", path}, &toolError));
    QVERIFY2(toolError.isEmpty(), qPrintable(toolError));
    const QJsonArray infoTracks = info[QLatin1String("media")][QLatin1String("track")].toArray();
    QVERIFY(!infoTracks.isEmpty());
    QCOMPARE(infoTracks[0][QLatin1String("Format")].toString(), QStringLiteral("Wave"));
    QCOMPARE(rig.log.count(), 0);
}

// Timecode A not running when the take started (rate 0): a file without bext.
void TestAudioRecorder::noBextWithoutTimecode()
{
    configure(QStringLiteral("LtcIn"), 2);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(TCValue(10, 0, 0, 0, 25, false));
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 0, false), "Stage", path));
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 10);
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
    rig.recorder->stopRecording();
    const QString error = finalisedError(path, 2, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(dataOf(path, false).size() > Rate); // the audio played went in
}

// A start that fails reports the reason three ways and leaves a running take as it was.
void TestAudioRecorder::failedStart_data()
{
    QTest::addColumn<int>("sizeCode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("whileRecording");

    QTest::newRow("originator reference of 33 bytes")
        << 16 << QString(33, 'x') << "take.wav" << "illegal bext originatorReference size" << true;
    QTest::newRow("folder that does not exist")
        << 16 << "Stage" << "missing/take.wav" << "Could not open file: %1" << true;
    QTest::newRow("8-bit capture") << 8 << "Stage" << "take.wav" << "bitDepth not supported: 8"
                                   << false;
}

void TestAudioRecorder::failedStart()
{
    QFETCH(int, sizeCode);
    QFETCH(QString, device);
    QFETCH(QString, fileName);
    QFETCH(QString, reason);
    QFETCH(bool, whileRecording);

    configure(QStringLiteral("LtcIn"), 2, -1, -1, sizeCode);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(TCValue(10, 0, 0, 0, 25, false));
    const QString running = m_dir->filePath(QStringLiteral("running.wav"));
    if (whileRecording)
        QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", running));
    rig.errors.clear();

    const QString path = m_dir->filePath(fileName);
    const QString text = reason.contains(QLatin1String("%1")) ? reason.arg(path) : reason;
    QVERIFY(!rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), device, path));
    QTRY_COMPARE(rig.failed.count(), 1);
    QCOMPARE(rig.failed.at(0).toString(), text);
    QCOMPARE(texts(rig.log), QStringList{text});
    QCOMPARE(texts(rig.errors), QStringList{"Could not record audio: " + text});
    QCOMPARE(rig.started.count(), whileRecording ? 1 : 0);
    QVERIFY(!QFileInfo::exists(path));

    if (whileRecording) {
        // Audio after the failed start still goes into the running take.
        const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 10);
        QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
        rig.recorder->stopRecording();
        const QString error = finalisedError(running, 2, 16, true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(dataOf(running, true).size() > Rate);
    }
}

// 16-bit capture gives 16-bit files; 32-bit integer and float capture give 32-bit integer PCM.
// The samples arrive at the scale they were played.
void TestAudioRecorder::captureFormatSetsTheFileFormat_data()
{
    QTest::addColumn<int>("sizeCode");
    QTest::addColumn<int>("bits");

    QTest::newRow("16-bit") << 16 << 16;
    QTest::newRow("32-bit") << 32 << 32;
    QTest::newRow("float") << 0 << 32;
}

void TestAudioRecorder::captureFormatSetsTheFileFormat()
{
    QFETCH(int, sizeCode);
    QFETCH(int, bits);

    configure(QStringLiteral("LtcIn"), 2, -1, -1, sizeCode);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
    const std::vector<std::int16_t> left = ltctest::square(Rate / 2, 8000);
    const std::vector<std::int16_t> right = ltctest::square(Rate / 2, 3000);
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&left, &right}), 2));
    rig.recorder->stopRecording();

    const QString error = finalisedError(path, 2, bits, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray data = dataOf(path, false);
    QVERIFY(data.size() >= Rate / 4 * 2 * bits / 8);
    std::vector<double> peak(2, 0.0);
    for (qsizetype i = 0; i + bits / 8 <= data.size(); i += bits / 8) {
        const double value = bits == 16 ? double(le16(data, i) > 32767 ? le16(data, i) - 65536 : le16(data, i))
                                        : double(std::int32_t(le32(data, i)));
        const std::size_t channel = std::size_t((i / (bits / 8)) % 2);
        peak[channel] = std::max(peak[channel], std::abs(value));
    }
    const double scale = bits == 16 ? 1.0 : 65536.0;
    QVERIFY2(std::abs(peak[0] / scale - 8000) <= 1 && std::abs(peak[1] / scale - 3000) <= 1,
             qPrintable(QStringLiteral("peaks %1 and %2").arg(peak[0] / scale).arg(peak[1] / scale)));
}

// A second start finalises the first take and goes on in the new file; started again on its own
// file, the take is finalised before the file is opened anew.
void TestAudioRecorder::secondStartClosesTheFirst_data()
{
    QTest::addColumn<bool>("samePath");
    QTest::newRow("another file") << false;
    QTest::newRow("the same file") << true;
}

void TestAudioRecorder::secondStartClosesTheFirst()
{
    QFETCH(bool, samePath);

    configure(QStringLiteral("LtcIn"), 2);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(TCValue(10, 0, 0, 0, 25, false));
    const QString first = m_dir->filePath(QStringLiteral("first.wav"));
    const QString second = samePath ? first : m_dir->filePath(QStringLiteral("second.wav"));
    // The first take is the longer one: a file written over from its start would keep the end
    // of the first take beyond the second.
    const Ltc longer = ltctest::makeLtc(25, 10, 0, 0, 0, 20);
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 1, 0, 13);
    const QByteArray audio = ltctest::interleave({&ltc.samples, &ltc.samples});

    QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", first));
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&longer.samples, &longer.samples}), 2));
    const QByteArray firstUmid = readAll(first).mid(BextBody + 348, 32);
    QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", second));
    if (!samePath) {
        const QString error = finalisedError(first, 2, 16, true);
        QVERIFY2(error.isEmpty(), qPrintable("first: " + error));
        QVERIFY(dataOf(first, true).size() > Rate);
    }
    QVERIFY(playAndWait("VESK_LTC_FIFO", audio, 2));
    rig.recorder->stopRecording();
    const QString error = finalisedError(second, 2, 16, true);
    QVERIFY2(error.isEmpty(), qPrintable("second: " + error));
    const qsizetype secondData = dataOf(second, true).size();
    // Half a second of audio went in: about 96000 bytes, and not the first take's as well.
    QVERIFY2(secondData > Rate && secondData < 3 * Rate, qPrintable(QString::number(secondData)));
    QVERIFY(readAll(second).mid(BextBody + 348, 32) != firstUmid);
    QCOMPARE(rig.started.count(), 2);
    QCOMPARE(rig.log.count(), 0);
}

// During a take the file on disk is kept complete about once a second: a copy taken meanwhile
// (what a crash would leave) is a file outside readers accept.
void TestAudioRecorder::copyDuringATakeIsReadable()
{
    configure(QStringLiteral("LtcIn"), 2, 0);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setTimecode(TCValue(10, 0, 0, 0, 25, false));
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    const QString copy = m_dir->filePath(QStringLiteral("copy.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(10, 0, 0, 0, 25, false), "Stage", path));

    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 75);
    auto feeder = play("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2);
    // The first update writes out one second of audio with its sizes.
    QVERIFY(QTest::qWaitFor(
        [&] { return le32(readAll(path), DataHeaderWithBext + 4) >= std::uint32_t(Rate * 4); }, 10000));
    QVERIFY(QFile::copy(path, copy));
    feeder->stop();
    rig.recorder->stopRecording();

    const QByteArray bytes = readAll(copy);
    QCOMPARE(le32(bytes, 4), std::uint32_t(bytes.size() - 8));
    QString error;
    const QByteArray probe = runTool(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate,duration_ts",
         "-of", "json", copy},
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject stream = QJsonDocument::fromJson(probe)[QLatin1String("streams")][0].toObject();
    QCOMPARE(stream[QLatin1String("codec_name")].toString(), QStringLiteral("pcm_s16le"));
    QCOMPARE(stream[QLatin1String("channels")].toInt(), 2);
    QCOMPARE(stream[QLatin1String("sample_rate")].toString(), QStringLiteral("48000"));
    QVERIFY(stream[QLatin1String("duration_ts")].toInteger() >= Rate);

    error = finalisedError(path, 2, 16, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A change of device, channel count, rate or sample format during a take ends the take, its file
// finalised in the old layout, before the new format starts; a restart that changes nothing
// keeps it going.
void TestAudioRecorder::configurationChangeDuringATake_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("stops");

    QTest::newRow("rate") << "rate" << true;
    QTest::newRow("channel count") << "channels" << true;
    QTest::newRow("sample format") << "size" << true;
    QTest::newRow("device") << "device" << true;
    QTest::newRow("restart without a change") << "nothing" << false;
}

void TestAudioRecorder::configurationChangeDuringATake()
{
    QFETCH(QString, change);
    QFETCH(bool, stops);

    configure(QStringLiteral("LtcIn"), 2);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 13);
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));

    rig.errors.clear();
    if (change == QLatin1String("rate"))
        rig.recorder->setSampleRate(44100);
    else if (change == QLatin1String("channels"))
        rig.recorder->setInputDevice(QStringLiteral("LtcIn"), 1);
    else if (change == QLatin1String("size"))
        rig.recorder->setSampleSize(32);
    else if (change == QLatin1String("device"))
        rig.recorder->setInputDevice(QStringLiteral("AuxIn8"), 2);
    else
        rig.recorder->setSampleSize(24);
    QTRY_COMPARE(rig.errors.count(), 1); // the restart clears the error first
    QVERIFY(rig.waitForLevels());
    const qsizetype before = QFileInfo(path).size();

    // More audio after the restart, into the input now in use: it goes into the same take only
    // when nothing changed.
    if (change == QLatin1String("device")) {
        std::vector<const std::vector<std::int16_t> *> eight(8, &ltc.samples);
        QVERIFY(playAndWait("VESK_AUX_FIFO", ltctest::interleave(eight), 8));
    } else {
        QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
    }
    if (stops) {
        QCOMPARE(texts(rig.log), QStringList{"audio recording stopped: format changed"});
        const QString error = finalisedError(path, 2, 16, false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(path).size(), before);
    }
    rig.recorder->stopRecording();
    const QString error = finalisedError(path, 2, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!stops) {
        QCOMPARE(rig.log.count(), 0);
        const qsizetype played = qsizetype(ltc.samples.size()) * 4;
        QVERIFY(dataOf(path, false).size() > played * 3 / 2); // both halves went in
    }
}

// A file that cannot grow (a full disk) ends the take with what reached the file, finalised;
// listening and timecode go on.
void TestAudioRecorder::writeErrorStopsTheTake()
{
    configure(QStringLiteral("LtcIn"), 2, 0);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    const QString path = m_dir->filePath(QStringLiteral("take.wav"));
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 75);
    {
        // Room for the header and about half a second of audio.
        FileSizeLimit limit(DataHeaderWithoutBext + 8 + 100000);
        QVERIFY(limit.active());
        QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
        QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
        QTRY_VERIFY(rig.log.count() >= 1);
    }
    const QStringList log = texts(rig.log);
    QVERIFY2(log.first().contains(QLatin1String("File too large")), qPrintable(log.join('\n')));

    // The take is over: stopping says nothing more, and the file holds whole frames with sizes.
    rig.log.clear();
    rig.recorder->stopRecording();
    QTest::qWait(50);
    QCOMPARE(rig.log.count(), 0);
    const QString error = finalisedError(path, 2, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    rig.timecodeA.clear();
    QVERIFY(playAndWait("VESK_LTC_FIFO", ltctest::interleave({&ltc.samples, &ltc.samples}), 2));
    QVERIFY(rig.timecodeA.count() > 50);
}

// A take played with a signal whose every sample is known holds exactly the samples captured from
// the moment startRecording() was called to the moment stopRecording() was, none dropped,
// repeated, swapped or changed (16-bit captures as they are, 32-bit and float ones shifted by 16
// bits); also when the recorder's thread was held up around the call, and the input buffered
// the audio of both sides of it. Channel 0 runs through every 16-bit code during the take.
void TestAudioRecorder::takeHoldsEverySampleFromTheCallsOn_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sizeCode");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("stall");

    QTest::newRow("stereo 16-bit through Qt's capture, stalled at the start")
        << "LtcIn" << 2 << 16 << 16 << "start";
    QTest::newRow("stereo 32-bit integer, stalled at the stop") << "LtcIn" << 2 << 32 << 32 << "stop";
    QTest::newRow("stereo float") << "LtcIn" << 2 << 0 << 32 << "";
    QTest::newRow("8 channels through libpulse, stalled at the start")
        << "AuxIn8" << 8 << 16 << 16 << "start";
    QTest::newRow("8 channels through libpulse, stalled at the stop")
        << "AuxIn8" << 8 << 16 << 16 << "stop";
}

void TestAudioRecorder::takeHoldsEverySampleFromTheCallsOn()
{
    QFETCH(QString, device);
    QFETCH(int, channels);
    QFETCH(int, sizeCode);
    QFETCH(int, bits);
    QFETCH(QString, stall);

    constexpr int StallMs = 1500;
    // The signal's clock and the capture's differ by the feeder's lead, the server's fragments
    // and the queue to the recorder: well under this; a take that began where the stall did, or
    // ended where it did, would be a second off.
    constexpr double Tolerance = 0.3;
    const qint64 signalFrames = 5 * Rate;
    configure(device, channels, -1, -1, sizeCode);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    const QString path = m_dir->filePath(QStringLiteral("identifiable.wav"));
    auto feeder = play(device == QLatin1String("AuxIn8") ? "VESK_AUX_FIFO" : "VESK_LTC_FIFO",
                       render(identifiable, channels, signalFrames), channels);
    QVERIFY(QTest::qWaitFor([&] { return feeder->opened(); }, 2000));

    // A stall holds the recorder's thread up from a second before the call to half a second
    // after it: the input buffers what it captures meanwhile, before and after the call.
    const auto stallFor = [&](const char *when) {
        if (stall == QLatin1String(when)) {
            stallRecorderThread(rig.recorder, StallMs);
            QTest::qWait(StallMs - 500);
        }
    };
    QTest::qWait(300);
    stallFor("start");
    const double startedAt = feeder->secondsPlayed();
    QVERIFY(rig.recorder->startRecording(TCValue(), device, path));
    QTest::qWait(1800);
    stallFor("stop");
    const double stoppedAt = feeder->secondsPlayed();
    rig.recorder->stopRecording();
    feeder->stop();

    const QString error = finalisedError(path, channels, bits, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const TakeContents take =
        matchTake(dataOf(path, false), channels, bits, identifiable, signalFrames);
    QVERIFY2(take.error.isEmpty(), qPrintable(take.error));
    QVERIFY2(take.frames >= 65536, qPrintable(QString::number(take.frames)));
    const double first = double(take.firstFrame) / Rate;
    const double last = double(take.firstFrame + take.frames) / Rate;
    QVERIFY2(std::abs(first - startedAt) < Tolerance,
             qPrintable(QStringLiteral("take starts at %1 s of the signal, started at %2 s")
                            .arg(first)
                            .arg(startedAt)));
    QVERIFY2(std::abs(last - stoppedAt) < Tolerance,
             qPrintable(QStringLiteral("take ends at %1 s of the signal, stopped at %2 s")
                            .arg(last)
                            .arg(stoppedAt)));
    QCOMPARE(rig.log.count(), 0);
}

// Integer samples that reach the recorder's block path are in the file exactly: every 16-bit code
// in a 16-bit capture; 32-bit extremes, 24-bit values as 24-bit interfaces deliver them (the low
// byte zero) and random values in a 32-bit one.
void TestAudioRecorder::integerSamplesReachTheFileExactly_data()
{
    QTest::addColumn<int>("sizeCode");
    QTest::addColumn<QByteArray>("block");

    std::vector<std::int16_t> codes;
    for (int v = -32768; v < 32768; ++v) {
        codes.push_back(std::int16_t(v));
        codes.push_back(std::int16_t(-1 - v)); // the other channel runs the other way
    }
    QTest::newRow("every 16-bit code")
        << 16 << QByteArray(reinterpret_cast<const char *>(codes.data()), qsizetype(codes.size() * 2));

    std::vector<std::int32_t> values{INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1,
                                     0x7FFFFF00, -0x7FFFFF00, 0x00000100, -0x00000100};
    std::mt19937 random(5);
    for (int i = 0; i < 50000; ++i)
        values.push_back(std::int32_t(random() & 0xFFFFFF00u));
    for (int i = 0; i < 50000; ++i)
        values.push_back(std::int32_t(random()));
    QTest::newRow("32-bit extremes, 24-bit and random values")
        << 32 << QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 4));
}

void TestAudioRecorder::integerSamplesReachTheFileExactly()
{
    QFETCH(int, sizeCode);
    QFETCH(QByteArray, block);

    configure(QStringLiteral("LtcIn"), 2, -1, -1, sizeCode);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(2);
    format.setSampleFormat(sizeCode == 16 ? QAudioFormat::Int16 : QAudioFormat::Int32);
    const QString path = m_dir->filePath(QStringLiteral("integers.wav"));
    QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
    // Handed to the block path on the recorder's thread, between whatever the input delivers.
    QMetaObject::invokeMethod(
        rig.recorder,
        [&] {
            rig.recorder->processBlock(block.constData(), block.size() / format.bytesPerFrame(),
                                       format);
        },
        Qt::BlockingQueuedConnection);
    rig.recorder->stopRecording();

    const QString error = finalisedError(path, 2, sizeCode, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray data = dataOf(path, false);
    const qsizetype at = data.indexOf(block.left(64));
    QVERIFY2(at >= 0, "the block is not in the file");
    QVERIFY2(data.mid(at, block.size()) == block, "the block changed on its way into the file");
}

// A disk that takes seconds for each write holds up nothing but the file: timecode and levels go
// on at their pace, and stopping keeps every sample up to the stop, timecode channel included.
void TestAudioRecorder::slowDiskDelaysNothingButTheFile()
{
    constexpr int Channels = 8;
    constexpr int LtcChannel = 7;
    const qint64 signalFrames = 5 * Rate;
    const Ltc ltc = ltctest::makeLtc(25, 10, 0, 0, 0, 5 * 25);
    const Signal signal = [&](int channel, qint64 frame) {
        return channel == LtcChannel ? ltc.samples[std::size_t(frame)] : identifiable(channel, frame);
    };

    configure(QStringLiteral("AuxIn8"), Channels, LtcChannel);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    EmissionTimes timecode(rig.recorder, &AudioRecorder::onTimecodeA);
    EmissionTimes levels(rig.recorder, &AudioRecorder::updateLevels);
    rig.recorder->setWriterDelayForTest(1500);
    const QString path = m_dir->filePath(QStringLiteral("slow.wav"));
    auto feeder = play("VESK_AUX_FIFO", render(signal, Channels, signalFrames), Channels);
    QVERIFY(QTest::qWaitFor([&] { return feeder->opened(); }, 2000));
    QTest::qWait(500);
    QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
    const double takeBegan = EmissionTimes::now();
    QTest::qWait(3000);
    const double takeGoing = EmissionTimes::now();
    const double stoppedAt = feeder->secondsPlayed();
    rig.recorder->stopRecording();
    feeder->stop();

    // A frame every 40 ms and a level tick every 50 ms, the writer's pauses notwithstanding.
    QVERIFY2(timecode.longestGap(takeBegan, takeGoing) < 0.25,
             qPrintable(QString::number(timecode.longestGap(takeBegan, takeGoing))));
    QVERIFY2(levels.longestGap(takeBegan, takeGoing) < 0.25,
             qPrintable(QString::number(levels.longestGap(takeBegan, takeGoing))));

    const QString error = finalisedError(path, Channels, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const TakeContents take = matchTake(dataOf(path, false), Channels, 16, signal, signalFrames);
    QVERIFY2(take.error.isEmpty(), qPrintable(take.error));
    const double last = double(take.firstFrame + take.frames) / Rate;
    QVERIFY2(std::abs(last - stoppedAt) < 0.3,
             qPrintable(QStringLiteral("take ends at %1 s of the signal, stopped at %2 s")
                            .arg(last)
                            .arg(stoppedAt)));
    QCOMPARE(rig.log.count(), 0);
}

// A disk that falls so far behind that the writer's buffer fills ends the take with a clear
// message; the file is finalised and holds every sample up to then.
void TestAudioRecorder::diskThatFallsBehindEndsTheTakeCleanly()
{
    constexpr int Channels = 2;
    const qint64 signalFrames = 4 * Rate;
    configure(QStringLiteral("LtcIn"), Channels);
    Rig rig(m_settings.get());
    QVERIFY(rig.listen());
    rig.recorder->setWriterBufferSecondsForTest(0.5);
    rig.recorder->setWriterDelayForTest(2000);
    const QString path = m_dir->filePath(QStringLiteral("behind.wav"));
    auto feeder = play("VESK_LTC_FIFO", render(identifiable, Channels, signalFrames), Channels);
    QVERIFY(QTest::qWaitFor([&] { return feeder->opened(); }, 2000));
    QTest::qWait(300);
    QVERIFY(rig.recorder->startRecording(TCValue(), "Stage", path));
    QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(), 1, 3000);
    QVERIFY2(texts(rig.log).first().startsWith(
                 QStringLiteral("Audio recording stopped: the disk did not keep up with 0.5 seconds")),
             qPrintable(texts(rig.log).first()));
    rig.recorder->stopRecording(); // waits for the file to be finalised; says nothing more
    feeder->stop();
    QCOMPARE(rig.log.count(), 1);

    const QString error = finalisedError(path, Channels, 16, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const TakeContents take =
        matchTake(dataOf(path, false), Channels, 16, identifiable, signalFrames);
    QVERIFY2(take.error.isEmpty(), qPrintable(take.error));
    // The buffer's half second, less the block that did not fit.
    QVERIFY2(take.frames > Rate * 4 / 10 && take.frames <= Rate / 2, qPrintable(QString::number(take.frames)));
}

QTEST_GUILESS_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
