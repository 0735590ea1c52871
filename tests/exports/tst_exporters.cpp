// The ALE, EDL and OTIO exporters, each read back by a reader written here from the formats'
// public descriptions (not from the exporters' code): Avid's ALE (Heading / Column / Data
// sections, tab-separated), CMX3600 (fixed event lines, FCM and comment lines) and the
// OpenTimelineIO JSON schema (Timeline.1, Stack.1, Track.1, Clip.2, RationalTime.1 ...).
#include "aleexport.h"
#include "edlexport.h"
#include "exportfixtures.h"
#include "otioexport.h"
#include "takeexport.h"
#include "taketreemodel.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace ExportFixtures;

namespace {

// ---- Timecode, from the SMPTE 12M description --------------------------------------------------
// Frames since midnight of a label counted at `fps` per second; drop frame skips the first
// fps/15 labels of every minute not divisible by ten.
qint64 framesOf(const QString &label, int fps, bool dropFrame)
{
    // Semicolons become colons so drop-frame labels such as "00:01:00;04" split like non-drop
    // ones; a label that is not four fields gives -1, which no expected count equals.
    const QStringList parts = QString(label).replace(u';', u':').split(u':');
    if (parts.size() != 4)
        return -1;
    // Fields that are not numbers read as 0 through toInt, so such a label still yields a count
    // instead of failing.
    const int h = parts[0].toInt(), m = parts[1].toInt(), s = parts[2].toInt(), f = parts[3].toInt();
    // Labels skipped per minute: 2 at 30 fps, 4 at 60 fps, none without drop frame.
    const int drop = dropFrame ? fps / 15 : 0;
    const qint64 minutes = qint64(h) * 60 + m;
    // Every minute except each tenth loses `drop` labels. Example at 30 fps drop frame:
    // "00:01:00;04" is minute 1, so 60*30+4-2*(1-0) = 1802, while "00:00:59;28" is 59*30+28 =
    // 1798, four frames apart as the table row expects.
    return ((minutes * 60) + s) * fps + f - drop * (minutes - minutes / 10);
}

// One rate under test: the rate handed to the fixtures, whether its labels drop frames, the whole
// frames per second the labels count, the exact rate OTIO must carry and the FPS text expected in
// the ALE heading.
struct RateCase
{
    double rate;
    bool dropFrame;
    int fps;
    // Exact rational rate such as 24000/1001; OTIO's rate is compared to it within 1e-9, so a
    // rounded 23.976 fails.
    double trueRate;
    QString aleFps;
};

// ---- ALE --------------------------------------------------------------------------------------
struct Ale
{
    // Heading name/value pairs; a repeated name keeps its last value.
    QMap<QString, QString> heading;
    QStringList columns;
    QList<QStringList> rows;
    // Only the last problem found is kept; empty means every line read as ALE.
    QString error;
};

// Walks the text line by line, switching section on the bare words Heading, Column and Data; blank
// lines are skipped in every section.
Ale readAle(const QByteArray &bytes)
{
    Ale ale;
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // Lines start in None so that anything written before the Heading word is caught.
    enum { None, Heading, Column, Data } section = None;
    for (const QString &line : lines) {
        if (line == QLatin1String("Heading")) { section = Heading; continue; }
        if (line == QLatin1String("Column")) { section = Column; continue; }
        if (line == QLatin1String("Data")) { section = Data; continue; }
        if (line.isEmpty())
            continue;
        // Fields split on tabs, so a tab or line break left inside a text shows up as a wrong
        // field count or a stray row.
        const QStringList fields = line.split(u'\t');
        switch (section) {
        case Heading:
            if (fields.size() != 2)
                ale.error = QStringLiteral("heading line with %1 fields: %2").arg(fields.size()).arg(line);
            else
                ale.heading.insert(fields[0], fields[1]);
            break;
        case Column:
            // A second Column line is an error, and it replaces the first.
            if (!ale.columns.isEmpty())
                ale.error = QStringLiteral("two column lines");
            ale.columns = fields;
            break;
        case Data:
            // Rows are checked against the column line in force; a row before any Column line has
            // zero columns to match.
            if (fields.size() != ale.columns.size())
                ale.error = QStringLiteral("row with %1 fields, %2 columns: %3").arg(fields.size()).arg(ale.columns.size()).arg(line.left(80));
            // A row is kept even with the wrong field count, so row counts still reflect what was
            // written.
            ale.rows.append(fields);
            break;
        case None:
            // Any non-blank text before the first section word is an error.
            ale.error = QStringLiteral("text before Heading: ") + line;
        }
    }
    return ale;
}

// ---- CMX3600 EDL --------------------------------------------------------------------------------
struct EdlEvent
{
    int number = 0;
    QString reel, track, transition, srcIn, srcOut, recIn, recOut;
    bool dropFrame = false; // by the FCM in force
    QStringList comments;
};

struct Edl
{
    QString title;
    bool titleDropFrame = false;
    QList<EdlEvent> events;
    QStringList headerComments;
    QString error;
    // Longest line in characters, blank lines included, checked against the exporter's comment
    // limit.
    int longestLine = 0;
};

// Reads lines in order: TITLE and FCM lines set state, lines starting with an asterisk attach to
// the header or to the last event, and anything else must be an event line.
Edl readEdl(const QByteArray &bytes)
{
    Edl edl;
    // An event is a number of three or more digits, a reel of 1 to 8 non-space characters, a track
    // of V, A, AA, AA/V or B, a cut (C only) and four timecodes joined by single spaces, each with
    // a colon or semicolon before the frames.
    static const QRegularExpression event(QStringLiteral(
        R"(^(\d{3,})\s+(\S{1,8})\s+(V|A|AA|AA/V|B)\s+(C)\s+(\d\d:\d\d:\d\d[:;]\d\d) (\d\d:\d\d:\d\d[:;]\d\d) (\d\d:\d\d:\d\d[:;]\d\d) (\d\d:\d\d:\d\d[:;]\d\d)\s*$)"));
    // Drop-frame mode from the latest FCM line; it stays in force for every event after it until
    // the next FCM.
    bool drop = false;
    bool sawFcm = false;
    for (const QString &line : QString::fromUtf8(bytes).split(u'\n')) {
        // Lines are measured before blank ones are skipped.
        edl.longestLine = std::max<int>(edl.longestLine, int(line.size()));
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1String("TITLE: "))) {
            // The title is everything after "TITLE: ", untrimmed.
            edl.title = line.mid(7);
        } else if (line.startsWith(QLatin1String("FCM: "))) {
            const QString mode = line.mid(5).trimmed();
            if (mode != QLatin1String("DROP FRAME") && mode != QLatin1String("NON-DROP FRAME"))
                edl.error = QStringLiteral("bad FCM: ") + line;
            // An unknown mode is recorded as an error and then counts as non-drop.
            drop = mode == QLatin1String("DROP FRAME");
            // Only the first FCM line sets the title's mode, so later switches for single events
            // leave it alone.
            if (!sawFcm)
                edl.titleDropFrame = drop;
            sawFcm = true;
        } else if (line.startsWith(u'*')) {
            // Comments before the first event belong to the header (reel table, SKIPPED lines);
            // later ones go to the event above them.
            if (edl.events.isEmpty())
                edl.headerComments.append(line);
            else
                edl.events.last().comments.append(line);
        } else {
            const auto m = event.match(line);
            if (!m.hasMatch()) {
                // An unreadable line is noted and dropped, so it never becomes an event.
                edl.error = QStringLiteral("not an EDL line: ") + line.left(100);
                continue;
            }
            EdlEvent e;
            e.number = m.captured(1).toInt();
            e.reel = m.captured(2);
            e.track = m.captured(3);
            e.transition = m.captured(4);
            e.srcIn = m.captured(5);
            e.srcOut = m.captured(6);
            e.recIn = m.captured(7);
            e.recOut = m.captured(8);
            // Each event takes the FCM in force when it was read.
            e.dropFrame = drop;
            edl.events.append(e);
        }
    }
    return edl;
}

// ---- OTIO ---------------------------------------------------------------------------------------
QString schema(const QJsonObject &o) { return o.value(QLatin1String("OTIO_SCHEMA")).toString(); }

// A RationalTime: value and rate, checked to be one.
bool rational(const QJsonValue &v, double *value, double *rate)
{
    // A value that is not an object converts to an empty one with an empty schema, so it fails the
    // check.
    const QJsonObject o = v.toObject();
    if (schema(o) != QLatin1String("RationalTime.1") || !o.value(QLatin1String("value")).isDouble()
        || !o.value(QLatin1String("rate")).isDouble())
        return false;
    *value = o.value(QLatin1String("value")).toDouble();
    *rate = o.value(QLatin1String("rate")).toDouble();
    // The outputs are written only on success; on failure they keep the caller's values.
    return true;
}

// Problems whose text contains `name` anywhere; the tests count these to check that a take is
// reported exactly once.
QStringList problemsNaming(const QStringList &problems, const QString &name)
{
    QStringList found;
    for (const QString &p : problems)
        if (p.contains(name))
            found.append(p);
    return found;
}

} // namespace

// Lets RateCase be a column type in the data table and a QFETCH target.
Q_DECLARE_METATYPE(RateCase)

class ExportersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One table shared by the three format tests, whose _data slots all call it: a rate case, a
    // start and end label, and the take's length in frames.
    void formats_data();
    void aleRowsCarryTheTakesAtTheLogsRate();
    void aleRowsCarryTheTakesAtTheLogsRate_data() { formats_data(); }
    void edlEventsLieEndToEndWithTheTakesSourceTimes();
    void edlEventsLieEndToEndWithTheTakesSourceTimes_data() { formats_data(); }
    void otioClipsHoldRationalSourceRangesAndMarkers();
    void otioClipsHoldRationalSourceRangesAndMarkers_data() { formats_data(); }
    void takesAtAnotherRateAreLeftOutOfAleAndEdlButNotOtio();
    void edlReelNamesStayValidAndDistinct();
    void edlSwitchesFcmForADropFrameTakeAtTheSameRate();
    void csvIsTheTakeModelsExportByteForByte();
    void formatsAreFoundByFilterSuffixAndName();
};

void ExportersTest::formats_data()
{
    QTest::addColumn<RateCase>("rc");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<qint64>("durationFrames");

    // Example: 10:00:00:00 to 10:00:10:12 at 24 fps is 10*24+12 = 252 frames.
    QTest::newRow("23.976") << RateCase{23.976, false, 24, 24000.0 / 1001, "23.976"} << "10:00:00:00" << "10:00:10:12" << qint64(252);
    QTest::newRow("24") << RateCase{24, false, 24, 24.0, "24"} << "10:00:00:23" << "10:00:01:00" << qint64(1);
    QTest::newRow("25") << RateCase{25, false, 25, 25.0, "25"} << "14:59:59:24" << "15:00:00:01" << qint64(2);
    // The end label is before the start: the take runs over midnight, 10 s before and 10 s after,
    // 20*25 = 500 frames, where a plain end minus start would be negative.
    QTest::newRow("25 across midnight") << RateCase{25, false, 25, 25.0, "25"} << "23:59:50:00" << "00:00:10:00" << qint64(500);
    // Minute 1 has no labels ;00 and ;01, so 00:00:59;28 steps through ;29, 01:00;02, ;03 to ;04:
    // 4 frames.
    QTest::newRow("29.97 DF across a dropped minute") << RateCase{29.97, true, 30, 30000.0 / 1001, "29.97"} << "00:00:59;28" << "00:01:00;04" << qint64(4);
    QTest::newRow("29.97 DF across midnight") << RateCase{29.97, true, 30, 30000.0 / 1001, "29.97"} << "23:59:59;29" << "00:00:00;01" << qint64(2);
    QTest::newRow("30") << RateCase{30, false, 30, 30.0, "30"} << "01:00:00:00" << "01:01:00:00" << qint64(1800);
    QTest::newRow("50") << RateCase{50, false, 50, 50.0, "50"} << "12:00:00:49" << "12:00:01:00" << qint64(1);
    // Minute 10 is divisible by ten so nothing is dropped: 00:09:59;58 to 00:10:00;00 is 2 frames.
    QTest::newRow("59.94 DF across a dropped minute") << RateCase{59.94, true, 60, 60000.0 / 1001, "59.94"} << "00:09:59;58" << "00:10:00;00" << qint64(2);
    // Minute 11 drops ;00 to ;03, so 00:10:59;59 to 00:11:00;04 is 1 frame; framesOf gives 39563
    // and 39564.
    QTest::newRow("59.94 DF across minute 11") << RateCase{59.94, true, 60, 60000.0 / 1001, "59.94"} << "00:10:59;59" << "00:11:00;04" << qint64(1);
    // The last frame of the day to the first of the next is 1 frame at 60 fps.
    QTest::newRow("60 across midnight") << RateCase{60, false, 60, 60.0, "60"} << "23:59:59:59" << "00:00:00:00" << qint64(1);
}

void ExportersTest::aleRowsCarryTheTakesAtTheLogsRate()
{
    QFETCH(RateCase, rc);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(qint64, durationFrames);

    // One good take, the hostile take and the four faulty ones; only the first two may become
    // rows.
    QList<Take> takes{take(QStringLiteral("Good_01"), start, end, rc.rate, rc.dropFrame)};
    takes.first().select = QStringLiteral("Good");
    takes.first().marks = {{start, QStringLiteral("go")}};
    takes.append(hostile(start, end, rc.rate, rc.dropFrame));
    takes += faulty(rc.rate, rc.dropFrame);
    ExportOptions options;
    // A tab in the shoot name must not split the Tape field; it arrives as a space.
    options.shoot = QStringLiteral("Day\tOne");
    const ExportOutput out = exportAle(takes, options);

    const Ale ale = readAle(out.bytes);
    QVERIFY2(ale.error.isEmpty(), qPrintable(ale.error));
    QCOMPARE(ale.heading.value(QStringLiteral("FIELD_DELIM")), QStringLiteral("TABS"));
    QCOMPARE(ale.heading.value(QStringLiteral("FPS")), rc.aleFps);
    QVERIFY(ale.heading.contains(QStringLiteral("VIDEO_FORMAT")));
    QVERIFY(ale.heading.contains(QStringLiteral("AUDIO_FORMAT")));
    QCOMPARE(ale.columns, (QStringList{"Name", "Tracks", "Start", "End", "Duration", "Tape", "Scene", "Take",
                                       "Circled", "Comments", "Description", "Marks"}));
    // The four faulty takes are left out.
    QCOMPARE(ale.rows.size(), 2);

    // Looks a field up by column name; the column list was already compared, so indexOf finds
    // every name used here.
    const auto col = [&ale](int row, const char *name) { return ale.rows[row][ale.columns.indexOf(QLatin1String(name))]; };
    QCOMPARE(col(0, "Name"), QStringLiteral("Good_01"));
    QCOMPARE(col(0, "Start"), start);
    QCOMPARE(col(0, "End"), end);
    // The duration counts frames: it is a non-drop label of the frame count.
    QCOMPARE(framesOf(col(0, "Duration"), rc.fps, false), durationFrames);
    // A select of "Good" is written as Y.
    QCOMPARE(col(0, "Circled"), QStringLiteral("Y"));
    QCOMPARE(col(0, "Tape"), QStringLiteral("Day One"));
    // The fixture's shot name Shot_%1 with number 1 becomes the Scene.
    QCOMPARE(col(0, "Scene"), QStringLiteral("Shot_1"));
    QCOMPARE(col(0, "Take"), QStringLiteral("1"));
    QVERIFY(col(0, "Marks").contains(QStringLiteral("go")));

    // Hostile text: everything kept except tabs and line breaks, which would make new fields and rows.
    QString expectedName = hostileName();
    // Only tab, carriage return and line feed become spaces; quotes, markup and non-ASCII stay as
    // they are.
    expectedName.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    QCOMPARE(col(1, "Name"), expectedName);
    // The 10,000-character note keeps its length, so it is neither cut nor grown in the row.
    QCOMPARE(col(1, "Comments").size(), 10000);
    // Markup in the description is passed through unescaped.
    QVERIFY(col(1, "Description").contains(QStringLiteral("</td></tr>")));

    // Each faulty take is named in the problems, with a reason.
    for (const char *name : {"NoTimecode", "RateZero", "Backwards", "OutOfRange"})
        QCOMPARE(problemsNaming(out.problems, QLatin1String(name)).size(), 1);
}

void ExportersTest::edlEventsLieEndToEndWithTheTakesSourceTimes()
{
    QFETCH(RateCase, rc);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(qint64, durationFrames);

    // Two good takes, the hostile one and the faulty ones; three events are expected.
    QList<Take> takes{take(QStringLiteral("Good_01"), start, end, rc.rate, rc.dropFrame, 1),
                      take(QStringLiteral("Good_02"), start, end, rc.rate, rc.dropFrame, 2)};
    takes.append(hostile(start, end, rc.rate, rc.dropFrame));
    takes += faulty(rc.rate, rc.dropFrame);
    ExportOptions options;
    options.shoot = QStringLiteral("Day 1");
    const Edl edl = readEdl(exportEdl(takes, options).bytes);
    QVERIFY2(edl.error.isEmpty(), qPrintable(edl.error));
    QCOMPARE(edl.title, QStringLiteral("Day 1"));
    // The first FCM matches the rate case's drop mode.
    QCOMPARE(edl.titleDropFrame, rc.dropFrame);
    // This holds for the hostile take's 10,000-character note too, so its comment line must be
    // cut.
    QVERIFY2(edl.longestLine <= EdlFormat::MaxCommentLength, qPrintable(QString::number(edl.longestLine)));
    QCOMPARE(edl.events.size(), 3);

    // Record time starts at 01:00:00:00; at 29.97 drop frame that is 3600*30-2*54 = 107892 frames.
    qint64 record = framesOf(QStringLiteral("01:00:00:00"), rc.fps, rc.dropFrame);
    for (int i = 0; i < edl.events.size(); ++i) {
        const EdlEvent &e = edl.events[i];
        QCOMPARE(e.number, i + 1);
        QCOMPARE(e.dropFrame, rc.dropFrame);
        // Source labels are the take's own, even when the end is past midnight.
        QCOMPARE(e.srcIn, start);
        QCOMPARE(e.srcOut, end);
        QCOMPARE(framesOf(e.recIn, rc.fps, rc.dropFrame), record);
        // Each event's record length equals the take's frame count, and the next one starts where
        // it ended.
        QCOMPARE(framesOf(e.recOut, rc.fps, rc.dropFrame) - record, durationFrames);
        record += durationFrames;
        // Reels hold only capitals, digits and underscores, 1 to 8 of them.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z0-9_]{1,8}$")).match(e.reel).hasMatch());
        QVERIFY(!e.comments.isEmpty());
        QVERIFY(e.comments.first().startsWith(QLatin1String("* FROM CLIP NAME: ")));
    }
    QCOMPARE(edl.events[0].comments.first(), QStringLiteral("* FROM CLIP NAME: Good_01"));
    // value(1) gives an empty string where there is no second comment, so a missing line fails the
    // comparison instead of crashing.
    QCOMPARE(edl.events[1].comments.value(1), QStringLiteral("* COMMENT: notes of Good_02"));
    // The hostile take: one comment line each, cut, its fake "* COMMENT:" only inside the clip name.
    const QStringList hostileComments = edl.events[2].comments;
    // Name and notes give one line each; a line break left in either would have made an extra
    // comment line or a non-EDL line.
    QCOMPARE(hostileComments.size(), 2);
    QVERIFY(hostileComments[0].contains(QStringLiteral("\"quoted\" <b>&amp;</b>")));
    QVERIFY(hostileComments[1].startsWith(QLatin1String("* COMMENT: line with tabs")));

    // The reel table names each reel's take; every left-out take has a SKIPPED line.
    const QString header = edl.headerComments.join(u'\n');
    // A width of -8 pads the reel on the right to eight characters, e.g. "A" becomes "A" plus
    // seven spaces.
    QVERIFY(header.contains(QStringLiteral("* REEL %1 IS: Good_01").arg(edl.events[0].reel, -8)));
    for (const char *name : {"NoTimecode", "RateZero", "Backwards", "OutOfRange"})
        QVERIFY2(header.contains(QStringLiteral("* SKIPPED: %1 (").arg(QLatin1String(name))), name);
}

void ExportersTest::otioClipsHoldRationalSourceRangesAndMarkers()
{
    QFETCH(RateCase, rc);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(qint64, durationFrames);

    QList<Take> takes{take(QStringLiteral("Good_01"), start, end, rc.rate, rc.dropFrame)};
    // A mark at the end: after the start even where the end's label is past midnight.
    takes.first().marks = {{end, QStringLiteral("end mark")}, {QStringLiteral("not a timecode"), QStringLiteral("x")}};
    takes.append(hostile(start, end, rc.rate, rc.dropFrame));
    takes += faulty(rc.rate, rc.dropFrame);
    ExportOptions options;
    options.shoot = QStringLiteral("Day 1");
    // A path with a space and a '#': the URL must carry both so toLocalFile returns the same path.
    options.audioFiles.insert(QStringLiteral("Good_01"), QStringLiteral("/data/audio/Good 01#.wav"));
    const ExportOutput out = exportOtio(takes, options);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out.bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject timeline = doc.object();
    QCOMPARE(schema(timeline), QStringLiteral("Timeline.1"));
    QCOMPARE(timeline.value(QLatin1String("name")).toString(), QStringLiteral("Day 1"));
    const QJsonObject stack = timeline.value(QLatin1String("tracks")).toObject();
    QCOMPARE(schema(stack), QStringLiteral("Stack.1"));
    const QJsonArray tracks = stack.value(QLatin1String("children")).toArray();
    QCOMPARE(tracks.size(), 1);
    const QJsonObject track = tracks[0].toObject();
    QCOMPARE(schema(track), QStringLiteral("Track.1"));
    QCOMPARE(track.value(QLatin1String("kind")).toString(), QStringLiteral("Video"));
    const QJsonArray clips = track.value(QLatin1String("children")).toArray();
    // Good and hostile only; the faulty takes make no clips.
    QCOMPARE(clips.size(), 2);

    // Source times count frames since midnight, drop-aware, e.g. 00:00:59;28 at 29.97 DF is 1798.
    const qint64 startFrame = framesOf(start, rc.fps, rc.dropFrame);
    for (const QJsonValue &value : clips) {
        const QJsonObject clip = value.toObject();
        QCOMPARE(schema(clip), QStringLiteral("Clip.2"));
        const QJsonObject range = clip.value(QLatin1String("source_range")).toObject();
        QCOMPARE(schema(range), QStringLiteral("TimeRange.1"));
        double v = 0, r = 0;
        QVERIFY(rational(range.value(QLatin1String("start_time")), &v, &r));
        QCOMPARE(v, double(startFrame));
        // The rate must be the exact rational, not the nominal 29.97 or 23.976.
        QVERIFY(std::abs(r - rc.trueRate) < 1e-9);
        QVERIFY(rational(range.value(QLatin1String("duration")), &v, &r));
        QCOMPARE(v, double(durationFrames));
        QVERIFY(std::abs(r - rc.trueRate) < 1e-9);
        // The exporter's own fields sit under metadata.vesk.
        const QJsonObject ours = clip.value(QLatin1String("metadata")).toObject().value(QLatin1String("vesk")).toObject();
        QCOMPARE(ours.value(QLatin1String("takeName")).toString(), clip.value(QLatin1String("name")).toString());
        const QString key = clip.value(QLatin1String("active_media_reference_key")).toString();
        // The active key must name a reference that exists on the clip.
        QVERIFY(clip.value(QLatin1String("media_references")).toObject().contains(key));
    }
    const QJsonObject good = clips[0].toObject();
    const QJsonObject media = good.value(QLatin1String("media_references")).toObject().value(QLatin1String("DEFAULT_MEDIA")).toObject();
    QCOMPARE(schema(media), QStringLiteral("ExternalReference.1"));
    QCOMPARE(QUrl(media.value(QLatin1String("target_url")).toString()).toLocalFile(), QStringLiteral("/data/audio/Good 01#.wav"));
    const QJsonArray markers = good.value(QLatin1String("markers")).toArray();
    QCOMPARE(markers.size(), 1); // the mark without a timecode is left out ...
    QCOMPARE(problemsNaming(out.problems, QStringLiteral("OTIO: mark not a timecode")).size(), 1); // ... and said so
    const QJsonObject marker = markers[0].toObject();
    QCOMPARE(schema(marker), QStringLiteral("Marker.2"));
    QCOMPARE(marker.value(QLatin1String("name")).toString(), QStringLiteral("end mark"));
    double v = 0, r = 0;
    QVERIFY(rational(marker.value(QLatin1String("marked_range")).toObject().value(QLatin1String("start_time")), &v, &r));
    // The marker lies durationFrames after the start even across midnight: at 60 fps 23:59:59:59
    // is 5183999 and the mark at 00:00:00:00 lands on 5184000, not 0.
    QCOMPARE(v, double(startFrame + durationFrames));

    // The hostile take's texts arrive whole: JSON escapes, nothing is cut.
    const QJsonObject hostileClip = clips[1].toObject();
    QCOMPARE(hostileClip.value(QLatin1String("name")).toString(), hostileName());
    const QJsonObject ours = hostileClip.value(QLatin1String("metadata")).toObject().value(QLatin1String("vesk")).toObject();
    QCOMPARE(ours.value(QLatin1String("notes")).toString(), longNote());
    // No audio file is given for the hostile take, so its reference is a missing one rather than
    // external.
    QCOMPARE(schema(hostileClip.value(QLatin1String("media_references")).toObject().value(QLatin1String("DEFAULT_MEDIA")).toObject()),
             QStringLiteral("MissingReference.1"));
    for (const char *name : {"NoTimecode", "RateZero", "Backwards", "OutOfRange"})
        QCOMPARE(problemsNaming(out.problems, QLatin1String(name)).size(), 1);
}

void ExportersTest::takesAtAnotherRateAreLeftOutOfAleAndEdlButNotOtio()
{
    // Takes at 25 and 24 fps in one log: ALE and EDL keep the 25 fps take and leave out and report
    // the 24 fps one.
    const QList<Take> takes{take(QStringLiteral("At25"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 25, false),
                            take(QStringLiteral("At24"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 24, false)};
    ExportOptions options;
    const ExportOutput ale = exportAle(takes, options);
    QCOMPARE(readAle(ale.bytes).rows.size(), 1);
    QCOMPARE(problemsNaming(ale.problems, QStringLiteral("At24")).size(), 1);
    const ExportOutput edl = exportEdl(takes, options);
    QCOMPARE(readEdl(edl.bytes).events.size(), 1);
    QCOMPARE(problemsNaming(edl.problems, QStringLiteral("At24")).size(), 1);
    const ExportOutput otio = exportOtio(takes, options);
    // Each OTIO clip carries its own rate, so both stay and nothing is reported.
    QVERIFY(otio.problems.isEmpty());
    // Missing keys along the chain give empty values, so a wrong structure shows as a clip count
    // of 0.
    const QJsonArray clips = QJsonDocument::fromJson(otio.bytes).object()["tracks"].toObject()["children"].toArray()[0].toObject()["children"].toArray();
    QCOMPARE(clips.size(), 2);
    QCOMPARE(clips[1].toObject()["source_range"].toObject()["duration"].toObject()["rate"].toDouble(), 24.0);

    // A take read back from a working file has no rate: the fallback rate counts it, and
    // without one it is left out.
    Take reloaded = takes[0];
    // A rate of -1 is how a take without a rate is built here.
    reloaded.start.rate = -1;
    reloaded.end.rate = -1;
    // Without a fallback rate the take cannot be timed and no row is written.
    QCOMPARE(readAle(exportAle({reloaded}, options).bytes).rows.size(), 0);
    options.fallbackRate = 25;
    const Ale withFallback = readAle(exportAle({reloaded}, options).bytes);
    QCOMPARE(withFallback.rows.size(), 1);
    // The fallback rate also sets the heading's FPS.
    QCOMPARE(withFallback.heading.value(QStringLiteral("FPS")), QStringLiteral("25"));
}

void ExportersTest::edlReelNamesStayValidAndDistinct()
{
    QList<Take> takes;
    // Names that make the same reel, none at all, or one too long.
    for (const QString &name : {QStringLiteral("Take-One-Long-Name"), QStringLiteral("Take One Long"),
                                QStringLiteral("中文"), QStringLiteral("!!!"), QStringLiteral("a")})
        takes.append(take(name, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:02:00"), 25, false));
    takes.append(takes.first()); // the same take name again keeps its reel
    const Edl edl = readEdl(exportEdl(takes, ExportOptions()).bytes);
    QVERIFY2(edl.error.isEmpty(), qPrintable(edl.error));
    // Six events: five names plus the repeat.
    QCOMPARE(edl.events.size(), 6);
    QSet<QString> reels;
    for (int i = 0; i < 5; ++i)
        reels.insert(edl.events[i].reel);
    // The two names that both reduce to TAKEONEL and the two with no usable characters still get
    // five different reels.
    QCOMPARE(reels.size(), 5);
    // Upper-cased, punctuation and spaces dropped and cut to eight: Take-One-Long-Name becomes
    // TAKEONEL.
    QCOMPARE(edl.events[0].reel, QStringLiteral("TAKEONEL"));
    // The repeated take name reuses its reel instead of getting a new one.
    QCOMPARE(edl.events[5].reel, edl.events[0].reel);
    QCOMPARE(edl.events[4].reel, QStringLiteral("A"));
    // Every reel, the repeat included, is named in the reel table.
    for (const EdlEvent &e : edl.events)
        QVERIFY(edl.headerComments.join(u'\n').contains(QStringLiteral("* REEL %1 IS: ").arg(e.reel, -8)));
}

void ExportersTest::edlSwitchesFcmForADropFrameTakeAtTheSameRate()
{
    // Three takes at one rate where only the middle one uses drop-frame labels, so FCM must switch
    // to DROP FRAME and back.
    const QList<Take> takes{take(QStringLiteral("NDF"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 29.97, false),
                            take(QStringLiteral("DF"), QStringLiteral("10:00:00;00"), QStringLiteral("10:00:01;00"), 29.97, true),
                            take(QStringLiteral("NDF2"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 29.97, false)};
    const Edl edl = readEdl(exportEdl(takes, ExportOptions()).bytes);
    QVERIFY2(edl.error.isEmpty(), qPrintable(edl.error));
    QCOMPARE(edl.events.size(), 3);
    QCOMPARE(edl.events[0].dropFrame, false);
    QCOMPARE(edl.events[1].dropFrame, true);
    // The drop-frame source label keeps its semicolon.
    QCOMPARE(edl.events[1].srcIn, QStringLiteral("10:00:00;00"));
    // The record labels follow the event's mode too.
    QVERIFY(edl.events[1].recIn.contains(u';'));
    QCOMPARE(edl.events[2].dropFrame, false);
    // The record timeline continues in frames whatever the labels.
    QCOMPARE(framesOf(edl.events[2].recIn, 30, false) - framesOf(edl.events[0].recIn, 30, false), 60);
}

void ExportersTest::csvIsTheTakeModelsExportByteForByte()
{
    // A good take, the hostile one and the faulty ones, so CSV output is compared on every kind of
    // input.
    QList<Take> takes{take(QStringLiteral("Good_01"), QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 25, false),
                      hostile(QStringLiteral("10:00:00:00"), QStringLiteral("10:00:01:00"), 25, false)};
    takes += faulty(25, false);
    TakeTreeModel model;
    QJsonArray array;
    // Takes go through their JSON form into the model, so writeCSV and the exporter both work from
    // the model's takes.
    for (const Take &t : takes)
        array.append(t.json());
    // Replace leaves the model holding only these takes.
    model.readJSON(QJsonObject{{QStringLiteral("takes"), array}}, ImportMode::Replace);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(model.writeCSV(buffer));
    // The exporter renders the takes read back from the model and must match writeCSV byte for
    // byte.
    const ExportOutput out = TakeExport::render(ExportFormat::Csv, model.takes(), ExportOptions());
    QCOMPARE(out.bytes, buffer.data());
    // The header names Take twice, and the exporter must write it that way too.
    QVERIFY(out.bytes.startsWith("Take,Description,Notes,Start,End,Duration,StartAlt,EndAlt,DurationAlt,Select,Take,Id,Subjects,Marks\n"));
}

void ExportersTest::formatsAreFoundByFilterSuffixAndName()
{
    // For each format, its dialog filter, its suffix on a path and its suffix as a name each map
    // back to it.
    for (ExportFormat format : TakeExport::formats()) {
        QCOMPARE(TakeExport::formatForFilter(TakeExport::filter(format)), std::optional(format));
        // The suffix is upper-cased, so matching a path must ignore case.
        QCOMPARE(TakeExport::formatForPath(QStringLiteral("/x/day.") + TakeExport::suffix(format).toUpper()), std::optional(format));
        QCOMPARE(TakeExport::formatForName(TakeExport::suffix(format)), std::optional(format));
    }
    QCOMPARE(TakeExport::filter(ExportFormat::Csv), QStringLiteral("CSV(*.csv)"));
    // An unknown suffix or name gives an empty optional.
    QVERIFY(!TakeExport::formatForPath(QStringLiteral("/x/day.txt")));
    QVERIFY(!TakeExport::formatForName(QStringLiteral("xml")));
}

// Test entry point with no GUI application object.
QTEST_GUILESS_MAIN(ExportersTest)
#include "tst_exporters.moc"
