// The cue strip offscreen: the cue sequence against a fake clock with the cue timer ticked by
// hand and the sounds recorded instead of played, the recording-start rules, the play button
// and its icon, the stored settings, the browse dialog, the cue file lookup and the strip's
// painted background. Real playback is tested in tst_audioplayer_sound.
#include "audioplayer.h"
#include "settingskeys.h"
#include "button.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Sound = AudioPlayer::Sound;

namespace {

constexpr int kStart = AudioPlayer::EventStart;
constexpr int kOne = AudioPlayer::EventOneSecond;
constexpr int kTwo = AudioPlayer::EventTwoSeconds;
constexpr int kThree = AudioPlayer::EventThreeSeconds;
constexpr int kEnd = AudioPlayer::EventEnd;

QString soundName(Sound sound)
{
    switch (sound) {
    case Sound::Play:
        return QStringLiteral("play");
    case Sound::BloopA:
        return QStringLiteral("A");
    case Sound::BloopB:
        return QStringLiteral("B");
    }
    return QString();
}

QString bloopFile(const char *name)
{
    return QStringLiteral(VESK_APP_DIR "/") + QLatin1String(name);
}

QImage iconImage(const QPushButton *button)
{
    const int size = AudioPlayer::kIconSize;
    return button->icon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceImage(const char *name)
{
    return QImage(QStringLiteral(":/icons/") + QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
}

// A strip on a fake clock whose sounds, audioStart() signals and countdown texts are written to
// one log as "what@milliseconds"; the cue timer never fires by itself.
struct Strip
{
    Strip()
    {
        player.setClock([this] { return nowMs; });
        player.setSoundStarter([this](Sound sound) { log << QStringLiteral("%1@%2").arg(soundName(sound)).arg(nowMs); });
        QObject::connect(&player, &AudioPlayer::audioStart, &player,
                         [this] { log << QStringLiteral("audioStart@%1").arg(nowMs); });
        cueTimer()->setInterval(24 * 3600 * 1000);
    }

    QTimer *cueTimer() const { return player.findChild<QTimer *>(QStringLiteral("cueTimer")); }
    QLabel *countdown() const { return player.findChild<QLabel *>(QStringLiteral("labelCountdown")); }
    QPushButton *playButton() const { return player.findChild<QPushButton *>(QStringLiteral("pushButtonPlay")); }
    SliderButton *autoSwitch() const { return player.findChild<SliderButton *>(QStringLiteral("sliderButtonAuto")); }
    bool showsStopIcon() const { return iconImage(playButton()) == resourceImage("stop-button.png"); }
    bool showsPlayIcon() const { return iconImage(playButton()) == resourceImage("play-button.png"); }

    // One second later the cue timer fires, if it runs.
    void tick()
    {
        nowMs += 1000;
        if (!cueTimer()->isActive())
            return;
        player.onBloop();
        if (!countdown()->text().isEmpty())
            log << QStringLiteral("count %1@%2").arg(countdown()->text()).arg(nowMs);
    }

    // Ticks until the sequence ends (at most ten seconds).
    void runSequence()
    {
        for (int i = 0; i < 10 && cueTimer()->isActive(); ++i)
            tick();
    }

    // Bloops with real files, so that they count as loaded for the end of a recording.
    void loadBloops(int eventsA, int eventsB)
    {
        player.setBloopA(eventsA, bloopFile("bloop.wav"));
        player.setBloopB(eventsB, bloopFile("bloop2.wav"));
        QTRY_VERIFY(player.bloopA()->isLoaded() && player.bloopB()->isLoaded());
    }

    AudioPlayer player;
    qint64 nowMs = 100000;
    QStringList log;
};

} // namespace

class TestAudioPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cueSequence_data();
    void cueSequence();
    void cueTimerDrivesTheSequence();
    void recordingStartFollowsTheWaitOption_data();
    void recordingStartFollowsTheWaitOption();
    void autoPlayOffArmsOnlyTheEndBloops();
    void playButtonStopsAndRestarts();
    void settingsAndPlayFile();
    void browse_data();
    void browse();
    void resolveBloopWav_data();
    void resolveBloopWav();
    void newOutputKeepsTheSounds();
    void stripPaintsItsGradient();
};

void TestAudioPlayer::cueSequence_data()
{
    QTest::addColumn<int>("eventsA");
    QTest::addColumn<int>("eventsB");
    QTest::addColumn<float>("delay");
    QTest::addColumn<QStringList>("expected");

    // Times are relative to the start at 100000 ms.
    QTest::newRow("defaults: A at start, B at 1, 2, 3 s, delay 1 s")
        << (kStart | kEnd) << (kOne | kTwo | kThree) << 1.0f
        << QStringList{"A@100000", "B@101000", "B@102000", "B@103000", "audioStart@104000", "play@104000"};
    QTest::newRow("delay 0 without timed events plays at once")
        << kStart << 0 << 0.0f << QStringList{"A@100000", "audioStart@100000", "play@100000"};
    QTest::newRow("delay 2.5 s counts down 1, 0, then tick 1")
        << 0 << kOne << 2.5f
        << QStringList{"count 1@101000", "count 0@102000", "B@103000", "audioStart@104000", "play@104000"};
    QTest::newRow("delay without bloops")
        << 0 << 0 << 2.0f << QStringList{"count 1@101000", "audioStart@102000", "play@102000"};
    QTest::newRow("a gap ends the sequence: only 3 s chosen")
        << 0 << kThree << 0.0f << QStringList{"audioStart@101000", "play@101000"};
    QTest::newRow("a gap ends the sequence: 1 s and 3 s chosen")
        << kOne << kThree << 0.0f << QStringList{"A@101000", "audioStart@102000", "play@102000"};
    QTest::newRow("A and B on different ticks")
        << (kStart | kTwo) << (kStart | kOne) << 0.0f
        << QStringList{"A@100000", "B@100000", "B@101000", "A@102000", "audioStart@103000", "play@103000"};
    QTest::newRow("end events do not play at the start")
        << kEnd << kEnd << 0.0f << QStringList{"audioStart@100000", "play@100000"};
}

void TestAudioPlayer::cueSequence()
{
    QFETCH(int, eventsA);
    QFETCH(int, eventsB);
    QFETCH(float, delay);
    QFETCH(QStringList, expected);

    Strip strip;
    strip.player.setBloopA(eventsA, QString());
    strip.player.setBloopB(eventsB, QString());
    strip.player.setDelay(delay);
    strip.player.play();
    strip.runSequence();
    QCOMPARE(strip.log, expected);
    QVERIFY(!strip.cueTimer()->isActive());
    QVERIFY(strip.countdown()->text().isEmpty());

    // Nothing more happens after the play sound started.
    strip.tick();
    QCOMPARE(strip.log, expected);
}

// The real timer (shortened) reaches onBloop() and keeps ticking once a second.
void TestAudioPlayer::cueTimerDrivesTheSequence()
{
    {
        const AudioPlayer fresh;
        const QTimer *timer = fresh.findChild<QTimer *>(QStringLiteral("cueTimer"));
        QCOMPARE(timer->interval(), AudioPlayer::kCueIntervalMs);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(!timer->isSingleShot());
    }
    Strip strip;
    QTimer *timer = strip.cueTimer();
    timer->setInterval(5);

    strip.player.setBloopB(kOne | kTwo | kThree, QString());
    QSignalSpy audioStart(&strip.player, &AudioPlayer::audioStart);
    strip.player.play();
    QTRY_COMPARE(audioStart.size(), 1);
    QStringList sounds = strip.log;
    for (QString &entry : sounds)
        entry = entry.section(QLatin1Char('@'), 0, 0);
    QCOMPARE(sounds, (QStringList{"B", "B", "B", "audioStart", "play"}));
    QVERIFY(!timer->isActive());
}

void TestAudioPlayer::recordingStartFollowsTheWaitOption_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("allRecording");
    QTest::addColumn<bool>("starts");

    QTest::newRow("waiting: the record start is ignored") << true << false << false;
    QTest::newRow("waiting: every device recording starts") << true << true << true;
    QTest::newRow("not waiting: the record start starts") << false << false << true;
    QTest::newRow("not waiting: every device recording is ignored") << false << true << false;
}

void TestAudioPlayer::recordingStartFollowsTheWaitOption()
{
    QFETCH(bool, wait);
    QFETCH(bool, allRecording);
    QFETCH(bool, starts);

    Strip strip;
    strip.loadBloops(kStart | kEnd, kOne);
    strip.player.setDelay(1.0f);
    strip.player.setWaitForAllRecording(wait);
    strip.autoSwitch()->setChecked(true);

    strip.player.recordingHasStarted(allRecording);
    QCOMPARE(strip.cueTimer()->isActive(), starts);
    QCOMPARE(strip.showsStopIcon(), starts);
    QCOMPARE(strip.log, starts ? QStringList{"A@100000"} : QStringList{});

    // Only a recording the strip saw start plays the end bloop; the sequence ends with it.
    strip.log.clear();
    strip.nowMs += 500;
    strip.player.onStop();
    QVERIFY(!strip.cueTimer()->isActive());
    QVERIFY(strip.showsPlayIcon());
    QCOMPARE(strip.log, starts ? QStringList{"A@100500"} : QStringList{});

    // A second stop without a new start plays nothing.
    strip.log.clear();
    strip.player.onStop();
    QVERIFY(strip.log.isEmpty());
}

void TestAudioPlayer::autoPlayOffArmsOnlyTheEndBloops()
{
    Strip strip;
    strip.loadBloops(kStart, kOne | kEnd);
    strip.player.setWaitForAllRecording(false);
    QVERIFY(!strip.player.isAutoPlay());

    // A sequence the operator started by hand is stopped by the recording start.
    strip.player.play();
    QVERIFY(strip.cueTimer()->isActive());
    strip.log.clear();
    strip.player.recordingHasStarted(false);
    QVERIFY(!strip.cueTimer()->isActive());
    QVERIFY(strip.showsPlayIcon());
    strip.tick();
    QVERIFY(strip.log.isEmpty());

    strip.player.onStop();
    QCOMPARE(strip.log, QStringList{"B@101000"});
}

void TestAudioPlayer::playButtonStopsAndRestarts()
{
    Strip strip;
    strip.player.setBloopA(kStart, QString());
    strip.player.setBloopB(kOne | kTwo, QString());
    strip.player.setDelay(2.0f);
    QVERIFY(strip.showsPlayIcon());

    strip.playButton()->click();
    QVERIFY(strip.cueTimer()->isActive());
    QVERIFY(strip.showsStopIcon());
    strip.tick();
    QCOMPARE(strip.countdown()->text(), QStringLiteral("1"));

    const qint64 stopIcon = strip.playButton()->icon().cacheKey();

    // Pressed during the countdown: the sequence and its countdown stop.
    strip.playButton()->click();
    QVERIFY(!strip.cueTimer()->isActive());
    QVERIFY(strip.showsPlayIcon());
    QVERIFY(strip.countdown()->text().isEmpty());
    const qint64 playIcon = strip.playButton()->icon().cacheKey();

    // Pressed again: from the beginning, start bloop and countdown included.
    strip.log.clear();
    strip.playButton()->click();
    // The two icons are made once: one made anew at every press leaves new pictures in the
    // application's pixmap cache each time, all day long.
    QCOMPARE(strip.playButton()->icon().cacheKey(), stopIcon);
    strip.runSequence();
    QCOMPARE(strip.log, (QStringList{"A@101000", "count 1@102000", "B@103000", "B@104000", "audioStart@105000",
                                     "play@105000"}));
    QCOMPARE(strip.playButton()->icon().cacheKey(), playIcon);

    // stop() with nothing running changes nothing.
    strip.log.clear();
    strip.player.stop();
    QVERIFY(strip.log.isEmpty());
    QVERIFY(!strip.cueTimer()->isActive());

    // play() while a sequence runs starts it over: clock, countdown and ticks.
    strip.player.play();
    strip.tick();
    strip.tick();
    strip.log.clear();
    strip.player.play();
    strip.runSequence();
    QCOMPARE(strip.log, (QStringList{"A@107000", "count 1@108000", "B@109000", "B@110000", "audioStart@111000",
                                     "play@111000"}));
}

void TestAudioPlayer::settingsAndPlayFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cue = dir.filePath(QStringLiteral("cue.wav"));
    QVERIFY(QFile::copy(bloopFile("bloop.wav"), cue));

    QSettings settings;
    settings.clear();
    settings.setValue(SettingsKeys::PlayWavPath.name, cue);
    settings.setValue(SettingsKeys::PlayWavAuto.name, true);

    Strip strip;
    auto *edit = strip.player.findChild<QLineEdit *>(QStringLiteral("lineEditPlayWav"));
    strip.player.setSettings(&settings);
    QCOMPARE(strip.player.playWav(), cue);
    QCOMPARE(edit->text(), QStringLiteral("cue.wav"));
    QVERIFY(!edit->isEnabled());
    QCOMPARE(strip.player.playSound()->source(), QUrl::fromLocalFile(cue));
    QCOMPARE(settings.value(SettingsKeys::WavBrowsePath.name).toString(), QDir(dir.path()).absolutePath());
    QVERIFY(strip.player.isAutoPlay());

    // Every toggle of the switch is stored.
    strip.autoSwitch()->click();
    QCOMPARE(settings.value(SettingsKeys::PlayWavAuto.name).toBool(), false);
    strip.autoSwitch()->click();
    QCOMPARE(settings.value(SettingsKeys::PlayWavAuto.name).toBool(), true);

    // An empty path leaves no play sound and keeps the browse folder.
    strip.player.setPlayWav(QString());
    QVERIFY(edit->text().isEmpty());
    QVERIFY(strip.player.playSound()->source().isEmpty());
    QCOMPARE(settings.value(SettingsKeys::WavBrowsePath.name).toString(), QDir(dir.path()).absolutePath());
}

void TestAudioPlayer::browse_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a file chosen") << false;
    QTest::newRow("cancelled") << true;
}

void TestAudioPlayer::browse()
{
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.wav"));
    const QString chosen = dir.filePath(QStringLiteral("sub/chosen.wav"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(QFile::copy(bloopFile("bloop.wav"), first));
    QVERIFY(QFile::copy(bloopFile("bloop2.wav"), chosen));

    QSettings settings;
    settings.clear();
    settings.setValue(SettingsKeys::PlayWavPath.name, first);
    Strip strip;
    strip.player.setSettings(&settings);

    QStringList asked;
    QWidget *dialogParent = nullptr;
    strip.player.setFileChooser([&](QWidget *parent, const QString &title, const QString &folder,
                                    const QString &filter) {
        dialogParent = parent;
        asked << title << folder << filter;
        return cancel ? QString() : chosen;
    });
    strip.player.findChild<QPushButton *>(QStringLiteral("pushButtonBrowse"))->click();

    QCOMPARE(dialogParent, &strip.player);
    QCOMPARE(asked, (QStringList{"Wav file", QDir(dir.path()).absolutePath(), "*.wav"}));
    const QString expected = cancel ? QString() : chosen;
    QCOMPARE(settings.value(SettingsKeys::PlayWavPath.name).toString(), expected);
    QCOMPARE(strip.player.playWav(), expected);
    QCOMPARE(strip.player.playSound()->source(), cancel ? QUrl() : QUrl::fromLocalFile(chosen));
    QCOMPARE(strip.player.findChild<QLineEdit *>(QStringLiteral("lineEditPlayWav"))->text(),
             cancel ? QString() : QStringLiteral("chosen.wav"));
}

void TestAudioPlayer::resolveBloopWav_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // "<dir>" stands for a working folder, "<program>" for the program's folder.

    QTest::newRow("a file at the path as given") << "<dir>/mine.wav" << "<dir>/mine.wav";
    QTest::newRow("a bare name next to the program") << "bloop.wav" << "<program>/bloop.wav";
    QTest::newRow("a name found nowhere") << "missing.wav" << "";
    QTest::newRow("a missing absolute path") << "<dir>/missing.wav" << "";
    QTest::newRow("a folder is no file") << "<dir>" << "";
    QTest::newRow("empty") << "" << "";
}

void TestAudioPlayer::resolveBloopWav()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QTemporaryDir program;
    QVERIFY(dir.isValid() && program.isValid());
    QVERIFY(QFile::copy(bloopFile("bloop.wav"), dir.filePath(QStringLiteral("mine.wav"))));
    QVERIFY(QFile::copy(bloopFile("bloop.wav"), program.filePath(QStringLiteral("bloop.wav"))));
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("<dir>"), dir.path()).replace(QStringLiteral("<program>"), program.path());
    };
    QCOMPARE(AudioPlayer::resolveBloopWav(fill(path), program.path()), fill(expected));
}

// A new output gets three new sounds with the files of the old ones.
void TestAudioPlayer::newOutputKeepsTheSounds()
{
    Strip strip;
    strip.player.setBloopA(kStart, bloopFile("bloop.wav"));
    strip.player.setBloopB(kOne, bloopFile("bloop2.wav"));
    strip.player.setPlayWav(bloopFile("bloop.wav"));
    const QPointer<QSoundEffect> oldPlay = strip.player.playSound();
    const QPointer<QSoundEffect> oldA = strip.player.bloopA();

    strip.player.setAudioDevice(AudioPlayer::outputDevice(QString()));
    QVERIFY(strip.player.playSound() != oldPlay.data());
    QVERIFY(strip.player.bloopA() != oldA.data());
    QCOMPARE(strip.player.playSound()->source(), QUrl::fromLocalFile(bloopFile("bloop.wav")));
    QCOMPARE(strip.player.bloopA()->source(), QUrl::fromLocalFile(bloopFile("bloop.wav")));
    QCOMPARE(strip.player.bloopB()->source(), QUrl::fromLocalFile(bloopFile("bloop2.wav")));
    QCOMPARE(strip.player.bloopA()->loopCount(), 1);
    QTRY_VERIFY(oldPlay.isNull() && oldA.isNull());

    // The sequence carries on with the new sounds.
    strip.player.play();
    strip.tick();
    QCOMPARE(strip.log, (QStringList{"A@100000", "B@101000"}));
}

// The strip draws its style sheet's dark gradient behind its widgets, as a child of a light
// panel too (a top-level window would get its background from the window system anyway).
void TestAudioPlayer::stripPaintsItsGradient()
{
    QWidget panel;
    panel.setStyleSheet(QStringLiteral("QWidget#panel { background: white; }"));
    panel.setObjectName(QStringLiteral("panel"));
    panel.resize(400, 40);
    auto *player = new AudioPlayer(&panel);
    player->resize(400, 40);
    const QImage image = panel.grab().toImage();
    // In the left margin, where no child widget covers the strip.
    const QColor top = image.pixelColor(1, 0);
    const QColor middle = image.pixelColor(1, image.height() / 2);
    const QColor bottom = image.pixelColor(1, image.height() - 1);
    QVERIFY2(qAbs(top.red() - 0x40) <= 3 && top.red() == top.green() && top.green() == top.blue(),
             qPrintable(top.name()));
    QVERIFY2(bottom.red() <= 0x08 && bottom.red() == bottom.blue(), qPrintable(bottom.name()));
    QVERIFY2(middle.red() < top.red() && middle.red() > bottom.red(), qPrintable(middle.name()));
}

QTEST_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
