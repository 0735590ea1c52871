#include "otioexport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QJsonObject rationalTime(double value, double rate)
{
    return {{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("RationalTime.1")},
            {QStringLiteral("rate"), rate},
            {QStringLiteral("value"), value}};
}

QJsonObject timeRange(qint64 start, qint64 duration, double rate)
{
    return {{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("TimeRange.1")},
            {QStringLiteral("start_time"), rationalTime(double(start), rate)},
            {QStringLiteral("duration"), rationalTime(double(duration), rate)}};
}

QJsonObject mediaReference(const QString &audioFile)
{
    if (audioFile.isEmpty()) {
        return {{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("MissingReference.1")},
                {QStringLiteral("name"), QString()},
                {QStringLiteral("available_range"), QJsonValue()},
                {QStringLiteral("available_image_bounds"), QJsonValue()},
                {QStringLiteral("metadata"), QJsonObject()}};
    }
    return {{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("ExternalReference.1")},
            {QStringLiteral("name"), QString()},
            {QStringLiteral("target_url"), QUrl::fromLocalFile(audioFile).toString(QUrl::FullyEncoded)},
            {QStringLiteral("available_range"), QJsonValue()},
            {QStringLiteral("available_image_bounds"), QJsonValue()},
            {QStringLiteral("metadata"), QJsonObject()}};
}

QJsonObject composition(const QString &schema, const QString &name, const QJsonArray &children)
{
    return {{QStringLiteral("OTIO_SCHEMA"), schema},
            {QStringLiteral("name"), name},
            {QStringLiteral("source_range"), QJsonValue()},
            {QStringLiteral("effects"), QJsonArray()},
            {QStringLiteral("markers"), QJsonArray()},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("metadata"), QJsonObject()},
            {QStringLiteral("children"), children}};
}

} // namespace

ExportOutput exportOtio(const QList<Take> &takes, const ExportOptions &options)
{
    ExportOutput output;
    QJsonArray clips;
    std::optional<TimecodeRate> firstRate;
    qint64 firstStart = 0;
    for (const Take &take : takes) {
        QString why;
        const auto span = ExportTiming::takeSpan(take, options, &why);
        if (!span) {
            output.problems.append(QStringLiteral("OTIO: %1 left out: %2").arg(ExportText::takeLabel(take), why));
            continue;
        }
        const TimecodeRate &rate = span->rate;
        if (!firstRate) {
            firstRate = rate;
            firstStart = span->start;
        }
        const double fps = rate.framesPerSecond();

        QJsonArray markers;
        for (const auto &[timecode, name] : take.marks) {
            TCValue label;
            label = timecode;
            const auto frame = label.isEmpty() ? std::nullopt : rate.frameNumber(label);
            if (!frame) {
                output.problems.append(QStringLiteral("OTIO: mark %1 of %2 left out: not a timecode at %3 fps")
                                           .arg(ExportText::cut(timecode, 40), ExportText::takeLabel(take), rate.text()));
                continue;
            }
            // A mark labelled before the start was set after midnight.
            qint64 at = *frame;
            if (at < span->start)
                at += rate.framesPerDay();
            markers.append(QJsonObject{{QStringLiteral("OTIO_SCHEMA"), QStringLiteral("Marker.2")},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("color"), QStringLiteral("RED")},
                                       {QStringLiteral("comment"), QString()},
                                       {QStringLiteral("marked_range"), timeRange(at, 0, fps)},
                                       {QStringLiteral("metadata"),
                                        QJsonObject{{OtioFormat::MetadataNamespace, QJsonObject{{QStringLiteral("timecode"), timecode}}}}}});
        }

        QJsonObject ours = take.json();
        ours.insert(QStringLiteral("rate"), rate.text());
        ours.insert(QStringLiteral("dropFrame"), rate.dropFrame());
        const QString audioFile = options.audioFiles.value(take.takeName);
        clips.append(QJsonObject{
            {QStringLiteral("OTIO_SCHEMA"), QStringLiteral("Clip.2")},
            {QStringLiteral("name"), take.takeName},
            {QStringLiteral("source_range"), timeRange(span->start, span->duration, fps)},
            {QStringLiteral("media_references"), QJsonObject{{QStringLiteral("DEFAULT_MEDIA"), mediaReference(audioFile)}}},
            {QStringLiteral("active_media_reference_key"), QStringLiteral("DEFAULT_MEDIA")},
            {QStringLiteral("effects"), QJsonArray()},
            {QStringLiteral("markers"), markers},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("metadata"), QJsonObject{{OtioFormat::MetadataNamespace, ours}}},
        });
    }

    QJsonObject track = composition(QStringLiteral("Track.1"), QStringLiteral("Takes"), clips);
    track.insert(QStringLiteral("kind"), QStringLiteral("Video"));
    const QJsonObject stack = composition(QStringLiteral("Stack.1"), QStringLiteral("tracks"), QJsonArray{track});

    QJsonObject header{{QStringLiteral("company"), options.company},
                       {QStringLiteral("project"), options.project},
                       {QStringLiteral("shoot"), options.shoot},
                       {QStringLiteral("date"), options.date.toString(Qt::ISODate)}};
    QJsonObject timeline{
        {QStringLiteral("OTIO_SCHEMA"), QStringLiteral("Timeline.1")},
        {QStringLiteral("name"), options.title()},
        {QStringLiteral("global_start_time"),
         firstRate ? QJsonValue(rationalTime(double(firstStart), firstRate->framesPerSecond())) : QJsonValue()},
        {QStringLiteral("metadata"), QJsonObject{{OtioFormat::MetadataNamespace, header}}},
        {QStringLiteral("tracks"), stack},
    };
    output.bytes = QJsonDocument(timeline).toJson(QJsonDocument::Indented);
    return output;
}
