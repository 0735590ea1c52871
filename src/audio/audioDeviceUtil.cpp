/*
 * Lists and looks up audio devices by their description text, asking QMediaDevices afresh on every
 * call, and turns linear levels into decibels and decibels into meter fractions. Lookups take the
 * first match in the platform's order.
 */
#include "audioDeviceUtil.h"

#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace {

// Duplicate descriptions are kept, so the list can hold the same name twice.
QStringList sortedDescriptions(const QList<QAudioDevice> &devices)
{
    QStringList names;
    names.reserve(devices.size());
    for (const QAudioDevice &device : devices)
        names.append(device.description());
    // QString's operator< compares UTF-16 code units: no locale, no case folding.
    std::sort(names.begin(), names.end());
    return names;
}

QAudioDevice firstNamed(const QList<QAudioDevice> &devices, const QString &name)
{
    for (const QAudioDevice &device : devices) {
        if (device.description() == name)
            return device;
    }
    return QAudioDevice();
}

} // namespace

namespace VeskUtil {

QStringList audioInputDevices()
{
    return sortedDescriptions(QMediaDevices::audioInputs());
}

QStringList audioOutputDevices()
{
    return sortedDescriptions(QMediaDevices::audioOutputs());
}

QAudioDevice audioInputDevice(const QString &name)
{
    return firstNamed(QMediaDevices::audioInputs(), name);
}

QAudioDevice audioOutputDevice(const QString &name)
{
    const QAudioDevice device = firstNamed(QMediaDevices::audioOutputs(), name);
    return device.isNull() ? QMediaDevices::defaultAudioOutput() : device;
}

float db(float level)
{
    return 20.0f * std::log10(level);
}

float normdb(float decibels, float floor)
{
    // Clamping to the floor first also turns the -infinity of db(0) into the floor.
    if (floor > decibels)
        decibels = floor;
    if (decibels > 0.0f)
        decibels = 0.0f;
    // Example with a floor of -60: -12 dB gives 1 - (-12 / -60) = 0.8; -70 is raised to -60 and
    // gives 0; +3 is lowered to 0 and gives 1.
    return 1.0f - decibels / floor;
}

} // namespace VeskUtil
