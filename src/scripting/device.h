#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// One capture device as the Python package describes it to the application. Travels as a
// signal argument (queued between threads) from `cmd` to the device list.
struct Device
{
    // The package's identity of the device; matches updates to rows.
    qint32 deviceId = 0;
    // Id of the native device instance that backs the record; one the registry does not hold
    // (the package uses -1) means none.
    qint32 pluginId = 0;
    QString name;
    // State word: "RECORDING", "ERROR", "OFFLINE", "ONLINE", "PLAYING" or anything else.
    QString status;
    // Free state text.
    QString info;
    // Takes part in recording.
    bool enabled = false;
    // Take names the package keeps with the device; carried, never read by the application.
    QStringList takes;
    // What the device says is left for recording: seconds of recording time and free bytes on
    // its media; -1 where it cannot say. Read by the checks at Record.
    qint64 remainingSeconds = -1;
    qint64 remainingBytes = -1;

    friend bool operator==(const Device &, const Device &) = default;
};

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(Device *)
