// The cue sounds really playing, on the private PulseAudio server of the test run: the take
// panel chooses the cue player's output by name, the player runs its sequence in real time, and
// what reaches a null sink is recorded from its monitor with parec and searched for the tones
// (bloop A 1000 Hz, bloop B 1500 Hz, the play sound 2000 Hz).
#include "audioplayer.h"
#include "pactl.h"
#include "button.h"
#include "taketable.h"
#include "taketableform.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace {

constexpr int kRate = 48000;
// 10 ms: a whole number of periods of every tone, so each is one clean bin.
constexpr int kWindow = kRate / 100;
const QList<int> kTones{1000, 1500, 2000};

// Loads a null sink; returns its module index, empty on failure.
QString loadNullSink(const QString &name, const QString &description)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                  QStringLiteral("rate=48000"), QStringLiteral("sink_properties=device.description=") + description})
        .value_or(QString());
}

bool hasOutput(const QString &description)
{
    for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
        if (device.description() == description)
            return true;
    }
    return false;
}

// A 16-bit mono WAV at 48 kHz: a tone, then silence (the sound back end cuts a clip's end).
bool writeToneWav(const QString &path, int frequency, int toneMs, int silenceMs)
{
    const int toneFrames = kRate * toneMs / 1000;
    const int frames = toneFrames + kRate * silenceMs / 1000;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(frames) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (int i = 0; i < frames; ++i) {
        const double value = i < toneFrames ? 0.5 * std::sin(2 * std::numbers::pi * frequency * i / kRate) : 0.0;
        out << qint16(std::lround(value * 32767));
    }
    return out.status() == QDataStream::Ok;
}

// Amplitude (1 = full scale) of one frequency in a window of samples (Goertzel).
double toneAmplitude(const qint16 *samples, int count, int frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0;
    double s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / count;
}

// The tones heard one after another: each run of windows dominated by one of the tones counts
// once; silence or anything else between runs separates them.
QList<int> tonesHeard(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const int count = int(pcm.size() / 2);
    QList<int> heard;
    int previous = 0;
    for (int start = 0; start + kWindow <= count; start += kWindow) {
        int tone = 0;
        double strongest = 0.1;
        for (int frequency : kTones) {
            const double amplitude = toneAmplitude(samples + start, kWindow, frequency);
            if (amplitude > strongest) {
                strongest = amplitude;
                tone = frequency;
            }
        }
        if (tone != 0 && tone != previous)
            heard << tone;
        previous = tone;
    }
    return heard;
}

// The current latency of a sink in microseconds, -1 when it is not listed.
qint64 sinkLatencyUs(const QString &sink)
{
    const QString list = pactl({QStringLiteral("list"), QStringLiteral("sinks")}).value_or(QString());
    bool inSink = false;
    for (const QString &line : list.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("Name: ")))
            inSink = text.mid(6) == sink;
        else if (inSink && text.startsWith(QLatin1String("Latency: ")))
            return text.section(QLatin1Char(' '), 1, 1).toLongLong();
    }
    return -1;
}

// Everything a sink plays, captured from its monitor for as long as the test runs. A null sink
// nobody listens to works in blocks of two seconds, and a new listener only lowers that once
// the block already under way has passed: until then sounds arrive late and out of order. So the
// recording starts once and waits for the sink to run at the listener's latency.
class MonitorRecording
{
public:
    explicit MonitorRecording(const QString &sink)
        : m_sink(sink)
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=20")});
    }

    ~MonitorRecording()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Waits (up to five seconds) for the sink to run at the recording's latency.
    bool waitUntilLive()
    {
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 250 && m_process.state() == QProcess::Running; ++i) {
            const qint64 latency = sinkLatencyUs(m_sink);
            if (latency >= 0 && latency < 100000) {
                mark();
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    // Forgets what was heard so far.
    void mark()
    {
        m_process.readAllStandardOutput();
        m_pcm.clear();
    }

    // The tones heard since the last mark.
    QList<int> tones()
    {
        m_pcm += m_process.readAllStandardOutput();
        return tonesHeard(m_pcm);
    }

private:
    QString m_sink;
    QProcess m_process;
    QByteArray m_pcm;
};

QString appFile(const char *name)
{
    return QStringLiteral(VESK_APP_DIR "/") + QLatin1String(name);
}

} // namespace

class TestAudioPlayerSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sequencePlaysOnTheChosenOutput();
    void missingOutputPlaysOnTheDefault_data();
    void missingOutputPlaysOnTheDefault();

private:
    QTemporaryDir m_dir;
    QString m_playWav;
    std::unique_ptr<MonitorRecording> m_default;
    std::unique_ptr<MonitorRecording> m_second;
};

void TestAudioPlayerSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_playWav = m_dir.filePath(QStringLiteral("play.wav"));
    QVERIFY(writeToneWav(m_playWav, 2000, 150, 250));
    QVERIFY(!loadNullSink(QStringLiteral("nullout2"), QStringLiteral("NullOut2")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasOutput(QStringLiteral("NullOut2")), 10000);
    QCOMPARE(QMediaDevices::defaultAudioOutput().description(), QStringLiteral("NullOut"));
    m_default = std::make_unique<MonitorRecording>(QStringLiteral("nullout"));
    m_second = std::make_unique<MonitorRecording>(QStringLiteral("nullout2"));
    QVERIFY(m_default->waitUntilLive());
    QVERIFY(m_second->waitUntilLive());
}

// The whole sequence in real time on the output the panel chose: bloop A at the start, B at
// one second, the play sound at two, A again at the stop. Nothing reaches the default output.
void TestAudioPlayerSound::sequencePlaysOnTheChosenOutput()
{
    TakeTable table;
    AudioPlayer *player = table.form()->widgetAudioPlayer;
    table.setAudioOutputDevice(QStringLiteral("NullOut2"));
    QCOMPARE(player->audioDevice().description(), QStringLiteral("NullOut2"));
    table.setBloopA(AudioPlayer::EventStart | AudioPlayer::EventEnd, appFile("bloop.wav"));
    table.setBloopB(AudioPlayer::EventOneSecond, appFile("bloop2.wav"));
    table.setAudioPlayerDelay(0.0f);
    table.setAudioPlayerWait(false);
    player->setPlayWav(m_playWav);
    player->findChild<SliderButton *>(QStringLiteral("sliderButtonAuto"))->setChecked(true);
    QTRY_VERIFY(player->bloopA()->isLoaded() && player->bloopB()->isLoaded() && player->playSound()->isLoaded());

    m_default->mark();
    m_second->mark();
    QSignalSpy audioStart(player, &AudioPlayer::audioStart);
    table.apiRecord();
    QVERIFY(table.isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(audioStart.size(), 1, 5000);
    QTest::qWait(500);
    table.apiStop();

    const QList<int> expected{1000, 1500, 2000, 1000};
    QTRY_COMPARE_WITH_TIMEOUT(m_second->tones(), expected, 5000);
    QTest::qWait(300);
    QCOMPARE(m_second->tones(), expected);
    QCOMPARE(m_default->tones(), QList<int>{});
}

void TestAudioPlayerSound::missingOutputPlaysOnTheDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unplug");
    QTest::newRow("no name chosen") << QString() << false;
    QTest::newRow("the chosen output was unplugged") << QStringLiteral("NullOut3") << true;
}

void TestAudioPlayerSound::missingOutputPlaysOnTheDefault()
{
    QFETCH(QString, name);
    QFETCH(bool, unplug);

    TakeTable table;
    AudioPlayer *player = table.form()->widgetAudioPlayer;
    if (unplug) {
        const QString module = loadNullSink(QStringLiteral("nullout3"), name);
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(hasOutput(name), 10000);
        // Chosen while it was there, then gone by the time the configuration is applied again.
        table.setAudioOutputDevice(name);
        QCOMPARE(player->audioDevice().description(), name);
        QVERIFY(pactl({QStringLiteral("unload-module"), module}).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!hasOutput(name), 10000);
    }
    table.setAudioOutputDevice(name);
    QCOMPARE(player->audioDevice().description(), QStringLiteral("NullOut"));

    table.setBloopA(AudioPlayer::EventStart, appFile("bloop.wav"));
    table.setBloopB(0, appFile("bloop2.wav"));
    table.setAudioPlayerDelay(0.0f);
    QTRY_VERIFY(player->bloopA()->isLoaded());

    m_default->mark();
    m_second->mark();
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_default->tones(), QList<int>{1000}, 5000);
    QTest::qWait(300);
    QCOMPARE(m_default->tones(), QList<int>{1000});
    QCOMPARE(m_second->tones(), QList<int>{});
}

QTEST_MAIN(TestAudioPlayerSound)
#include "tst_audioplayer_sound.moc"
