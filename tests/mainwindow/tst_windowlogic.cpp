// The main window's pure decisions: the computer-clock frame, the running record time, the
// device-state merge, the status line and the keyboard table.
#include "windowlogic.h"

#include <QTest>
#include <QTime>

using namespace WindowLogic;

class WindowLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pcClockFrameTruncatesAndNeverReachesThirty_data();
    void pcClockFrameTruncatesAndNeverReachesThirty();
    void pcClockKeepsTheTimeOfDay();
    void recordTimeWrapsAfterADay_data();
    void recordTimeWrapsAfterADay();
    void deviceStateMerge_data();
    void deviceStateMerge();
    void statusLine_data();
    void statusLine();
    void keyboardTable_data();
    void keyboardTable();
    void apiSettingsCarryTheShotListFields();
};

void WindowLogicTest::pcClockFrameTruncatesAndNeverReachesThirty_data()
{
    QTest::addColumn<int>("msec");
    QTest::addColumn<int>("frame");
    QTest::newRow("0 ms") << 0 << 0;
    QTest::newRow("33 ms is still frame 0") << 33 << 0;
    QTest::newRow("34 ms is frame 1") << 34 << 1;
    // 33.33334 is a little more than a thirtieth: an exact multiple lands just below.
    QTest::newRow("500 ms is frame 14") << 500 << 14;
    // With the divisor 33.33334: 966 / 33.33334 ≈ 28.98 gives 28, 967 gives ≈ 29.01 and so 29, and
    // 999 gives ≈ 29.97, still 29.
    QTest::newRow("966 ms is frame 28") << 966 << 28;
    QTest::newRow("967 ms is frame 29") << 967 << 29;
    QTest::newRow("999 ms is frame 29, never 30") << 999 << 29;
}

void WindowLogicTest::pcClockFrameTruncatesAndNeverReachesThirty()
{
    QFETCH(int, msec);
    QFETCH(int, frame);
    // Hours, minutes and seconds stay fixed; only the frame count is compared.
    const TCValue timecode = pcClockTimecode(QTime(10, 20, 30, msec));
    QCOMPARE(timecode.frames, frame);
}

void WindowLogicTest::pcClockKeepsTheTimeOfDay()
{
    const TCValue timecode = pcClockTimecode(QTime(23, 59, 59, 999));
    // The last millisecond of a day keeps 23:59:59 with frame 29 at rate 30, non-drop, and prints
    // as four colon-separated fields.
    QCOMPARE(timecode, TCValue(23, 59, 59, 29, 30.0f, false));
    QVERIFY(timecode.valid);
    QCOMPARE(timecode.str(), QStringLiteral("23:59:59:29"));
}

void WindowLogicTest::recordTimeWrapsAfterADay_data()
{
    // Whole seconds are truncated, the time wraps every 86 400 000 ms, and a negative elapsed time
    // reads as zero.
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64(0) << "00:00:00";
    QTest::newRow("999 ms is still 0 s") << qint64(999) << "00:00:00";
    QTest::newRow("one minute less 1 ms") << qint64(59'999) << "00:00:59";
    QTest::newRow("one minute") << qint64(60'000) << "00:01:00";
    QTest::newRow("one hour") << qint64(3'600'000) << "01:00:00";
    QTest::newRow("a day less a second") << qint64(86'399'000) << "23:59:59";
    QTest::newRow("a day wraps to zero") << qint64(86'400'000) << "00:00:00";
    // 90 001 000 - 86 400 000 = 3 601 000 ms, which is 1 h 0 min 1 s.
    QTest::newRow("a day and an hour and a second") << qint64(90'001'000) << "01:00:01";
    QTest::newRow("a clock going back counts as zero") << qint64(-5'000) << "00:00:00";
}

void WindowLogicTest::recordTimeWrapsAfterADay()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(recordTimeText(elapsedMs), text);
}

void WindowLogicTest::deviceStateMerge_data()
{
    // Rules in order: OFFLINE from either side wins, then RECORDING from either side, else the
    // native status; the info is replaced only when the native info is non-empty.
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("native");
    QTest::addColumn<QString>("nativeInfo");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("info");
    QTest::newRow("native offline wins over recording") << "RECORDING" << "OFFLINE" << "" << "OFFLINE" << "py info";
    QTest::newRow("reported offline wins over native recording")
        << "OFFLINE" << "RECORDING" << "" << "OFFLINE" << "py info";
    QTest::newRow("either recording") << "RECORDING" << "ONLINE" << "" << "RECORDING" << "py info";
    QTest::newRow("native recording") << "ONLINE" << "RECORDING" << "" << "RECORDING" << "py info";
    QTest::newRow("otherwise the native status") << "ONLINE" << "ERROR" << "" << "ERROR" << "py info";
    QTest::newRow("native info replaces") << "ONLINE" << "ONLINE" << "native info" << "ONLINE" << "native info";
}

void WindowLogicTest::deviceStateMerge()
{
    QFETCH(QString, reported);
    QFETCH(QString, native);
    QFETCH(QString, nativeInfo);
    Device device;
    device.status = reported;
    // Preset so the rows can show that it survives an empty native info.
    device.info = QStringLiteral("py info");
    mergeDeviceState(device, native, nativeInfo);
    QTEST(device.status, "status");
    QTEST(device.info, "info");
}

void WindowLogicTest::statusLine_data()
{
    // The status line shows the rate as a whole number: 29.97 appears as 29.
    const TCValue tc25(10, 0, 0, 0, 25.0f, false);
    const TCValue tc2997(10, 0, 0, 0, 29.97f, true);
    QTest::addColumn<bool>("aShown");
    QTest::addColumn<TCValue>("a");
    QTest::addColumn<QString>("healthA");
    QTest::addColumn<bool>("bShown");
    QTest::addColumn<TCValue>("b");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("text");
    // Parts are joined by two spaces; a hidden source or an invalid TCValue is left out, a health
    // text takes the place of its source's rate, and a hidden source drops its health too.
    QTest::newRow("both and a directory") << true << tc25 << "" << true << tc2997 << "/data"
                                          << "TC-A: 25  TC-B: 29  /data";
    QTest::newRow("hidden A") << false << tc25 << "" << true << tc25 << "" << "TC-B: 25";
    QTest::newRow("empty B") << true << tc25 << "" << true << TCValue() << "" << "TC-A: 25";
    QTest::newRow("nothing") << false << tc25 << "" << false << tc25 << "" << "";
    QTest::newRow("directory only") << true << TCValue() << "" << false << TCValue() << "/data" << "/data";
    QTest::newRow("a decoded source says its health") << true << TCValue() << "TC-A: not locked" << true << tc25
                                                      << "" << "TC-A: not locked  TC-B: 25";
    QTest::newRow("hidden, its health too") << false << tc25 << "TC-A: LOST" << false << tc25 << "" << "";
}

void WindowLogicTest::statusLine()
{
    QFETCH(bool, aShown);
    QFETCH(TCValue, a);
    QFETCH(QString, healthA);
    QFETCH(bool, bShown);
    QFETCH(TCValue, b);
    QFETCH(QString, directory);
    // The argument after b is an empty string in every row.
    QTEST(statusText(aShown, a, healthA, bShown, b, QString(), directory), "text");
}

void WindowLogicTest::keyboardTable_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("digit");
    QTest::addColumn<bool>("consumed");
    const int ctrl = Qt::ControlModifier;
    // Control is required; Shift alongside it is ignored; Space records, brackets mark in and out,
    // and a single digit marks that take.
    QTest::newRow("Ctrl+Space records") << int(Qt::Key_Space) << ctrl << " " << int(KeyDecision::Record) << 0 << true;
    QTest::newRow("Space alone is nothing") << int(Qt::Key_Space) << 0 << " " << int(KeyDecision::None) << 0 << false;
    QTest::newRow("Ctrl+[ marks in") << int(Qt::Key_BracketLeft) << ctrl << "[" << int(KeyDecision::MarkIn) << 0 << true;
    QTest::newRow("Ctrl+] marks out") << int(Qt::Key_BracketRight) << ctrl << "]" << int(KeyDecision::MarkOut) << 0
                                      << true;
    QTest::newRow("Ctrl+0 marks take 0") << int(Qt::Key_0) << ctrl << "0" << int(KeyDecision::MarkTake) << 0 << true;
    QTest::newRow("Ctrl+9 marks take 9") << int(Qt::Key_9) << ctrl << "9" << int(KeyDecision::MarkTake) << 9 << true;
    // Text of two characters is no digit, even with a digit key.
    QTest::newRow("two characters are no digit") << int(Qt::Key_1) << ctrl << "12" << int(KeyDecision::None) << 0
                                                 << false;
    QTest::newRow("a digit without Control") << int(Qt::Key_3) << 0 << "3" << int(KeyDecision::None) << 0 << false;
    // Period and comma step shots but are not consumed, so the key still passes on.
    QTest::newRow("Ctrl+. steps on and passes") << int(Qt::Key_Period) << ctrl << "." << int(KeyDecision::NextShot)
                                                << 0 << false;
    QTest::newRow("Ctrl+, steps back and passes") << int(Qt::Key_Comma) << ctrl << ","
                                                  << int(KeyDecision::PreviousShot) << 0 << false;
    QTest::newRow("Ctrl+Shift+Space still records") << int(Qt::Key_Space) << int(ctrl | Qt::ShiftModifier) << " "
                                                    << int(KeyDecision::Record) << 0 << true;
    // Ctrl+A arrives as a control character, which matches no rule.
    QTest::newRow("Ctrl+A is nothing") << int(Qt::Key_A) << ctrl << "\x01" << int(KeyDecision::None) << 0 << false;
}

void WindowLogicTest::keyboardTable()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    const KeyDecision decision = decideKey(key, Qt::KeyboardModifiers(modifiers), text);
    QTEST(int(decision.action), "action");
    QTEST(decision.digit, "digit");
    QTEST(decision.consumed, "consumed");
}

void WindowLogicTest::apiSettingsCarryTheShotListFields()
{
    WindowConfig config;
    config.shotListFields = QStringLiteral("Actor,Prop");
    config.publish.dataDirectory = QStringLiteral("/data");
    config.publish.ftrackKey = QStringLiteral("k");
    const QMap<QString, QString> map = apiSettings(config);
    QCOMPARE(map.value(QStringLiteral("ShotListFields")), QStringLiteral("Actor,Prop"));
    QCOMPARE(map.value(QStringLiteral("DataDirectory")), QStringLiteral("/data"));
    QCOMPARE(map.value(QStringLiteral("FTrackKey")), QStringLiteral("k"));
    // QMap keys sort case-sensitively, so "FTrackKey" comes before "FTrackUrl" and
    // "ShotListFields" before "ShotgunKey" because 'L' sorts before 'g'; the map holds exactly
    // these eight keys.
    QCOMPARE(map.keys(), QStringList({"DataDirectory", "FTrackKey", "FTrackUrl", "FTrackUser", "ShotListFields",
                                      "ShotgunKey", "ShotgunScript", "ShotgunUrl"}));
}

QTEST_APPLESS_MAIN(WindowLogicTest)
#include "tst_windowlogic.moc"
