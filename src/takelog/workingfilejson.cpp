#include "workingfilejson.h"

#include "takelogkeys.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QtAlgorithms>
#include <QString>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace WorkingFileJson {

namespace {

// The content bytes of a string, without its quotes.
struct Span
{
    qsizetype begin;
    qsizetype end;
};

// Where the first quote or backslash at or after `at` is, or `size` when there is none. A
// record's text is mostly short runs between escaped quotes: sixteen bytes are looked at at once.
qsizetype nextQuoteOrBackslash(const char *data, qsizetype size, qsizetype at)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= size; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        if (found)
            return at + qCountTrailingZeroBits(uint(found));
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == '"' || data[at] == '\\')
            return at;
    }
    return size;
}

// Where the string whose content starts at `from` ends (the index of its closing quote), or -1
// when it does not end. An escape's second byte never ends it; `escaped` tells whether there
// was one.
qsizetype stringEnd(const char *data, qsizetype size, qsizetype from, bool *escaped = nullptr)
{
    qsizetype at = from;
    while (true) {
        at = nextQuoteOrBackslash(data, size, at);
        if (at >= size)
            return -1;
        if (data[at] == '"')
            return at;
        if (escaped)
            *escaped = true;
        at += 2;
    }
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

// The string's text, UTF-8, or nothing where the reading is better left to Qt's parser: raw
// control characters, escapes of surrogates, unknown escapes, bytes that are not UTF-8. The text
// is unescaped into `buffer` (reused from string to string) and copied out at its length.
std::optional<QByteArray> unescaped(const char *text, qsizetype size, QByteArray &buffer)
{
    // Unescaping never lengthens a text (six bytes of \uXXXX give at most three); sixteen more
    // for the whole chunks written at once.
    buffer.resize(size + 16);
    char *const first = buffer.data();
    char *out = first;
    bool ascii = true;
    qsizetype at = 0;
    while (at < size) {
#if defined(__SSE2__)
        // Whole chunks of plain ASCII are copied as they are; the chunk's first byte that is not
        // (a backslash, a control character or a byte beyond ASCII, which counts as negative) is
        // looked at below.
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (at + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chunk);
            const int special = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, backslash), _mm_cmplt_epi8(chunk, space)));
            if (special) {
                const int plain = int(qCountTrailingZeroBits(uint(special)));
                out += plain;
                at += plain;
                break;
            }
            out += 16;
            at += 16;
        }
        if (at >= size)
            break;
#endif
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte != '\\') {
            if (byte < 0x20)
                return std::nullopt;
            ascii = ascii && byte < 0x80;
            *out++ = char(byte);
            ++at;
            continue;
        }
        if (at + 1 >= size)
            return std::nullopt;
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
                return std::nullopt;
            uint code = 0;
            for (int i = 2; i < 6; ++i) {
                const int digit = hexDigit(text[at + i]);
                if (digit < 0)
                    return std::nullopt;
                code = code * 16 + uint(digit);
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                return std::nullopt;
            if (code < 0x80) {
                *out++ = char(code);
            } else if (code < 0x800) {
                *out++ = char(0xC0 | (code >> 6));
                *out++ = char(0x80 | (code & 0x3F));
                ascii = false;
            } else {
                *out++ = char(0xE0 | (code >> 12));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
                *out++ = char(0x80 | (code & 0x3F));
                ascii = false;
            }
            at += 6;
            continue;
        }
        default:
            return std::nullopt;
        }
        *out++ = plain;
        at += 2;
    }
    const qsizetype length = out - first;
    // Bytes that are not UTF-8 come out as replacement characters; Qt's parser refuses them.
    if (!ascii && QString::fromUtf8(first, length).contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return QByteArray(first, length);
}

// The takes' record strings cut out of `bytes` (each replaced by its number in `spans`). False
// when the file is better left to Qt's parser whole: a string that does not end, or a key
// written with escapes (which could spell the record key where this scan does not see it).
bool withoutRecords(const QByteArray &bytes, QByteArray &reduced, QList<Span> &spans)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    static constexpr char kKey[] = "deviceRecord";
    static constexpr qsizetype kKeySize = sizeof(kKey) - 1;
    static_assert(kKeySize == TakeLogKeys::Json::DeviceRecord.size());

    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < size) {
        // Outside strings a quote can only start one.
        const auto *quote = static_cast<const char *>(std::memchr(data + at, '"', size_t(size - at)));
        if (!quote)
            break;
        const qsizetype begin = quote - data + 1;
        bool escaped = false;
        const qsizetype end = stringEnd(data, size, begin, &escaped);
        if (end < 0)
            return false;
        at = end + 1;
        const bool key = escaped || (end - begin == kKeySize && std::memcmp(data + begin, kKey, size_t(kKeySize)) == 0);
        if (!key)
            continue;
        qsizetype next = skipSpace(data, size, at);
        if (next >= size || data[next] != ':')
            continue;
        if (escaped)
            return false;
        next = skipSpace(data, size, next + 1);
        if (next >= size || data[next] != '"')
            continue;
        const qsizetype valueBegin = next + 1;
        const qsizetype valueEnd = stringEnd(data, size, valueBegin);
        if (valueEnd < 0)
            return false;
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
    return true;
}

// The number a take holds in place of its record, or -1 when it holds none.
qsizetype recordNumber(const QByteArray &held, qsizetype count)
{
    bool ok = false;
    const qsizetype number = held.toLongLong(&ok);
    return ok && number >= 0 && number < count ? number : -1;
}

// Whether every record number comes back exactly once, on a take.
bool numbersOnTakes(const QJsonObject &root, qsizetype count)
{
    const QJsonValue takesValue = root.value(TakeLogKeys::Json::Takes);
    if (!takesValue.isArray())
        return false;
    const QJsonArray takes = takesValue.toArray();
    QList<bool> used(count, false);
    qsizetype found = 0;
    for (const QJsonValue &value : takes) {
        if (!value.isObject())
            continue;
        // Records of other types stay in the document as they are.
        const QJsonValue held = value.toObject().value(TakeLogKeys::Json::DeviceRecord);
        if (!held.isString())
            continue;
        const qsizetype number = recordNumber(held.toString().toLatin1(), count);
        if (number < 0 || used.at(number))
            return false;
        used[number] = true;
        ++found;
    }
    return found == count;
}

} // namespace

StoredDeviceRecord Split::record(const StoredDeviceRecord &held) const
{
    const qsizetype number = records.isEmpty() || !held.isString() ? -1 : recordNumber(held.text(), records.size());
    return number < 0 ? held : records.at(number);
}

Split parseSplit(const QByteArray &bytes, QJsonParseError *error)
{
    const auto whole = [&bytes, error] { return Split{QJsonDocument::fromJson(bytes, error), {}}; };
    QByteArray reduced;
    QList<Span> spans;
    if (!withoutRecords(bytes, reduced, spans) || spans.isEmpty())
        return whole();

    QJsonParseError reducedError{};
    Split split{QJsonDocument::fromJson(reduced, &reducedError), {}};
    reduced.clear();
    if (reducedError.error != QJsonParseError::NoError || !split.document.isObject()
        || !numbersOnTakes(split.document.object(), spans.size()))
        return whole();
    split.records.reserve(spans.size());
    QByteArray buffer;
    for (const Span &span : spans) {
        std::optional<QByteArray> text = unescaped(bytes.constData() + span.begin, span.end - span.begin, buffer);
        if (!text)
            return whole();
        split.records.append(StoredDeviceRecord::fromText(std::move(*text)));
    }
    if (error) {
        error->offset = 0;
        error->error = QJsonParseError::NoError;
    }
    return split;
}

QJsonDocument parse(const QByteArray &bytes, QJsonParseError *error, bool *recordsCutOut)
{
    Split split = parseSplit(bytes, error);
    if (recordsCutOut)
        *recordsCutOut = !split.records.isEmpty();
    if (split.records.isEmpty())
        return split.document;
    QJsonObject root = split.document.object();
    QJsonArray takes = root.value(TakeLogKeys::Json::Takes).toArray();
    for (qsizetype row = 0; row < takes.size(); ++row) {
        QJsonObject take = takes.at(row).toObject();
        const QJsonValue held = take.value(TakeLogKeys::Json::DeviceRecord);
        if (!held.isString())
            continue;
        take.insert(TakeLogKeys::Json::DeviceRecord, split.record(held).value());
        takes.replace(row, take);
    }
    root.insert(TakeLogKeys::Json::Takes, takes);
    return QJsonDocument(root);
}

} // namespace WorkingFileJson
