#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "storeddevicerecord.h"

#include <optional>

class Take;

// A take's device record as the working file holds it under "deviceRecord": what every device
// enabled at Record did in the take, and the take's verdict. The package writes it (the
// accounting module of the Python package); this class reads it for the take list, the take
// editor, the exports and Python.
//
// The working file holds the record as one line of compact JSON text (storedForm()): a file of
// thousands of takes is read almost as fast as without records, since its parser passes over a
// text and the record is read when it is shown. A record held as an object is read as well. The
// take keeps it as a StoredDeviceRecord.
//
//   {"version": 1, "verdict": "complete" | "partial" | "failed" | "none",
//    "wallStart": ISO 8601 with offset, "wallEnd": ..., "durationMs": int, "final": bool,
//    "devices": [{"kind", "name", "confirms": bool, "startSentMs", "confirmedMs", "clip",
//                 "stopSentMs", "stopConfirmedMs" (int or null), "ok": bool, "outcome": text,
//                 "events": [{"ms", "status", "info"}], "eventsLeftOut": int,
//                 "stillRecordingAfterStop": bool, "wrap": text}],
//    "wrap": text}
//
// A record from a file may hold anything: what is readable is read, at most kMaxDevices devices
// and kMaxEvents events each, texts cut to kMaxText characters, and problem() says what was
// wrong. The take keeps the stored value itself, so nothing of it is lost on the next save.
class DeviceRecord
{
public:
    static constexpr int kMaxDevices = 64;
    static constexpr int kMaxEvents = 100;
    static constexpr int kMaxText = 256;

    struct Event
    {
        qint64 ms = 0;
        QString status;
        QString info;
    };

    struct Device
    {
        QString kind;
        QString name;
        QString clip;
        QString outcome;
        QString wrap;
        bool confirms = true;
        bool ok = false;
        bool stillRecordingAfterStop = false;
        std::optional<qint64> startSentMs;
        std::optional<qint64> confirmedMs;
        std::optional<qint64> stopSentMs;
        std::optional<qint64> stopConfirmedMs;
        QList<Event> events;
        qint64 eventsLeftOut = 0;
    };

    explicit DeviceRecord(const QJsonValue &value);
    explicit DeviceRecord(const StoredDeviceRecord &stored);

    // How many of `takes` hold a record that cannot be read; `first` gets the first one's take
    // name and problem.
    static int countDamaged(const QList<Take> &takes, QString *first = nullptr);
    // The form the take keeps and the working file holds: compact JSON text (kept compressed).
    static StoredDeviceRecord storedForm(const QJsonObject &record);
    // The record as an object, from either stored form; empty when it is neither.
    static QJsonObject objectOf(const StoredDeviceRecord &stored);
    // The record as compact JSON text, whatever the stored form; empty for none.
    static QString textOf(const StoredDeviceRecord &stored);

    // Whether the take has a record at all (older takes have none).
    bool isPresent() const { return m_present; }
    // What was wrong with the stored record; empty when it read cleanly.
    const QString &problem() const { return m_problem; }

    const QString &verdict() const { return m_verdict; }
    const QString &wallStart() const { return m_wallStart; }
    const QString &wallEnd() const { return m_wallEnd; }
    std::optional<qint64> durationMs() const { return m_durationMs; }
    const QList<Device> &devices() const { return m_devices; }
    const QString &wrap() const { return m_wrap; }
    // The package will not change the record any more (the after-stop time has passed).
    bool isFinal() const { return m_final; }

    // Devices that did their part, of all: "4/5"; "-" when no device was enabled; "?" for a
    // record that cannot be read; empty without a record.
    QString summary() const;
    // Every device's timeline as plain text, one device after the other.
    QString timelineText() const;
    // The same for a tool tip: escaped rich text.
    QString toolTip() const;
    // One line per device: "name: outcome" (the exports' column).
    QString outcomeText() const;

private:
    void read(const QJsonValue &value);
    void readText(const QByteArray &utf8);
    void readObject(const QJsonObject &object);
    void complain(const QString &what);

    bool m_present = false;
    bool m_final = false;
    QString m_problem;
    QString m_verdict;
    QString m_wallStart;
    QString m_wallEnd;
    QString m_wrap;
    std::optional<qint64> m_durationMs;
    QList<Device> m_devices;
};
