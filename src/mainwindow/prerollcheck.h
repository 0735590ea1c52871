#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The checks made when Record is pressed, before the take starts: every enabled device is
// there and has room on its own media where it says, and the data directory has room for the
// audio recording. Each problem is one line for the status line, the console and the take's
// info.
namespace PrerollCheck {

// Below this the data directory is short of room, whatever the audio needs.
inline constexpr qint64 kMinimumFreeBytes = 2LL * 1024 * 1024 * 1024;

struct DeviceState
{
    QString name;
    QString status;
    bool enabled = false;
    // What the device says it has left: seconds of recording time and free bytes; -1 when it
    // cannot say.
    qint64 remainingSeconds = -1;
    qint64 remainingBytes = -1;
};

struct Input
{
    QList<DeviceState> devices;
    QString dataDirectory;
    // Free bytes in the data directory; negative when unknown.
    qint64 freeBytes = -1;
    // What the audio recording writes per second at the current input format.
    qint64 audioBytesPerSecond = 0;
    // Minutes of audio the data directory must have room for.
    int minutes = 30;
    // Least recording time and free space a device that reports them must have left.
    int deviceMinutes = 30;
    qint64 deviceBytes = kMinimumFreeBytes;
};

QStringList problems(const Input &input);

// Free bytes of the file system holding `path` (the default free-space function); -1 when
// unknown.
qint64 freeBytes(const QString &path);

} // namespace PrerollCheck
