#pragma once

#include <QLatin1String>

// Top-level keys of the working file (besides the take log's "takes", "id" and "shots").
// A stored format: never translate or rename them.
namespace WorkingFileKeys {
inline constexpr QLatin1String Version("version");
inline constexpr QLatin1String Shoot("VeskCapture");
inline constexpr QLatin1String Devices("devices");
inline constexpr QLatin1String Meta("meta");

// The number written under "version"; it is not read back.
inline constexpr double VersionNumber = 1.55;
} // namespace WorkingFileKeys
