#pragma once

#include "device.h"
#include "publishing.h"
#include "timecodevalue.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <Qt>

class QTime;

// The main window's decisions that need no window: the computer-clock timecode, the running
// record time, how a native device's state joins the state Python reports, the status line and
// the keyboard table. Pure functions; any thread.
namespace WindowLogic {

// Timecode source kinds, as the settings dialog gives them.
enum TimecodeKind {
    TimecodeOff = 0,
    TimecodePcClock = 1,
    TimecodeAudioChannel = 3,
    TimecodeDevice = 10,
};

// One timecode source: its kind and, for an audio channel, the 0-based input channel.
struct TimecodeSource
{
    int kind = TimecodeOff;
    int channel = -1;

    // The input channel the recorder decodes for this source: the channel for an audio
    // source, -1 (none) for every other kind.
    int ltcChannel() const { return kind == TimecodeAudioChannel ? channel : -1; }
    bool shown() const { return kind != TimecodeOff; }
};

// What configChanged() applies: the values of the settings dialog's getters.
struct WindowConfig
{
    // The publishing settings and the data directory.
    PublishSettings publish;
    QString takeFormat;
    QStringList selects;
    int recordDelay = 0;
    bool watchSaveFile = false;
    QString shotListFields;
    int bloopTimingA = 0;
    QString bloopWavA;
    int bloopTimingB = 0;
    QString bloopWavB;
    float audioPlayerDelaySeconds = 0.0f;
    bool audioPlayerWait = false;
    bool markAudioStart = false;
    QString audioOutputDevice;
};

// The API object's settings map for Python: the publishing settings, the data directory and
// the shot-list fields (which the shot-sheet reader matches columns against).
QMap<QString, QString> apiSettings(const WindowConfig &config);

// Frames per second of the computer-clock timecode.
inline constexpr float kPcClockRate = 30.0f;

// The computer-clock timecode for a time of day: its hours, minutes and seconds, frames = the
// milliseconds / 33.33334 truncated (0 to 29, never 30), 30 fps, not drop-frame.
TCValue pcClockTimecode(const QTime &time);

// The running record time "hh:mm:ss" for the milliseconds recorded so far: hours wrap to 0
// after 24; each part at least two digits. A negative time counts as 0.
QString recordTimeText(qint64 elapsedMs);

// Joins the state of a native device instance into a record from Python: "OFFLINE" when either
// says so, else "RECORDING" when either says so, else the native status; a non-empty native
// info text replaces the record's.
void mergeDeviceState(Device &device, const QString &nativeStatus, const QString &nativeInfo);

// The status line: for each source shown, its health text when it is decoded from audio (e.g.
// "TC-A: not locked"; empty for other sources), else "TC-A: <rate>" while it holds a value;
// then the data directory when there is one; joined by two spaces.
QString statusText(bool timecodeAShown, const TCValue &timecodeA, const QString &healthA, bool timecodeBShown,
                   const TCValue &timecodeB, const QString &healthB, const QString &dataDirectory);

// What a key press means to the window. Only keys held with Control mean anything.
struct KeyDecision
{
    enum Action { None, Record, MarkIn, MarkOut, MarkTake, NextShot, PreviousShot };
    Action action = None;
    // For MarkTake: the digit pressed.
    int digit = 0;
    // Whether the window keeps the event from its base class.
    bool consumed = false;
};

// Control+Space records, Control+[ and Control+] mark in and out, Control+digit marks the last
// take, all consumed; Control+. and Control+, step the shot list and are passed on.
KeyDecision decideKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);

} // namespace WindowLogic
