#pragma once

#include "exportoptions.h"

// A CMX3600 edit decision list: one cut event per take on a record timeline laid end to end
// from options.edlRecordStart, source in/out from the take's timecode A.
//
// Reel names keep to the format (at most 8 characters of A-Z, 0-9 and '_'): each take gets one
// made from its name, a numbered one where that would be empty or taken; a comment table at the
// top maps them back to the takes. "FCM:" lines say drop or non-drop frame: the title's for the
// timeline, and one before each event whose take counts differently from the line before (all of
// that event's labels, source and record, then count that way; the record frames run on).
// Every event carries "* FROM CLIP NAME:" and, where the take has notes, "* COMMENT:"; comment
// lines are single lines cut to MaxCommentLength characters.
//
// The timeline runs at the rate of the first take with usable timecode. Takes without usable
// timecode, or at another frame rate, are left out with a "* SKIPPED:" comment naming them and a
// line in `problems`. Pure: any thread.
ExportOutput exportEdl(const QList<Take> &takes, const ExportOptions &options);

namespace EdlFormat {
inline constexpr qsizetype MaxReelLength = 8;
inline constexpr qsizetype MaxCommentLength = 80;
// The reel name made from a take name alone: upper case, only A-Z, 0-9 and '_', at most 8.
QString reelFromName(const QString &name);
} // namespace EdlFormat
