/*
 * Moves a take's device record between the working file's JSON value, plain UTF-8 text and
 * compressed text. The JSON constructor sorts the value: undefined stays None, a string goes
 * through fromText, and anything else is kept as Other. packed compresses only text of at least
 * kPackFromBytes bytes, and only when that shrinks it; text() and value() expand it again.
 */
#include "storeddevicerecord.h"

#include <QString>

namespace {

// Below this a record gains little from compression.
constexpr qsizetype kPackFromBytes = 256;

} // namespace

StoredDeviceRecord::StoredDeviceRecord(const QJsonValue &value)
{
    if (value.isUndefined())
        return;
    if (value.isString()) {
        *this = fromText(value.toString().toUtf8());
        return;
    }
    m_kind = Kind::Other;
    m_other = value;
}

StoredDeviceRecord StoredDeviceRecord::fromText(QByteArray utf8)
{
    StoredDeviceRecord record;
    record.m_kind = Kind::Text;
    // Conversions and writers leave room to grow; a kept record never grows.
    utf8.squeeze();
    record.m_text = std::move(utf8);
    return record;
}

StoredDeviceRecord StoredDeviceRecord::packed(const QByteArray &utf8)
{
    if (utf8.size() < kPackFromBytes)
        return fromText(utf8);
    QByteArray compressed = qCompress(utf8);
    // A 300-byte text that compresses to 310 bytes stays plain Text.
    if (compressed.isEmpty() || compressed.size() >= utf8.size())
        return fromText(utf8);
    // fromText also trims the compressed buffer; only the kind then changes to Packed.
    StoredDeviceRecord record = fromText(std::move(compressed));
    record.m_kind = Kind::Packed;
    return record;
}

QByteArray StoredDeviceRecord::text() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Packed:
        return qUncompress(m_text);
    case Kind::None:
    case Kind::Other:
        break;
    }
    // None and Other records hold no text, so they give an empty array.
    return QByteArray();
}

QJsonValue StoredDeviceRecord::value() const
{
    switch (m_kind) {
    case Kind::None:
        return QJsonValue(QJsonValue::Undefined);
    case Kind::Text:
    case Kind::Packed:
        return QString::fromUtf8(text());
    case Kind::Other:
        break;
    }
    return m_other;
}

bool operator==(const StoredDeviceRecord &a, const StoredDeviceRecord &b)
{
    // One text held in the two forms is one record.
    if (a.isString() && b.isString() && a.m_kind != b.m_kind)
        return a.text() == b.text();
    // With equal kinds the held bytes are compared as they are, so two Packed records are compared
    // by their compressed bytes.
    return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_other == b.m_other;
}
