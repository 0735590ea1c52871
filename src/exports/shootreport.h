#pragma once

#include "exportoptions.h"

#include <QPageSize>

// The shoot report: the day's header (company, project, shoot), totals (takes, selects,
// recorded time), a timeline of the day (takes as bars over the clock hours, timecode health
// underneath where options.health has it) and a table of every take with its select, notes,
// duration and device outcome.
//
// Two renderings of the same content: one self-contained HTML file (styles inline, the
// timeline as inline SVG, nothing loaded from anywhere, every text escaped) that prints on A4
// and US Letter alike, and a PDF written by Qt's own PDF writer on the paper given.
// Pure apart from fonts: any thread, with a QGuiApplication in the process.
namespace ShootReport {

// The paper of the operator's locale: US Letter in the United States' measurement system,
// A4 elsewhere.
QPageSize::PageSizeId defaultPaper();

ExportOutput html(const QList<Take> &takes, const ExportOptions &options);
ExportOutput pdf(const QList<Take> &takes, const ExportOptions &options,
                 QPageSize::PageSizeId paper = defaultPaper());

// Notes longer than this are cut in the report's table (the other deliverables keep them whole).
inline constexpr qsizetype MaxNotesLength = 1000;

} // namespace ShootReport
