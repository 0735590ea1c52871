/*
 * Turns a take's stored device record into fields and text, keeping whatever can be read from a
 * damaged record. A constructor marks the record present, then read() dispatches to readText() for
 * JSON text or to readObject() for an object. Each reader reports faults through complain(), which
 * keeps only the first one, and then carries on. The static helpers convert between the
 * StoredDeviceRecord forms, and summary(), timelineText(), toolTip() and outcomeText() render the
 * parsed fields for the take list, tool tips and exports.
 */
#include "devicerecord.h"

#include "take.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Control characters become spaces and the text is cut: a record from a file or a peer may
// hold anything, and this text goes into cells, tool tips and exports.
QString cleanText(const QString &text)
{
    // The text is cut first, and a longer original then has its last kept character replaced by an
    // ellipsis. A 300-character text becomes 256 characters, the 256th being the ellipsis, so the
    // result never exceeds kMaxText.
    QString clean = text.left(DeviceRecord::kMaxText);
    // Control characters such as newline and tab become spaces, so a cell or export field stays on
    // one line.
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    if (text.size() > DeviceRecord::kMaxText)
        clean[clean.size() - 1] = QChar(0x2026);
    return clean;
}

// A missing time reads "never"; 1200 reads "1200 ms".
QString msText(const std::optional<qint64> &ms)
{
    return ms ? QStringLiteral("%1 ms").arg(*ms) : QStringLiteral("never");
}

} // namespace

// Only an undefined value leaves the record absent, so that summary() and the other renderers
// return empty text. A null value still counts as present and is read, which records "not an
// object".
DeviceRecord::DeviceRecord(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    m_present = true;
    read(value);
}

// The text form goes straight to the UTF-8 parser; any other stored value is read as JSON.
DeviceRecord::DeviceRecord(const StoredDeviceRecord &stored)
{
    if (stored.isUndefined())
        return;
    m_present = true;
    if (stored.isString())
        readText(stored.text());
    else
        read(stored.value());
}

// Every take that has a record is parsed in full; takes without one are skipped. `first` is
// written only at the first damaged take and is left untouched when none is damaged.
int DeviceRecord::countDamaged(const QList<Take> &takes, QString *first)
{
    int damaged = 0;
    for (const Take &take : takes) {
        if (take.deviceRecord.isUndefined())
            continue;
        const DeviceRecord read(take.deviceRecord);
        if (read.problem().isEmpty())
            continue;
        if (++damaged == 1 && first)
            *first = QStringLiteral("%1: %2").arg(take.takeName, read.problem());
    }
    return damaged;
}

// Only the first problem is kept, so problem() names the earliest fault in reading order, and
// later faults never overwrite it.
void DeviceRecord::complain(const QString &what)
{
    if (m_problem.isEmpty())
        m_problem = what;
}

StoredDeviceRecord DeviceRecord::storedForm(const QJsonObject &record)
{
    return StoredDeviceRecord::packed(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QJsonObject DeviceRecord::objectOf(const StoredDeviceRecord &stored)
{
    // Text that does not parse, or parses to something other than an object, gives an empty
    // object.
    if (stored.isString())
        return QJsonDocument::fromJson(stored.text()).object();
    const QJsonValue value = stored.value();
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString DeviceRecord::textOf(const StoredDeviceRecord &record)
{
    if (record.isUndefined())
        return {};
    if (record.isString())
        return QString::fromUtf8(record.text());
    const QJsonValue stored = record.value();
    // Any other value, as JSON text (a scalar inside an array, which is then taken off).
    return QString::fromUtf8(QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

void DeviceRecord::read(const QJsonValue &value)
{
    if (value.isString())
        readText(value.toString().toUtf8());
    else if (value.isObject())
        readObject(value.toObject());
    else
        complain(QStringLiteral("not an object"));
}

void DeviceRecord::readText(const QByteArray &utf8)
{
    // A parse failure names Qt's error; valid JSON that is not an object, such as "[1,2]", leaves
    // NoError and reads as "not an object".
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (!document.isObject()) {
        complain(error.error != QJsonParseError::NoError ? QStringLiteral("not JSON text: %1").arg(error.errorString())
                                                         : QStringLiteral("not an object"));
        return;
    }
    readObject(document.object());
}

void DeviceRecord::readObject(const QJsonObject &object)
{
    // In all three readers, a missing or null field gives the empty value or the fallback without
    // complaint. A field of the wrong type complains and also gives the fallback.
    const auto text = [this](const QJsonObject &from, QLatin1String key) {
        const QJsonValue field = from.value(key);
        if (field.isUndefined() || field.isNull())
            return QString();
        if (!field.isString()) {
            complain(QStringLiteral("\"%1\" is not a text").arg(key));
            return QString();
        }
        return cleanText(field.toString());
    };
    const auto number = [this](const QJsonObject &from, QLatin1String key) -> std::optional<qint64> {
        const QJsonValue field = from.value(key);
        if (field.isUndefined() || field.isNull())
            return std::nullopt;
        if (!field.isDouble()) {
            complain(QStringLiteral("\"%1\" is not a number").arg(key));
            return std::nullopt;
        }
        // Fractions are truncated toward zero: 12.9 ms reads as 12.
        return qint64(field.toDouble());
    };
    const auto flag = [this](const QJsonObject &from, QLatin1String key, bool fallback) {
        const QJsonValue field = from.value(key);
        if (field.isUndefined() || field.isNull())
            return fallback;
        if (!field.isBool()) {
            complain(QStringLiteral("\"%1\" is not true or false").arg(key));
            return fallback;
        }
        return field.toBool();
    };

    // The top-level fields are read before "devices", so a bad or missing device list still leaves
    // the verdict, times and wrap readable.
    m_verdict = text(object, QLatin1String("verdict"));
    m_wallStart = text(object, QLatin1String("wallStart"));
    m_wallEnd = text(object, QLatin1String("wallEnd"));
    m_wrap = text(object, QLatin1String("wrap"));
    m_durationMs = number(object, QLatin1String("durationMs"));
    m_final = flag(object, QLatin1String("final"), false);

    const QJsonValue devicesValue = object.value(QLatin1String("devices"));
    // A missing "devices" key fails this test as well, so such a record is damaged and summary()
    // shows "?".
    if (!devicesValue.isArray()) {
        complain(QStringLiteral("\"devices\" is not a list"));
        return;
    }
    const QJsonArray devices = devicesValue.toArray();
    // The loop stops once kMaxDevices devices are kept. Non-object entries are skipped without
    // taking a slot, so 70 entries with 2 non-objects keep the first 64 objects.
    if (devices.size() > kMaxDevices)
        complain(QStringLiteral("%1 devices, more than %2").arg(devices.size()).arg(kMaxDevices));
    for (qsizetype i = 0; i < devices.size() && m_devices.size() < kMaxDevices; ++i) {
        if (!devices.at(i).isObject()) {
            complain(QStringLiteral("a device is not an object"));
            continue;
        }
        const QJsonObject entry = devices.at(i).toObject();
        Device device;
        device.kind = text(entry, QLatin1String("kind"));
        device.name = text(entry, QLatin1String("name"));
        device.clip = text(entry, QLatin1String("clip"));
        device.outcome = text(entry, QLatin1String("outcome"));
        device.wrap = text(entry, QLatin1String("wrap"));
        // A device without "confirms" is taken to be able to confirm, so its confirmed time is
        // shown.
        device.confirms = flag(entry, QLatin1String("confirms"), true);
        device.ok = flag(entry, QLatin1String("ok"), false);
        device.stillRecordingAfterStop = flag(entry, QLatin1String("stillRecordingAfterStop"), false);
        device.startSentMs = number(entry, QLatin1String("startSentMs"));
        device.confirmedMs = number(entry, QLatin1String("confirmedMs"));
        device.stopSentMs = number(entry, QLatin1String("stopSentMs"));
        device.stopConfirmedMs = number(entry, QLatin1String("stopConfirmedMs"));
        // A stored count adds to those cut here: 20 left out already, plus 150 events, gives 20 +
        // 50 = 70.
        device.eventsLeftOut = number(entry, QLatin1String("eventsLeftOut")).value_or(0);
        const QJsonValue eventsValue = entry.value(QLatin1String("events"));
        if (eventsValue.isArray()) {
            const QJsonArray events = eventsValue.toArray();
            if (events.size() > kMaxEvents) {
                complain(QStringLiteral("%1 events, more than %2").arg(events.size()).arg(kMaxEvents));
                device.eventsLeftOut += events.size() - kMaxEvents;
            }
            for (qsizetype e = 0; e < events.size() && device.events.size() < kMaxEvents; ++e) {
                if (!events.at(e).isObject()) {
                    complain(QStringLiteral("an event is not an object"));
                    continue;
                }
                const QJsonObject event = events.at(e).toObject();
                // An event without "ms" sits at 0.
                device.events.append({number(event, QLatin1String("ms")).value_or(0), text(event, QLatin1String("status")),
                                      text(event, QLatin1String("info"))});
            }
        } else if (!eventsValue.isUndefined() && !eventsValue.isNull()) {
            complain(QStringLiteral("\"events\" is not a list"));
        }
        m_devices.append(std::move(device));
    }
}

// A damaged record that still yielded devices shows counts, not "?". Three devices, two ok, one
// still recording after Stop, gives "2/3 !".
QString DeviceRecord::summary() const
{
    if (!m_present)
        return QString();
    if (!m_problem.isEmpty() && m_devices.isEmpty())
        return QStringLiteral("?");
    if (m_devices.isEmpty())
        return QStringLiteral("-");
    qsizetype ok = 0;
    bool flagged = false;
    for (const Device &device : m_devices) {
        ok += device.ok ? 1 : 0;
        flagged = flagged || device.stillRecordingAfterStop;
    }
    QString text = QStringLiteral("%1/%2").arg(ok).arg(m_devices.size());
    if (flagged)
        text += QStringLiteral(" !");
    return text;
}

QString DeviceRecord::timelineText() const
{
    if (!m_present)
        return QString();
    QStringList lines;
    // A duration of 12345 ms shows as "(12.3 s)", with one decimal; a missing end time shows as
    // "?".
    QString head = m_verdict.isEmpty() ? QStringLiteral("Devices") : QStringLiteral("Devices: %1").arg(m_verdict);
    if (!m_wallStart.isEmpty())
        head += QStringLiteral(", %1 to %2").arg(m_wallStart, m_wallEnd.isEmpty() ? QStringLiteral("?") : m_wallEnd);
    if (m_durationMs)
        head += QStringLiteral(" (%1 s)").arg(double(*m_durationMs) / 1000.0, 0, 'f', 1);
    lines << head;
    if (!m_problem.isEmpty())
        lines << QStringLiteral("The stored record is damaged (%1); it is kept as it is.").arg(m_problem);
    if (!m_wrap.isEmpty())
        lines << QStringLiteral("Wrap check: %1").arg(m_wrap);
    for (const Device &device : m_devices) {
        lines << QString();
        QString title = device.name;
        if (!device.kind.isEmpty())
            title += QStringLiteral(" (%1)").arg(device.kind);
        title += QStringLiteral(": %1").arg(device.outcome.isEmpty() ? (device.ok ? QStringLiteral("ok") : QStringLiteral("not ok"))
                                                                    : device.outcome);
        lines << title;
        // A device that cannot confirm shows "- (cannot confirm)" instead of a confirmed time, and
        // the clip is appended only when one is named.
        lines << QStringLiteral("  start sent %1, confirmed %2%3")
                     .arg(msText(device.startSentMs),
                          device.confirms ? msText(device.confirmedMs) : QStringLiteral("- (cannot confirm)"),
                          device.clip.isEmpty() ? QString() : QStringLiteral(", clip %1").arg(device.clip));
        // The stop line appears only once a stop was sent; its confirmation may still read
        // "never".
        if (device.stopSentMs)
            lines << QStringLiteral("  stop sent %1, confirmed %2").arg(msText(device.stopSentMs), msText(device.stopConfirmedMs));
        if (device.stillRecordingAfterStop)
            lines << QStringLiteral("  STILL RECORDING after Stop");
        if (!device.wrap.isEmpty())
            lines << QStringLiteral("  wrap check: %1").arg(device.wrap);
        for (qsizetype i = 0; i < device.events.size(); ++i) {
            const Event &event = device.events.at(i);
            // The left-out marker goes before the middle kept event: with 100 kept events it falls
            // between the 50th and the 51st.
            if (device.eventsLeftOut > 0 && i == device.events.size() / 2)
                lines << QStringLiteral("  ... %1 more events ...").arg(device.eventsLeftOut);
            lines << QStringLiteral("  %1 ms %2 %3").arg(event.ms).arg(event.status, event.info);
        }
    }
    return lines.join(u'\n');
}

QString DeviceRecord::toolTip() const
{
    // Device texts are escaped, so "<" or "&" in a name shows literally; <pre> keeps the line
    // breaks and indentation.
    const QString text = timelineText();
    if (text.isEmpty())
        return text;
    return QStringLiteral("<pre>%1</pre>").arg(text.toHtmlEscaped());
}

// The outcome is used as stored, even when empty, unlike timelineText(), which falls back on "ok"
// or "not ok". A record without devices gives empty text.
QString DeviceRecord::outcomeText() const
{
    QStringList lines;
    for (const Device &device : m_devices) {
        QString line = QStringLiteral("%1: %2").arg(device.name, device.outcome);
        if (device.stillRecordingAfterStop)
            line += QStringLiteral("; still recording after Stop");
        if (!device.clip.isEmpty())
            line += QStringLiteral(" (%1)").arg(device.clip);
        lines << line;
    }
    return lines.join(u'\n');
}
