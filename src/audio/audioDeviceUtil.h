#pragma once

#include <QAudioDevice>
#include <QString>
#include <QStringList>

// Audio devices by the description text the operator sees (the only device identifier the
// program stores), and the decibel helpers of the level meters.
//
// Every function is stateless and may be called on any thread. Nothing is cached: each call
// asks the platform again.
namespace VeskUtil {

// The descriptions of all audio inputs (outputs), sorted by plain case-sensitive code-unit
// comparison. A description shared by two devices appears twice.
QStringList audioInputDevices();
QStringList audioOutputDevices();

// The first input, in the platform's order, whose description equals `name` exactly; a null
// device when none does, so that a vanished input can be reported.
QAudioDevice audioInputDevice(const QString &name);
// The first output whose description equals `name` exactly; the default output when none does,
// so that cue sounds still play somewhere.
QAudioDevice audioOutputDevice(const QString &name);

// 20 * log10(level). Not guarded: 0 gives -infinity, a negative level NaN.
float db(float level);
// Display fraction of a decibel value against a negative floor: the floor and anything below
// give 0, 0 dB and anything above give 1, linear in decibels in between (-infinity gives 0).
float normdb(float decibels, float floor);

} // namespace VeskUtil
