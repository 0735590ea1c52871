#pragma once

#include "exportoptions.h"

// Avid Log Exchange: a Heading (tab-delimited, video and audio format, FPS of the log), the
// Column names, then one Data row per take. Fields lose tabs and line breaks; takes without
// usable timecode A, or at another rate than the log's, are left out and listed in `problems`.
// The log's rate is that of the first take with usable timecode.
// Pure: any thread.
ExportOutput exportAle(const QList<Take> &takes, const ExportOptions &options);

namespace AleFormat {
// The columns, in order.
QStringList columns();
} // namespace AleFormat
