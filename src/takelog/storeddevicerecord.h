#pragma once

#include <QByteArray>
#include <QJsonValue>

// A take's device record as the take keeps it. The package writes a record as compact JSON text
// and the working file holds it as a string; a day's log holds thousands of them, so the text is
// kept as UTF-8 at its exact length (a JSON string value takes nearly twice that). A record of
// any other type read from a file is kept as that value, and written back as it was.
//
// Records handed over while the program runs are kept compressed (a quarter of their size:
// they repeat the same keys and names), as every take recorded through a day gets one; a record
// read from a file is kept as read, so that a long log loads without compressing each one.
class StoredDeviceRecord
{
public:
    // No record (older takes have none).
    StoredDeviceRecord() = default;
    // The record as a working file holds it; undefined for none.
    StoredDeviceRecord(const QJsonValue &value);  // NOLINT(google-explicit-constructor): a take's value
    // A record's compact JSON text, UTF-8.
    static StoredDeviceRecord fromText(QByteArray utf8);
    // The same, kept compressed where that makes it smaller.
    static StoredDeviceRecord packed(const QByteArray &utf8);

    bool isUndefined() const { return m_kind == Kind::None; }
    // Held as text (a string in the file), the usual form.
    bool isString() const { return m_kind == Kind::Text || m_kind == Kind::Packed; }
    // The text, UTF-8, when isString().
    QByteArray text() const;
    // The record as the working file holds it.
    QJsonValue value() const;
    // The bytes held for the record (its text, or that compressed).
    qsizetype heldBytes() const { return m_text.size(); }

    friend bool operator==(const StoredDeviceRecord &a, const StoredDeviceRecord &b);

private:
    enum class Kind : quint8 { None, Text, Packed, Other };
    Kind m_kind = Kind::None;
    QByteArray m_text;  // Text: the text; Packed: the text compressed
    QJsonValue m_other;
};
