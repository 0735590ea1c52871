#pragma once

#include "exportoptions.h"

// An OpenTimelineIO timeline (JSON, ".otio"): a Timeline holding a Stack with one video Track
// of Clips laid end to end, one per take with usable timecode A. A clip's source range is its
// timecode A in frames at the take's own rate (RationalTime value = frames from midnight, rate
// = the true rate, 24000/1001 for 23.976); the take's marks are Markers on it; everything the
// take holds is under the clip's metadata namespace "vesk"; its media reference is the audio
// take file where options.audioFiles has one, a MissingReference otherwise.
// Takes without usable timecode are left out and named in `problems`. Pure: any thread.
ExportOutput exportOtio(const QList<Take> &takes, const ExportOptions &options);

namespace OtioFormat {
// Our metadata namespace in clips and the timeline.
inline constexpr QLatin1String MetadataNamespace("vesk");
} // namespace OtioFormat
