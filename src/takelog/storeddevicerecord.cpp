#include "storeddevicerecord.h"

#include <QString>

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

QJsonValue StoredDeviceRecord::value() const
{
    switch (m_kind) {
    case Kind::None:
        return QJsonValue(QJsonValue::Undefined);
    case Kind::Text:
        return QString::fromUtf8(m_text);
    case Kind::Other:
        break;
    }
    return m_other;
}
