#pragma once

#include <QLatin1String>

// Identifiers the audio input shares with the settings store. They are part of a stored format:
// never translate or rename them.
namespace AudioKeys {

// Settings-store keys (organisation "VeskDev", application "VeskCapture") that the audio
// recorder reads and writes.
namespace Settings {
// Input channel (0-based) decoded as timecode A or B; -1 for none.
inline constexpr QLatin1String TimecodeChannelA("AudioTimecodeA");
inline constexpr QLatin1String TimecodeChannelB("AudioTimecodeB");
inline constexpr int TimecodeChannelNone = -1;
// Capture rate in Hz; a missing value reads as 0, which no device accepts.
inline constexpr QLatin1String SampleRate("AudioSampleRate");
// Capture sample format as a size code: 0 float, 8 unsigned 8-bit, 16 and 32 signed integer.
inline constexpr QLatin1String SampleSize("AudioSampleSize");
inline constexpr QLatin1String Channels("AudioChannels");
// Description text of the input device (the only device identifier stored anywhere).
inline constexpr QLatin1String DeviceName("AudioDeviceName");

// The cue player's own keys.
// Path of the sound played when recording starts; empty for none.
inline constexpr QLatin1String PlayWavPath("PlayWavPath");
// The automatic-play switch: whether a recording start runs the cue sequence.
inline constexpr QLatin1String PlayWavAuto("PlayWavAuto");
// Folder the last play sound was chosen from; where the browse dialog opens.
inline constexpr QLatin1String WavBrowsePath("WavBrowsePath");
} // namespace Settings

// The cue sounds the build puts next to the program: the defaults of the two bloops.
inline constexpr QLatin1String DefaultBloopA("bloop.wav");
inline constexpr QLatin1String DefaultBloopB("bloop2.wav");

// The device name that selects no input at all.
inline constexpr QLatin1String NoDevice("---");

// Fixed texts of the Broadcast WAV files the recorder writes.
namespace Bext {
inline constexpr char Originator[] = "VeskCapture";
inline constexpr char DescriptionFormat[] = "dFRAMERATE=%1";
inline constexpr char DateFormat[] = "yyyy-MM-dd";
inline constexpr char TimeFormat[] = "HH:mm:ss";
inline constexpr int Version = 1;
} // namespace Bext

} // namespace AudioKeys
