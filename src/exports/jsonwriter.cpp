/*
 * Writes JSON incrementally into a byte buffer. The begin and end calls push and pop a level stack
 * whose empty flag decides commas and whether a closing bracket goes on its own line. key() sets
 * m_afterKey, so the value after it gets no separator. Strings are escaped and encoded to UTF-8
 * here, and integral numbers avoid exponent form. Callers must balance begin and end calls and
 * follow each key with exactly one value before finish(), since close() reads the top level.
 */
#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

JsonWriter::JsonWriter(Layout layout, qsizetype reserve)
    : m_indented(layout == Layout::Indented)
{
    // A negative reserve is treated as 0.
    m_out.reserve(size_t(std::max<qsizetype>(reserve, 0)));
}

void JsonWriter::indent()
{
    if (!m_indented)
        return;
    m_out.push_back('\n');
    // Each open level indents by four spaces. The compact layout writes no line breaks or
    // indentation at all.
    m_out.append(m_levels.size() * 4, ' ');
}

// Before a value or a key: the comma and line break after the previous member, except where the
// value follows its key.
void JsonWriter::separate()
{
    // A value follows its key's colon directly, with no comma and no line break.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A top-level value has no siblings, so it needs no separator.
    if (m_levels.empty())
        return;
    // Only the second and later members get a comma: for [1,2] the first separate() clears empty
    // and the second writes ','.
    if (!m_levels.back().empty)
        m_out.push_back(',');
    m_levels.back().empty = false;
    indent();
}

JsonWriter &JsonWriter::beginObject()
{
    separate();
    m_out.push_back('{');
    m_levels.push_back({});
    return *this;
}

void JsonWriter::close(char bracket)
{
    // An empty container closes on its own line: "{}" rather than "{" and "}" on two lines.
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (!empty)
        indent();
    m_out.push_back(bracket);
}

JsonWriter &JsonWriter::endObject()
{
    close('}');
    return *this;
}

JsonWriter &JsonWriter::beginArray()
{
    separate();
    m_out.push_back('[');
    m_levels.push_back({});
    return *this;
}

JsonWriter &JsonWriter::endArray()
{
    close(']');
    return *this;
}

JsonWriter &JsonWriter::key(QStringView name)
{
    separate();
    appendString(name);
    if (m_indented)
        m_out.append(": ", 2);
    else
        m_out.push_back(':');
    m_afterKey = true;
    return *this;
}

void JsonWriter::appendString(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    m_out.push_back('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Printable ASCII is copied as is. Only the quote and the backslash are escaped; '/' is
        // left alone.
        if (c >= 0x20 && c < 0x80) {
            if (c == u'"' || c == u'\\')
                m_out.push_back('\\');
            m_out.push_back(char(c));
        } else if (c < 0x20) {
            switch (c) {
            case u'\n': m_out.append("\\n", 2); break;
            case u'\r': m_out.append("\\r", 2); break;
            case u'\t': m_out.append("\\t", 2); break;
            case u'\b': m_out.append("\\b", 2); break;
            case u'\f': m_out.append("\\f", 2); break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                m_out.append(escaped, 6);
            }
            }
        } else {
            // UTF-8 by hand: a surrogate pair is one code point; a lone surrogate becomes U+FFFD,
            // as QString::toUtf8 makes it.
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
                code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
                ++i;
            } else if (QChar::isSurrogate(c)) {
                code = 0xFFFD;
            }
            char bytes[4];
            int count = 0;
            // Below 0x800 the code takes two bytes: U+00E9 gives C3 A9.
            if (code < 0x800) {
                bytes[count++] = char(0xC0 | (code >> 6));
            } else if (code < 0x10000) {
                bytes[count++] = char(0xE0 | (code >> 12));
                bytes[count++] = char(0x80 | ((code >> 6) & 0x3F));
            } else {
                // Supplementary code points take four bytes: U+1F600 gives F0 9F 98 80.
                bytes[count++] = char(0xF0 | (code >> 18));
                bytes[count++] = char(0x80 | ((code >> 12) & 0x3F));
                bytes[count++] = char(0x80 | ((code >> 6) & 0x3F));
            }
            bytes[count++] = char(0x80 | (code & 0x3F));
            m_out.append(bytes, size_t(count));
        }
    }
    m_out.push_back('"');
}

JsonWriter &JsonWriter::value(QStringView text)
{
    separate();
    appendString(text);
    return *this;
}

JsonWriter &JsonWriter::value(double number)
{
    separate();
    // NaN and infinity have no JSON form, so they are written as null.
    if (!std::isfinite(number)) {
        m_out.append("null");
    } else if (number == std::floor(number) && std::abs(number) < 1e15) {
        // Integral values under 1e15 are written as plain integers, so 3.0 gives "3" and 1e14 has
        // no exponent.
        m_out.append(std::to_string(qint64(number)));
    } else {
        // The shortest text that reads back as the same double.
        m_out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest).toStdString());
    }
    return *this;
}

JsonWriter &JsonWriter::value(qint64 number)
{
    separate();
    m_out.append(std::to_string(number));
    return *this;
}

JsonWriter &JsonWriter::value(bool flag)
{
    separate();
    m_out.append(flag ? "true" : "false");
    return *this;
}

JsonWriter &JsonWriter::null()
{
    separate();
    m_out.append("null");
    return *this;
}

JsonWriter &JsonWriter::value(const QJsonValue &json)
{
    // Arrays and objects recurse through the same calls, so commas and indentation follow the
    // writer's layout. Undefined is written as null like Null.
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return null();
    case QJsonValue::Bool:
        return value(json.toBool());
    case QJsonValue::Double:
        return value(json.toDouble());
    case QJsonValue::String:
        return value(json.toString());
    case QJsonValue::Array: {
        beginArray();
        const QJsonArray array = json.toArray();
        for (const QJsonValue &element : array)
            value(element);
        return endArray();
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = json.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            key(it.key());
            value(it.value());
        }
        return endObject();
    }
    }
    // Any type not listed above is written as null.
    return null();
}

QByteArray JsonWriter::finish()
{
    // The trailing newline ends the document.
    m_out.push_back('\n');
    return QByteArray(m_out.data(), qsizetype(m_out.size()));
}
