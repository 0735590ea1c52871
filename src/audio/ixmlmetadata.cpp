/*
 * Builds the iXML document for a take: project, scene, take, tape, note, speed and timecode, and
 * one named track per channel. document() writes the XML in a local lambda. When the result is
 * larger than maxBytes, it writes it again with shorter texts: first only the note is cut, to the
 * longest length found by halving that fits, then every other text shares one searched length.
 * Every text passes through xmlText(), which drops characters XML 1.0 refuses, and cutText(),
 * which ends a shortened text with three dots.
 */
#include "ixmlmetadata.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Only what XML 1.0 allows: tab, line breaks and everything from space up, no lone surrogates
// and none of U+FFFE, U+FFFF.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A high surrogate followed by a low one is a valid pair and is copied whole, moving the
        // index past both; any other surrogate falls through and is dropped below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Control characters below space are dropped except tab, line feed and carriage return.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        out += c;
    }
    return out;
}

QString cutText(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // The result is length characters in all, three of them dots: length 10 on a 12-character text
    // keeps 7. For a length below 3, a nonempty text becomes "..." alone.
    qsizetype keep = std::max<qsizetype>(0, length - 3);
    // Keeping a high surrogate without its low half would split a character, so the pair goes
    // entirely.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("...");
}

} // namespace

QString IxmlMetadata::rateFraction(double rate, bool dropFrame)
{
    const auto near = [rate](double value) { return std::abs(rate - value) < 0.01; };
    // The negated test also returns an empty text for NaN, not only for zero and negative rates.
    if (!(rate > 0.0))
        return QString();
    if (near(23.976) || near(23.98))
        return QStringLiteral("24000/1001");
    // A nominal 30 or 60 counts as the 1001 rate only with dropFrame; without it, 30 gives "30/1".
    if (near(29.97) || (dropFrame && near(30.0)))
        return QStringLiteral("30000/1001");
    if (near(59.94) || (dropFrame && near(60.0)))
        return QStringLiteral("60000/1001");
    // Any other rate is rounded to a whole number: 25 gives "25/1", 24.4 gives "24/1".
    return QStringLiteral("%1/1").arg(std::lround(rate));
}

QStringList IxmlMetadata::trackNamesFor(int channels, int ltcChannelA, int ltcChannelB)
{
    QStringList names;
    for (int channel = 0; channel < channels; ++channel) {
        // Channels count from 0 here but names from 1: with 4 channels and ltcChannelA 3, the
        // names are Channel 1 to Channel 3, then LTC A. If both LTC indexes are equal, A wins.
        if (channel == ltcChannelA)
            names.append(QStringLiteral("LTC A"));
        else if (channel == ltcChannelB)
            names.append(QStringLiteral("LTC B"));
        else
            names.append(QStringLiteral("Channel %1").arg(channel + 1));
    }
    return names;
}

QByteArray IxmlMetadata::document(qsizetype maxBytes) const
{
    // Writes the whole document with the note cut to noteLength characters and every other text,
    // track names included, cut to textLength.
    const auto write = [this](qsizetype noteLength, qsizetype textLength) {
        QByteArray bytes;
        QXmlStreamWriter xml(&bytes);
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(1);
        xml.writeStartDocument(QStringLiteral("1.0"));
        xml.writeStartElement(QStringLiteral("BWFXML"));
        xml.writeTextElement(QStringLiteral("IXML_VERSION"), QStringLiteral("2.10"));
        const auto text = [&](const QString &name, const QString &value) {
            xml.writeTextElement(name, cutText(xmlText(value), textLength));
        };
        text(QStringLiteral("PROJECT"), project);
        text(QStringLiteral("SCENE"), scene);
        text(QStringLiteral("TAKE"), take);
        text(QStringLiteral("TAPE"), tape);
        xml.writeTextElement(QStringLiteral("CIRCLED"), circled ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        xml.writeTextElement(QStringLiteral("NOTE"), cutText(xmlText(note), noteLength));

        xml.writeStartElement(QStringLiteral("SPEED"));
        if (!timecodeRate.isEmpty()) {
            xml.writeTextElement(QStringLiteral("MASTER_SPEED"), timecodeRate);
            xml.writeTextElement(QStringLiteral("CURRENT_SPEED"), timecodeRate);
            xml.writeTextElement(QStringLiteral("TIMECODE_RATE"), timecodeRate);
            xml.writeTextElement(QStringLiteral("TIMECODE_FLAG"), dropFrame ? QStringLiteral("DF") : QStringLiteral("NDF"));
        }
        xml.writeTextElement(QStringLiteral("FILE_SAMPLE_RATE"), QString::number(sampleRate));
        if (bitDepth > 0)
            xml.writeTextElement(QStringLiteral("AUDIO_BIT_DEPTH"), QString::number(bitDepth));
        xml.writeTextElement(QStringLiteral("DIGITIZER_SAMPLE_RATE"), QString::number(sampleRate));
        if (!timecodeRate.isEmpty()) {
            xml.writeTextElement(QStringLiteral("TIMESTAMP_SAMPLE_RATE"), QString::number(sampleRate));
            // The 64-bit sample count is split into 32-bit halves: 8,294,304,000 samples give HI 1
            // and LO 3,999,336,704.
            xml.writeTextElement(QStringLiteral("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI"),
                                 QString::number(quint32(samplesSinceMidnight >> 32)));
            xml.writeTextElement(QStringLiteral("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO"),
                                 QString::number(quint32(samplesSinceMidnight & 0xFFFFFFFFu)));
        }
        xml.writeEndElement();

        xml.writeStartElement(QStringLiteral("TRACK_LIST"));
        xml.writeTextElement(QStringLiteral("TRACK_COUNT"), QString::number(trackNames.size()));
        for (qsizetype i = 0; i < trackNames.size(); ++i) {
            xml.writeStartElement(QStringLiteral("TRACK"));
            xml.writeTextElement(QStringLiteral("CHANNEL_INDEX"), QString::number(i + 1));
            xml.writeTextElement(QStringLiteral("INTERLEAVE_INDEX"), QString::number(i + 1));
            xml.writeTextElement(QStringLiteral("NAME"), cutText(xmlText(trackNames.at(i)), textLength));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
        return bytes;
    };

    // Whole texts where they fit; else the note is cut down, then every text.
    constexpr qsizetype Unlimited = std::numeric_limits<qsizetype>::max() / 2;
    QByteArray bytes = write(Unlimited, Unlimited);
    if (bytes.size() <= maxBytes)
        return bytes;
    // The longest cut that fits, found by halving: the note first, then every text.
    const auto longest = [&](qsizetype high, const auto &fits) {
        qsizetype low = 0;
        while (low < high) {
            // Rounding the middle up lets low advance: with high 10 the first probe is 5, and if
            // it fits the next is 8. The search assumes a length that fits still fits when
            // shorter.
            const qsizetype middle = low + (high - low + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    // A cut to 0 still leaves "..." for a nonempty note, so this tests the shortest note cutText
    // makes.
    if (write(0, Unlimited).size() <= maxBytes) {
        const qsizetype note = longest(this->note.size(), [&](qsizetype n) { return write(n, Unlimited).size() <= maxBytes; });
        return write(note, Unlimited);
    }
    // The search bound is the longest text that textLength cuts; any higher limit changes nothing.
    qsizetype longestText = 0;
    for (const QString &value : {project, scene, take, tape})
        longestText = std::max(longestText, value.size());
    for (const QString &value : trackNames)
        longestText = std::max(longestText, value.size());
    const qsizetype textLength = longest(longestText, [&](qsizetype n) { return write(0, n).size() <= maxBytes; });
    return write(0, textLength);
}
