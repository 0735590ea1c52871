/*
 * Implements the window-free helpers the main window calls. It builds the API settings map from a
 * gathered config, turns a time of day into 30 fps computer-clock timecode and elapsed
 * milliseconds into "hh:mm:ss". It also merges a native device's status and info into a record
 * reported by Python, assembles the status line from the two timecode sources and the data
 * directory, and maps Control key presses to window actions. Nothing here keeps state between
 * calls.
 */
#include "windowlogic.h"

#include <QTime>

namespace WindowLogic {

namespace {

// Compared exactly and case-sensitively with the status strings, so "offline" in lower case does
// not count as offline.
const QLatin1String kOffline("OFFLINE");
const QLatin1String kRecording("RECORDING");

QString twoDigits(qint64 value)
{
    // Pads with zeros to at least two digits but never cuts: 5 gives "05", 123 gives "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QMap<QString, QString> apiSettings(const WindowConfig &config)
{
    const PublishSettings &publish = config.publish;
    // The map sorts by key. Values are copied as they are, so an empty setting still appears as a
    // key with an empty value.
    return {
        {QStringLiteral("ShotgunUrl"), publish.shotgunUrl},
        {QStringLiteral("ShotgunScript"), publish.shotgunScript},
        {QStringLiteral("ShotgunKey"), publish.shotgunKey},
        {QStringLiteral("DataDirectory"), publish.dataDirectory},
        {QStringLiteral("FTrackUrl"), publish.ftrackUrl},
        {QStringLiteral("FTrackUser"), publish.ftrackUser},
        {QStringLiteral("FTrackKey"), publish.ftrackKey},
        {QStringLiteral("ShotListFields"), config.shotListFields},
    };
}

TCValue pcClockTimecode(const QTime &time)
{
    // 999 ms gives 29.97: truncated, the frame never reaches the rate.
    const int frames = int(time.msec() / 33.33334);
    // Hours, minutes and seconds pass straight through. For 12:34:56.500 the frames are 500 /
    // 33.33334 = 14.99999, truncated to 14.
    return TCValue(time.hour(), time.minute(), time.second(), frames, kPcClockRate, false);
}

QString recordTimeText(qint64 elapsedMs)
{
    // Integer division drops the part-second. For 3723999 ms it gives 3723 s, shown as "01:02:03",
    // and 90000 s (25 h) shows its hours as "01".
    const qint64 elapsed = elapsedMs > 0 ? elapsedMs / 1000 : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits((elapsed / 3600) % 24), twoDigits((elapsed / 60) % 60), twoDigits(elapsed % 60));
}

void mergeDeviceState(Device &device, const QString &nativeStatus, const QString &nativeInfo)
{
    // Offline beats recording, and the record's own status counts as much as the native one. A
    // record already marked OFFLINE stays OFFLINE whatever the native status says, and a record
    // marked RECORDING stays so unless either side is offline.
    if (nativeStatus == kOffline || device.status == kOffline)
        device.status = kOffline;
    else if (nativeStatus == kRecording || device.status == kRecording)
        device.status = kRecording;
    else
        device.status = nativeStatus;
    // An empty native info keeps the info Python reported.
    if (!nativeInfo.isEmpty())
        device.info = nativeInfo;
}

QString statusText(bool timecodeAShown, const TCValue &timecodeA, const QString &healthA, bool timecodeBShown,
                   const TCValue &timecodeB, const QString &healthB, const QString &dataDirectory)
{
    QStringList parts;
    // Adds one part for a source only if its line edit is shown. Health text wins over the rate,
    // and a source with neither adds nothing.
    const auto source = [&parts](const char *name, bool shown, const TCValue &timecode, const QString &health) {
        if (!shown)
            return;
        if (!health.isEmpty())
            parts << health;
        else if (!timecode.isEmpty())
            parts << QStringLiteral("TC-%1: %2").arg(QLatin1String(name)).arg(int(timecode.rate));
    };
    source("A", timecodeAShown, timecodeA, healthA);
    source("B", timecodeBShown, timecodeB, healthB);
    if (!dataDirectory.isEmpty())
        parts << dataDirectory;
    // For example, A shown at 25 fps, B hidden and data directory "/d" give "TC-A: 25  /d".
    return parts.join(QLatin1String("  "));
}

KeyDecision decideKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    KeyDecision decision;
    // Without Control the default decision comes back: action None, not consumed.
    if (!(modifiers & Qt::ControlModifier))
        return decision;
    // In the order of the keyboard table: the first row that matches decides.
    if (key == Qt::Key_Space) {
        decision.action = KeyDecision::Record;
        decision.consumed = true;
    } else if (key == Qt::Key_BracketLeft) {
        decision.action = KeyDecision::MarkIn;
        decision.consumed = true;
    } else if (key == Qt::Key_BracketRight) {
        decision.action = KeyDecision::MarkOut;
        decision.consumed = true;
    } else if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        decision.action = KeyDecision::MarkTake;
        decision.digit = text.at(0).digitValue();
        decision.consumed = true;
    } else if (key == Qt::Key_Period) {
        decision.action = KeyDecision::NextShot;
    } else if (key == Qt::Key_Comma) {
        decision.action = KeyDecision::PreviousShot;
    }
    return decision;
}

} // namespace WindowLogic
