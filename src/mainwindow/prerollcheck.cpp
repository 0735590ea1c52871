/*
 * Turns a snapshot of device and disk state into problem lines, one per shortfall, before a take
 * starts; an empty list means nothing is short. problems() walks the enabled devices first and
 * then the data directory. freeBytes() supplies the disk figure, and problems() treats a negative
 * value from it as unknown.
 */
#include "prerollcheck.h"

#include <QCoreApplication>
#include <QStorageInfo>

namespace PrerollCheck {

namespace {

QString gigabytes(qint64 bytes)
{
    // Gigabytes here are binary with two decimals: 1610612736 bytes gives "1.50 GB".
    return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2) + QStringLiteral(" GB");
}

QString tr(const char *text)
{
    return QCoreApplication::translate("PrerollCheck", text);
}

} // namespace

QStringList problems(const Input &input)
{
    QStringList lines;
    for (const DeviceState &device : input.devices) {
        if (!device.enabled)
            continue;
        // What an OFFLINE device said last may be old: being away is the problem then.
        if (device.status == QLatin1String("OFFLINE")) {
            lines << tr("Device %1 is OFFLINE").arg(device.name);
            continue;
        }
        // A negative limit counts as 0, so no device is then short of time. A limit of 30 gives
        // 1800 s, and a device with 1500 s left is reported as 25 min.
        const qint64 minimumSeconds = qint64(qMax(0, input.deviceMinutes)) * 60;
        if (device.remainingSeconds >= 0 && device.remainingSeconds < minimumSeconds) {
            lines << tr("Device %1 has %2 min of recording left, less than %3 min")
                         .arg(device.name)
                         .arg(device.remainingSeconds / 60)
                         .arg(input.deviceMinutes);
        }
        if (device.remainingBytes >= 0 && device.remainingBytes < input.deviceBytes) {
            lines << tr("Device %1 has %2 free, less than %3")
                         .arg(device.name, gigabytes(device.remainingBytes), gigabytes(input.deviceBytes));
        }
    }
    // Skipped when the free space is unknown (negative) or no data directory is set.
    if (input.freeBytes >= 0 && !input.dataDirectory.isEmpty()) {
        const qint64 audio = input.audioBytesPerSecond * 60 * qMax(0, input.minutes);
        // Example: 192000 bytes/s for 30 minutes is about 0.32 GB, so the 2 GB floor is what is
        // needed.
        const qint64 needed = qMax(audio, kMinimumFreeBytes);
        if (input.freeBytes < needed) {
            lines << tr("Data directory %1 has %2 free, less than %3 (%4 min of audio or 2 GB)")
                         .arg(input.dataDirectory, gigabytes(input.freeBytes), gigabytes(needed))
                         .arg(input.minutes);
        }
    }
    return lines;
}

qint64 freeBytes(const QString &path)
{
    if (path.isEmpty())
        return -1;
    const QStorageInfo storage(path);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

} // namespace PrerollCheck
