// LTC switched on while the window is open (the test server's input): the window knows the
// frame rate, and the take panel shows timecode with it, within four seconds of the first
// sample, as the decoder alone does; when the signal is lost the panel stops showing the last
// frame as valid; and the rate is found as fast when the signal comes back.
#include "../audio/ltctestsignal.h"
#include "../scripting/pythontestenv.h"
#include "windowharness.h"

#include "audioRecorder.h"
#include "taketable.h"

#include <QTest>

namespace {

constexpr double kRateBoundS = 4.0;

} // namespace

class MainWindowLtcTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rateKnownSoonAfterLtcStarts();
};

void MainWindowLtcTest::rateKnownSoonAfterLtcStarts()
{
    if (!qEnvironmentVariableIsSet("VESK_LTC_FIFO"))
        QSKIP("run through ctest: cmake/run-isolated.sh starts the PulseAudio server");
    PythonTestEnvironment env;
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), env.path() + QStringLiteral("/python/vesk")));
    QTemporaryDir dir;
    WindowHarness harness(
        dir.filePath(QStringLiteral("settings.ini")),
        [](QSettings &settings) { WindowHarness::useLtcInput(settings, ltctest::SampleRate); },
        env.path());
    MainWindow *window = harness.window();
    window->show();
    AudioRecorder *recorder = window->audioRecorder();
    TakeTable *table = window->takeTable();
    // The window open a while before the generator is switched on, as on a stage: capture has
    // started and found no signal.
    QTest::qWait(3000);
    QCOMPARE(recorder->frameRateA(), 0);

    const ltctest::Ltc ltc = ltctest::makeLtc(25.0, 10, 0, 0, 0, 25 * 12);
    const QByteArray audio = ltctest::interleave({&ltc.samples, &ltc.samples});
    for (const char *round : {"first signal", "signal back after a loss"}) {
        ltctest::FifoFeeder feeder(qEnvironmentVariable("VESK_LTC_FIFO"), audio, ltctest::SampleRate * 2 * 2);
        double rateAt = -1;
        int rate = -1;
        const QMetaObject::Connection connection = connect(
            recorder, &AudioRecorder::onFrameRateChangeA, window, [&](int value) {
                if (value != 0 && rateAt < 0 && feeder.opened()) {
                    rateAt = feeder.secondsPlayed();
                    rate = value;
                }
            });
        feeder.start();
        QTRY_VERIFY_WITH_TIMEOUT(rateAt >= 0, 10000);
        disconnect(connection);
        qInfo("%s: rate after %.2f s", round, rateAt);
        QVERIFY2(rateAt < kRateBoundS, qPrintable(QStringLiteral("%1: %2 s").arg(QLatin1String(round)).arg(rateAt)));
        QCOMPARE(rate, 24);
        QCOMPARE(recorder->frameRateA(), 25);
        // What the operator sees: timecode with its rate in the take panel, at once.
        QTRY_VERIFY_WITH_TIMEOUT(table->currentTimecodeA().rate != 0, 500);
        QVERIFY2(feeder.secondsPlayed() < kRateBoundS + 0.5, qPrintable(QLatin1String(round)));
        QCOMPARE(table->currentTimecodeA().hours, 10);

        // The signal goes: the window notices, and its clock tick does not pass the last frame
        // on as valid timecode afterwards.
        feeder.stop();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->frameRateA(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(table->currentTimecodeA().rate, 0.0f, 3000);
        QTest::qWait(500);
        QCOMPARE(table->currentTimecodeA().rate, 0.0f);
        QCOMPARE(window->timecodeA().rate, 0.0f);
    }
}

QTEST_MAIN(MainWindowLtcTest)
#include "tst_mainwindow_ltc.moc"
