#include "workingfilejson.h"

#include "takelogkeys.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>

namespace WorkingFileJson {

namespace {

// The content bytes of a string, without its quotes.
struct Span
{
    qsizetype begin;
    qsizetype end;
};

// Where the string whose content starts at `from` ends (the index of its closing quote), or -1
// when it does not end. An escape's second byte never ends it.
qsizetype stringEnd(const char *data, qsizetype size, qsizetype from)
{
    qsizetype at = from;
    while (at < size) {
        const auto *quote = static_cast<const char *>(std::memchr(data + at, '"', size_t(size - at)));
        if (!quote)
            return -1;
        const auto *escape = static_cast<const char *>(std::memchr(data + at, '\\', size_t(quote - (data + at))));
        if (!escape)
            return quote - data;
        at = (escape - data) + 2;
    }
    return -1;
}

qsizetype skipSpace(const char *data, qsizetype size, qsizetype at)
{
    while (at < size && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
        ++at;
    return at;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The string's text, or false where the reading is better left to Qt's parser: raw control
// characters, escapes of surrogates, unknown escapes, bytes that are not UTF-8. Runs of plain
// ASCII (a record's usual content) go straight into the text; the rest is decoded from UTF-8.
bool unescape(const char *text, qsizetype size, QString &out)
{
    out.clear();
    out.reserve(size);
    QByteArray utf8;
    const auto flush = [&utf8, &out] {
        if (utf8.isEmpty())
            return true;
        const QString decoded = QString::fromUtf8(utf8);
        utf8.clear();
        // Bytes that are not UTF-8 come out as replacement characters; Qt's parser refuses them.
        if (decoded.contains(QChar::ReplacementCharacter))
            return false;
        out.append(decoded);
        return true;
    };
    qsizetype at = 0;
    while (at < size) {
        const auto *escape = static_cast<const char *>(std::memchr(text + at, '\\', size_t(size - at)));
        const qsizetype run = escape ? escape - (text + at) : size - at;
        unsigned char lowest = 0xFF;
        unsigned char highest = 0;
        for (qsizetype i = 0; i < run; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            lowest = std::min(lowest, byte);
            highest = std::max(highest, byte);
        }
        if (lowest < 0x20)
            return false;
        if (highest < 0x80) {
            if (!flush())
                return false;
            out.append(QLatin1StringView(text + at, run));
        } else {
            utf8.append(text + at, run);
        }
        at += run;
        if (!escape)
            break;
        if (at + 1 >= size)
            return false;
        char plain = 0;
        switch (text[at + 1]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            if (at + 6 > size)
                return false;
            uint code = 0;
            for (int i = 2; i < 6; ++i) {
                const int digit = hexDigit(text[at + i]);
                if (digit < 0)
                    return false;
                code = code * 16 + uint(digit);
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                return false;
            if (!flush())
                return false;
            out.append(QChar(char16_t(code)));
            at += 6;
            continue;
        }
        default:
            return false;
        }
        if (utf8.isEmpty())
            out.append(QLatin1Char(plain));
        else
            utf8.append(plain);
        at += 2;
    }
    return flush();
}

// The takes' record strings cut out of `bytes` (each replaced by its number in `spans`), or an
// empty array when there is none.
QByteArray withoutRecords(const QByteArray &bytes, QList<Span> &spans)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    static constexpr char kKey[] = "deviceRecord";
    static constexpr qsizetype kKeySize = sizeof(kKey) - 1;
    static_assert(kKeySize == TakeLogKeys::Json::DeviceRecord.size());

    QByteArray reduced;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < size) {
        // Outside strings a quote can only start one.
        const auto *quote = static_cast<const char *>(std::memchr(data + at, '"', size_t(size - at)));
        if (!quote)
            break;
        const qsizetype begin = quote - data + 1;
        const qsizetype end = stringEnd(data, size, begin);
        if (end < 0)
            return {};
        at = end + 1;
        if (end - begin != kKeySize || std::memcmp(data + begin, kKey, size_t(kKeySize)) != 0)
            continue;
        qsizetype next = skipSpace(data, size, at);
        if (next >= size || data[next] != ':')
            continue;
        next = skipSpace(data, size, next + 1);
        if (next >= size || data[next] != '"')
            continue;
        const qsizetype valueBegin = next + 1;
        const qsizetype valueEnd = stringEnd(data, size, valueBegin);
        if (valueEnd < 0)
            return {};
        if (reduced.isEmpty())
            reduced.reserve(size / 2);
        reduced.append(data + copied, valueBegin - copied);
        reduced.append(QByteArray::number(spans.size()));
        copied = valueEnd;
        spans.append({valueBegin, valueEnd});
        at = valueEnd + 1;
    }
    if (!spans.isEmpty())
        reduced.append(data + copied, size - copied);
    return reduced;
}

// `document` with every take's record number replaced by its text; false when the numbers do
// not come back exactly once each, on takes.
bool putBack(QJsonDocument &document, const QStringList &texts)
{
    QJsonObject root = document.object();
    const QJsonValue takesValue = root.value(TakeLogKeys::Json::Takes);
    if (!takesValue.isArray())
        return false;
    QJsonArray takes = takesValue.toArray();
    QList<bool> used(texts.size(), false);
    qsizetype restored = 0;
    for (qsizetype row = 0; row < takes.size(); ++row) {
        const QJsonValue value = takes.at(row);
        if (!value.isObject())
            continue;
        QJsonObject take = value.toObject();
        const QJsonValue record = take.value(TakeLogKeys::Json::DeviceRecord);
        if (!record.isString())
            continue;
        bool ok = false;
        const qsizetype index = record.toString().toLongLong(&ok);
        if (!ok || index < 0 || index >= texts.size() || used.at(index))
            return false;
        used[index] = true;
        take.insert(TakeLogKeys::Json::DeviceRecord, texts.at(index));
        takes.replace(row, take);
        ++restored;
    }
    if (restored != texts.size())
        return false;
    root.insert(TakeLogKeys::Json::Takes, takes);
    document = QJsonDocument(root);
    return true;
}

} // namespace

QJsonDocument parse(const QByteArray &bytes, QJsonParseError *error, bool *recordsCutOut)
{
    if (recordsCutOut)
        *recordsCutOut = false;
    QList<Span> spans;
    const QByteArray reduced = withoutRecords(bytes, spans);
    if (spans.isEmpty())
        return QJsonDocument::fromJson(bytes, error);

    QJsonParseError reducedError{};
    QJsonDocument document = QJsonDocument::fromJson(reduced, &reducedError);
    if (reducedError.error != QJsonParseError::NoError || !document.isObject())
        return QJsonDocument::fromJson(bytes, error);
    QStringList texts;
    texts.reserve(spans.size());
    for (const Span &span : spans) {
        QString text;
        if (!unescape(bytes.constData() + span.begin, span.end - span.begin, text))
            return QJsonDocument::fromJson(bytes, error);
        texts.append(std::move(text));
    }
    if (!putBack(document, texts))
        return QJsonDocument::fromJson(bytes, error);
    if (error) {
        error->offset = 0;
        error->error = QJsonParseError::NoError;
    }
    if (recordsCutOut)
        *recordsCutOut = true;
    return document;
}

} // namespace WorkingFileJson
