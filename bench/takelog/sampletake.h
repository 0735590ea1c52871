#pragma once

#include "take.h"

// Take number i of a log as a day of shooting leaves it: 20 takes per shot, 5 marks, 3 subjects
// and 4 meta pairs per take. Shared by the benchmarks that save and load take logs.
inline Take sampleTake(int i)
{
    const QString shot = QStringLiteral("shot%1").arg(i / 20 + 1);
    Take take(shot, QStringLiteral("%1_%2").arg(shot).arg(i % 20 + 1, 3, 10, QChar(u'0')),
              QStringLiteral("notes for take %1, actor missed the mark").arg(i),
              QStringLiteral("walk cycle, variation %1").arg(i % 7),
              TCValue(10 + i / 3600, (i / 60) % 60, i % 60, i % 30, 30.0f, false),
              TCValue(11 + i / 3600, (i / 60) % 60, i % 60, i % 25, 25.0f, false), i % 20 + 1, i,
              {QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol")}, {},
              {{QStringLiteral("tag"), QStringLiteral("A")},
               {QStringLiteral("scene"), QString::number(i / 50)},
               {QStringLiteral("setup"), QStringLiteral("wide")},
               {QStringLiteral("lens"), QStringLiteral("35mm")}});
    take.end = TCValue(10 + i / 3600, (i / 60) % 60, i % 60, (i + 7) % 30, 30.0f, false);
    take.endAlt = TCValue(11 + i / 3600, (i / 60) % 60, i % 60, (i + 7) % 25, 25.0f, false);
    take.select = QStringLiteral("Good");
    for (int mark = 0; mark < 5; ++mark)
        take.marks.append({QStringLiteral("10:00:%1:00").arg(mark * 10, 2, 10, QChar(u'0')),
                           mark == 0 ? QStringLiteral("in") : QString()});
    return take;
}
