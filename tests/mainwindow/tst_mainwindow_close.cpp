// Closing the window while a take records, audio is being written for it, timecode A comes from
// LTC on the test server's input and a plug-in's thread keeps printing: the audio file is left
// finished, the audio thread has ended, and the interpreter goes without a crash. A separate
// program: it ends the interpreter.
#include "../audio/ltctestsignal.h"
#include "../scripting/pythontestenv.h"
#include "windowharness.h"

#include "audioRecordPanel.h"
#include "taketable.h"
#include "taketableform.h"

#include <QTest>
#include <QThread>

namespace {

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Empty when the file is a finished RIFF/WAVE file whose data chunk holds whole frames and
// ends the file; else what is wrong. The number of data bytes goes to `dataBytes`.
QString finishedError(const QString &path, int frameBytes, quint32 &dataBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1").arg(path);
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("not RIFF/WAVE");
    if (le32(bytes, 4) != quint32(bytes.size() - 8))
        return QStringLiteral("RIFF size %1 for %2 bytes").arg(le32(bytes, 4)).arg(bytes.size());
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 size = le32(bytes, at + 4);
        if (bytes.mid(at, 4) == "data") {
            dataBytes = size;
            if (at + 8 + qsizetype(size) + qsizetype(size % 2) != bytes.size())
                return QStringLiteral("data size %1 at %2 in %3 bytes").arg(size).arg(at).arg(bytes.size());
            return size % quint32(frameBytes) ? QStringLiteral("a part frame") : QString();
        }
        at += 8 + qsizetype(size) + qsizetype(size % 2);
    }
    return QStringLiteral("no data chunk");
}

} // namespace

class MainWindowCloseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closingDuringAnAudioTakeWithAPrintingThread();
};

void MainWindowCloseTest::closingDuringAnAudioTakeWithAPrintingThread()
{
    if (!qEnvironmentVariableIsSet("VESK_LTC_FIFO"))
        QSKIP("run through ctest: cmake/run-isolated.sh starts the PulseAudio server");
    PythonTestEnvironment env;
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), env.path() + QStringLiteral("/python/vesk")));
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));

    auto harness = std::make_unique<WindowHarness>(
        dir.filePath(QStringLiteral("settings.ini")),
        [&data](QSettings &settings) {
            WindowHarness::useLtcInput(settings, ltctest::SampleRate);
            settings.setValue(QStringLiteral("DataDir"), data);
        },
        env.path());
    harness->host()->setThreadGracePeriodMs(300);
    MainWindow *window = harness->window();
    TakeTable *table = window->takeTable();
    table->setQuestion([](QMessageBox::Icon, const QString &, const QString &, QMessageBox::StandardButtons,
                          QMessageBox::StandardButton) { return QMessageBox::Yes; });
    QString output;
    // Text printed on the plug-in's thread arrives queued: to an object that goes with `output`.
    QObject receiver;
    connect(harness->api(), &VeskPython::doWrite, &receiver, [&output](const QString &text) { output += text; });

    // Ten seconds of LTC at 25 fps on both channels of the input.
    const ltctest::Ltc ltc = ltctest::makeLtc(25.0, 10, 0, 0, 0, 250);
    ltctest::FifoFeeder feeder(qEnvironmentVariable("VESK_LTC_FIFO"), ltctest::interleave({&ltc.samples, &ltc.samples}),
                               ltctest::SampleRate * 2 * 2);
    feeder.start();
    // Timecode A decoded from the input and published by the clock tick (its rate may take the
    // finder several seconds more).
    QTRY_VERIFY_WITH_TIMEOUT(window->timecodeA().valid, 8000);
    QCOMPARE(window->timecodeA().hours, 10);
    QTRY_COMPARE(table->form()->timecodeLineEditA->text().left(3), QStringLiteral("10:"));

    // A plug-in thread that never stops printing (not a daemon).
    harness->host()->RunCommand(QStringLiteral("import threading, time\n"
                                               "def _chatter():\n"
                                               "    n = 0\n"
                                               "    while True:\n"
                                               "        print('chatter', n)\n"
                                               "        n += 1\n"
                                               "        time.sleep(0.001)\n"
                                               "threading.Thread(target=_chatter, name='chatter').start()\n"));
    QTRY_VERIFY(output.contains(QLatin1String("chatter 10")));

    table->recordButtonPressed();
    QVERIFY(table->isRecording());
    harness->host()->RunCommand(QStringLiteral("from VeskApp import cmd\ncmd.startAudioRecording('mic', 'take_audio')"));
    const QString path = data + QStringLiteral("/mic/take_audio.wav");
    QVERIFY(table->form()->audioPanel->isRecording());
    QTRY_VERIFY(output.contains(QLatin1String("vesk.audio_recording_started()")));
    QVERIFY(QFileInfo::exists(path));
    QTest::qWait(500);

    QThread *audio = window->audioThread();
    window->close();
    QVERIFY(audio->isFinished());
    QVERIFY(output.contains(QLatin1String("vesk.teardown()")));
    quint32 dataBytes = 0;
    const QString error = finishedError(path, 2 * 2, dataBytes);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(dataBytes >= quint32(ltctest::SampleRate * 4 / 4), qPrintable(QString::number(dataBytes)));

    // The interpreter goes with the thread still printing.
    harness.reset();
    feeder.stop();
}

QTEST_MAIN(MainWindowCloseTest)
#include "tst_mainwindow_close.moc"
