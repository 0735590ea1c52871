#pragma once

#include <QByteArray>
#include <QJsonValue>

// A take's device record as the take keeps it. The package writes a record as compact JSON text
// and the working file holds it as a string; a day's log holds thousands of them, so the text is
// kept as UTF-8 at its exact length (a JSON string value takes nearly twice that). A record of
// any other type read from a file is kept as that value, and written back as it was.
class StoredDeviceRecord
{
public:
    // No record (older takes have none).
    StoredDeviceRecord() = default;
    // The record as a working file holds it; undefined for none.
    StoredDeviceRecord(const QJsonValue &value);  // NOLINT(google-explicit-constructor): a take's value
    // A record's compact JSON text, UTF-8.
    static StoredDeviceRecord fromText(QByteArray utf8);

    bool isUndefined() const { return m_kind == Kind::None; }
    // Held as text (a string in the file), the usual form.
    bool isString() const { return m_kind == Kind::Text; }
    // The text, UTF-8, when isString().
    const QByteArray &text() const { return m_text; }
    // The record as the working file holds it.
    QJsonValue value() const;

    friend bool operator==(const StoredDeviceRecord &a, const StoredDeviceRecord &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_other == b.m_other;
    }

private:
    enum class Kind : quint8 { None, Text, Other };
    Kind m_kind = Kind::None;
    QByteArray m_text;
    QJsonValue m_other;
};
