/*
 * Builds an OpenTimelineIO timeline as compact JSON, appending each schema object to one
 * JsonWriter with its members in a fixed order. exportOtio first asks ExportTiming::takeSpan for
 * every take's frame span and records the takes that have none in problems. It then writes the
 * Timeline, one Stack, one Video Track and a Clip for each usable take, in input order. clip()
 * nests the take's marks as Markers, its media reference and its JSON metadata, and every time
 * value goes through rationalTime and timeRange. All helpers append to the same writer, so the
 * order of calls is the order of the JSON, and each begin must be matched by its end before
 * finish().
 */
#include "otioexport.h"

#include "jsonwriter.h"

#include <QJsonObject>
#include <QUrl>

#include <utility>
#include <vector>

namespace {

// A RationalTime object: value counts frames and rate is frames per second, so value 90000 at rate
// 25 is one hour.
void rationalTime(JsonWriter &json, double value, double rate)
{
    json.beginObject()
        .member(u"OTIO_SCHEMA", u"RationalTime.1")
        .member(u"rate", rate)
        .member(u"value", value)
        .endObject();
}

// A TimeRange made of two RationalTimes at the same rate, with duration written before start_time.
void timeRange(JsonWriter &json, qint64 start, qint64 duration, double rate)
{
    json.beginObject().member(u"OTIO_SCHEMA", u"TimeRange.1");
    json.key(u"duration");
    rationalTime(json, double(duration), rate);
    json.key(u"start_time");
    rationalTime(json, double(start), rate);
    json.endObject();
}

// A take with no audio file gets a MissingReference; otherwise the local path becomes a
// percent-encoded file URL. Both kinds carry the same null bounds, empty metadata and empty name.
void mediaReference(JsonWriter &json, const QString &audioFile)
{
    json.beginObject();
    if (audioFile.isEmpty()) {
        json.member(u"OTIO_SCHEMA", u"MissingReference.1");
    } else {
        json.member(u"OTIO_SCHEMA", u"ExternalReference.1")
            .member(u"target_url", QUrl::fromLocalFile(audioFile).toString(QUrl::FullyEncoded));
    }
    json.key(u"available_image_bounds").null();
    json.key(u"available_range").null();
    json.key(u"metadata").beginObject().endObject();
    json.member(u"name", u"");
    json.endObject();
}

// The members a Track and a Stack share, before their children.
void compositionHead(JsonWriter &json, QStringView schema, const QString &name)
{
    json.member(u"OTIO_SCHEMA", schema);
    json.key(u"effects").beginArray().endArray();
    json.member(u"enabled", true);
    json.key(u"markers").beginArray().endArray();
    json.key(u"metadata").beginObject().endObject();
    json.member(u"name", name);
    json.key(u"source_range").null();
}

// Every RationalTime in the clip uses the span's frames-per-second, so marker and source times
// share one rate.
void clip(JsonWriter &json, const Take &take, const FrameSpan &span, const ExportOptions &options, QStringList &problems)
{
    const TimecodeRate &rate = span.rate;
    const double fps = rate.framesPerSecond();
    json.beginObject();
    json.member(u"OTIO_SCHEMA", u"Clip.2");
    json.member(u"active_media_reference_key", u"DEFAULT_MEDIA");
    json.key(u"effects").beginArray().endArray();
    json.member(u"enabled", true);

    json.key(u"markers").beginArray();
    // Each mark pairs a timecode label with a name. A label that is empty or that rate.frameNumber
    // rejects is reported in problems and skipped, so the Markers array can be shorter than
    // take.marks.
    for (const auto &[timecode, name] : take.marks) {
        TCValue label;
        label = timecode;
        const auto frame = label.isEmpty() ? std::nullopt : rate.frameNumber(label);
        if (!frame) {
            problems.append(QStringLiteral("OTIO: mark %1 of %2 left out: not a timecode at %3 fps")
                                .arg(ExportText::cut(timecode, 40), ExportText::takeLabel(take), rate.text()));
            continue;
        }
        // A mark labelled before the start was set after midnight.
        qint64 at = *frame;
        // At 25 fps, a mark labelled 00:00:30:00 is frame 750, which is below a span starting at
        // 23:59:00:00, so framesPerDay() is added to place the mark after the start.
        if (at < span.start)
            at += rate.framesPerDay();
        json.beginObject();
        json.member(u"OTIO_SCHEMA", u"Marker.2");
        json.member(u"color", u"RED");
        json.member(u"comment", u"");
        json.key(u"marked_range");
        // A marker is a zero-length range at its frame; its original label is also kept under the
        // metadata namespace.
        timeRange(json, at, 0, fps);
        json.key(u"metadata").beginObject();
        json.key(OtioFormat::MetadataNamespace).beginObject().member(u"timecode", timecode).endObject();
        json.endObject();
        json.member(u"name", name);
        json.endObject();
    }
    json.endArray();

    json.key(u"media_references").beginObject().key(u"DEFAULT_MEDIA");
    mediaReference(json, options.audioFiles.value(take.takeName));
    json.endObject();

    // The clip metadata is the take's whole JSON plus the span's rate text and drop-frame flag,
    // written through JsonWriter's QJsonValue path.
    QJsonObject ours = take.json();
    ours.insert(QStringLiteral("rate"), rate.text());
    ours.insert(QStringLiteral("dropFrame"), rate.dropFrame());
    json.key(u"metadata").beginObject().key(OtioFormat::MetadataNamespace).value(QJsonValue(ours)).endObject();
    json.member(u"name", take.takeName);
    json.key(u"source_range");
    // The source range is the take's own timecode span in frames from midnight, not a position on
    // the track.
    timeRange(json, span.start, span.duration, fps);
    json.endObject();
}

} // namespace

ExportOutput exportOtio(const QList<Take> &takes, const ExportOptions &options)
{
    ExportOutput output;
    // The spans first: the timeline's start time comes from the first usable take.
    std::vector<std::pair<const Take *, FrameSpan>> usable;
    // Spans are collected before any writing because global_start_time needs the first usable
    // span, and that take can come after takes that are left out.
    usable.reserve(size_t(takes.size()));
    for (const Take &take : takes) {
        QString why;
        if (const auto span = ExportTiming::takeSpan(take, options, &why))
            usable.emplace_back(&take, *span);
        else
            output.problems.append(QStringLiteral("OTIO: %1 left out: %2").arg(ExportText::takeLabel(take), why));
    }

    // Compact: indented, a day's timeline is mostly spaces (several megabytes of them).
    JsonWriter json(JsonWriter::Layout::Compact, 4096 + qsizetype(usable.size()) * 2048);
    json.beginObject();
    json.member(u"OTIO_SCHEMA", u"Timeline.1");
    json.key(u"global_start_time");
    // With no usable take the global start time is null, not a zero time.
    if (!usable.empty())
        rationalTime(json, double(usable.front().second.start), usable.front().second.rate.framesPerSecond());
    else
        json.null();
    json.key(u"metadata").beginObject().key(OtioFormat::MetadataNamespace).beginObject()
        .member(u"company", options.company)
        .member(u"date", options.date.toString(Qt::ISODate))
        .member(u"project", options.project)
        .member(u"shoot", options.shoot)
        .endObject().endObject();
    json.member(u"name", options.title());
    json.key(u"tracks").beginObject();
    compositionHead(json, u"Stack.1", QStringLiteral("tracks"));
    json.key(u"children").beginArray().beginObject();
    // The Stack holds a single Track named Takes, whose children are the clips in the order of
    // takes.
    compositionHead(json, u"Track.1", QStringLiteral("Takes"));
    json.member(u"kind", u"Video");
    json.key(u"children").beginArray();
    for (const auto &[take, span] : usable)
        clip(json, *take, span, options, output.problems);
    // Closes, in order, the clips array, the Track, the Stack's children array, the Stack under
    // tracks, and the Timeline.
    json.endArray().endObject().endArray().endObject().endObject();
    output.bytes = json.finish();
    return output;
}
