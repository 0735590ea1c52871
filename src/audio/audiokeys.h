#pragma once

#include <QLatin1String>

// Fixed identifiers of the audio input and the files it writes (its settings keys are in
// settingskeys.h). They are part of stored formats: never translate or rename them.
namespace AudioKeys {

// An input channel index that selects no channel (timecode A or B off).
inline constexpr int TimecodeChannelNone = -1;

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
