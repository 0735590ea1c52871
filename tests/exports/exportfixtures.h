#pragma once
// Takes for the exporter tests: well-formed ones at any rate, and the kinds of bad input a log
// holds (no timecode, rate 0, an end before the start, hostile texts).

#include "take.h"

#include <QString>

namespace ExportFixtures {

inline TCValue tc(const QString &label, double rate, bool dropFrame)
{
    TCValue value;
    value = label;
    value.rate = float(rate);
    value.dropFrame = dropFrame;
    return value;
}

inline Take take(const QString &name, const QString &start, const QString &end, double rate, bool dropFrame,
                 int number = 1)
{
    Take t(QStringLiteral("Shot_%1").arg(number), name, QStringLiteral("notes of %1").arg(name),
           QStringLiteral("description of %1").arg(name), tc(start, rate, dropFrame), TCValue(), number, number,
           {QStringLiteral("Ann")}, {}, {});
    t.end = tc(end, rate, dropFrame);
    return t;
}

// Every character class a format could trip over: tabs, line breaks, quotes, markup, non-ASCII
// (also outside the BMP) and a 10,000-character note.
inline QString hostileName()
{
    return QStringLiteral("Tab\there \"quoted\" <b>&amp;</b>\r\nnext line 'é中🎬' * COMMENT: fake");
}

inline QString longNote()
{
    QString note;
    while (note.size() < 10000)
        note += QStringLiteral("line\twith\ttabs\nand <script>alert(1)</script> & \"quotes\" ");
    return note.left(10000);
}

inline Take hostile(const QString &start, const QString &end, double rate, bool dropFrame)
{
    Take t = take(hostileName(), start, end, rate, dropFrame, 7);
    t.shotName = QStringLiteral("Shot\twith\nbreak");
    t.notes = longNote();
    t.description = QStringLiteral("</td></tr><tr><td>injected");
    t.select = QStringLiteral("Good");
    t.info = QStringLiteral("Stage: Recording <ok> & \"saved\"");
    t.marks = {{start, QStringLiteral("mark\twith\ntab & <b>")}};
    return t;
}

// Takes each format must leave out where it needs times, each with a different fault.
inline QList<Take> faulty(double rate, bool dropFrame)
{
    Take none = take(QStringLiteral("NoTimecode"), QString(), QString(), rate, dropFrame, 20);
    none.start = TCValue();
    none.end = TCValue();
    Take rateZero = take(QStringLiteral("RateZero"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"),
                         0.0, false, 21);
    Take backwards = take(QStringLiteral("Backwards"), QStringLiteral("10:00:00:00"), QStringLiteral("09:00:00:00"),
                          rate, dropFrame, 22);
    Take garbage = take(QStringLiteral("OutOfRange"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:00:00"),
                        rate, dropFrame, 23);
    garbage.end.frames = 99;
    return {none, rateZero, backwards, garbage};
}

} // namespace ExportFixtures
