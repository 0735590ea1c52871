/*
 * Checks the writer's files byte by byte against chunk layouts and reference encodings worked out
 * here, then against ffprobe, ffmpeg, MediaInfo and libsndfile. Each test writes into the one
 * temporary directory, reads the file back whole, walks its chunks as a reader would, and compares
 * the data chunk with expectedPcm. checkReadable bundles the outside readers and is shared by
 * several tests, including a copy taken mid-take. Error paths are driven by invalid formats, bad
 * bext fields, unopenable paths and a process file-size limit. Each case checks both the exception
 * text and what is left on disk.
 */
#include "../filesizelimit.h"
#include "bw64testsupport.h"
#include "bw64utils.h"
#include "bw64writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <csignal>
#include <limits>
#include <random>
#include <sstream>

#include <sys/resource.h>

using namespace bw64test;
using bw64::Bw64Writer;
using bw64::utils::fourCC;

namespace {

// position is the offset of the chunk's id, so its body starts at position + 8. size is the 32-bit
// field as written, without any pad byte.
struct ChunkEntry
{
    QString id;
    qsizetype position;
    std::uint32_t size;
};

// Walks the chunks after "WAVE" the way a reader does, honouring pad bytes. `end` is where the
// walk stopped: the file length when the sizes and pads add up.
std::vector<ChunkEntry> walkChunks(const QByteArray &file, qsizetype *end)
{
    std::vector<ChunkEntry> chunks;
    // Starts after "RIFF", the RIFF size and "WAVE", at byte 12.
    qsizetype position = 12;
    // Stops once fewer than 8 bytes remain for a chunk header. A body that runs past the end is
    // still listed, and `end` then lies beyond the file length.
    while (position + 8 <= file.size()) {
        const std::uint32_t size = le32(file, position + 4);
        chunks.push_back({QString::fromLatin1(file.mid(position, 4)), position, size});
        // An odd size skips a pad byte. For example, bext of 609 bytes at 84 puts the next chunk
        // at 84 + 8 + 609 + 1 = 702.
        position += 8 + qsizetype(size) + qsizetype(size & 1);
    }
    *end = position;
    return chunks;
}

// Gives the form "id@position+size" (for example "fmt @60+16"), the strings that layout_data
// lists.
QString describe(const std::vector<ChunkEntry> &chunks)
{
    QStringList parts;
    for (const auto &c : chunks)
        parts << QStringLiteral("%1@%2+%3").arg(c.id).arg(c.position).arg(c.size);
    return parts.join(QLatin1Char(' '));
}

// Returns the first chunk with that id, or nullptr. The pointer points into `chunks` and is valid
// only while that vector lives.
const ChunkEntry *findChunk(const std::vector<ChunkEntry> &chunks, const char *id)
{
    for (const auto &c : chunks) {
        if (c.id == QLatin1String(id))
            return &c;
    }
    return nullptr;
}

// Returns an empty array when there is no data chunk. mid stops at the file end when the size
// field claims more.
QByteArray dataBody(const QByteArray &file)
{
    qsizetype end = 0;
    const auto chunks = walkChunks(file, &end);
    const ChunkEntry *data = findChunk(chunks, "data");
    return data ? file.mid(data->position + 8, data->size) : QByteArray();
}

// When the common prefix matches, reports the two lengths instead.
QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const qsizetype n = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (actual[i] != expected[i])
            return QStringLiteral("first difference at byte %1 of %2").arg(i).arg(expected.size());
    }
    return QStringLiteral("%1 bytes instead of %2").arg(actual.size()).arg(expected.size());
}

int sndfileSubtype(int bits)
{
    // Any depth other than 16 or 24 maps to 32-bit PCM; the tests only use 16, 24 and 32.
    return bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
}

// MediaInfo's JSON lists tracks under media.track with an "@type". A missing type gives an empty
// object, so the comparisons that follow fail instead of crashing.
QJsonObject mediaInfoTrack(const QJsonDocument &doc, const QString &type)
{
    const QJsonArray tracks = doc[QLatin1String("media")][QLatin1String("track")].toArray();
    for (const QJsonValue &track : tracks) {
        if (track[QLatin1String("@type")].toString() == type)
            return track.toObject();
    }
    return {};
}

} // namespace

// QTest runs the slots in the order declared, each *_data slot supplying the rows of the slot of
// the same name.
class TestBw64Writer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void layout_data();
    void layout();
    void rewrittenChunkKeepsTheFileComplete();
    void bextBody();
    void ds64Body();
    void sampleEncoding_data();
    void sampleEncoding();
    void irregularBlocksMatchReference_data();
    void irregularBlocksMatchReference();

    void refusedFormatLeavesNoFile_data();
    void refusedFormatLeavesNoFile();
    void refusedBextField_data();
    void refusedBextField();
    void openFailure_data();
    void openFailure();
    void closeIsFinalAndRepeatable();
    void destructorFinalises();

    void readersAgree_data();
    void readersAgree();
    void integerSamplesAreWrittenExactly_data();
    void integerSamplesAreWrittenExactly();
    void everyWriteOutLeavesACompleteFile_data();
    void everyWriteOutLeavesACompleteFile();
    void fullDiskKeepsWholeFrames();
    void fullDiskDuringHeaderRemovesFile();

private:
    // Names are reused across rows and tests, so each write replaces the earlier file of that
    // name.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Checks with ffprobe, ffmpeg, MediaInfo and libsndfile that `file` holds `frames` frames
    // whose samples are the first frames of `samples`.
    void checkReadable(const QString &file, int channels, int bits, int rate,
                       const std::vector<float> &samples, std::uint64_t frames);

    // Lives for the whole run; every file written here goes inside it.
    QTemporaryDir m_dir;
};

void TestBw64Writer::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestBw64Writer::layout_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("chunks");
    QTest::addColumn<qint64>("fileLength");
    QTest::addColumn<int>("blockAlign");
    QTest::addColumn<int>("bytesPerSecond");

    // JUNK and fmt sit at the same place in every row. The body of the 16-byte fmt chunk spans
    // 68..83.
    const QString head = QStringLiteral("JUNK@12+40 fmt @60+16 ");
    // 1000 frames of 4 bytes give a data chunk of 4000 bytes at 41666, and the file ends at 41674
    // + 4000.
    QTest::newRow("stereo 16-bit, 1000 frames, bext")
        << 2 << 48000 << 16 << qint64(1000) << "bext"
        << head + "bext@84+602 chna@694+40964 data@41666+4000" << qint64(41674 + 4000) << 4
        << 192000;
    // 1001 frames of 3 bytes give 3003, an odd size, so a pad byte follows. The pad is counted in
    // the file length but not in the data size.
    QTest::newRow("mono 24-bit, odd frame count: pad byte after the data")
        << 1 << 48000 << 24 << qint64(1001) << "bext"
        << head + "bext@84+602 chna@694+40964 data@41666+3003" << qint64(41674 + 3003 + 1) << 3
        << 144000;
    // Without bext, chna moves to 84 and ends at 84 + 8 + 40964 = 41056. Bytes per second are
    // 96000 × 8 = 768000.
    QTest::newRow("stereo 32-bit without bext")
        << 2 << 96000 << 32 << qint64(10) << ""
        << head + "chna@84+40964 data@41056+80" << qint64(41064 + 80) << 8 << 768000;
    // The coding history adds 7 bytes, making bext 609 bytes. Its pad byte moves chna to 702 and
    // data to 41674.
    QTest::newRow("odd-sized bext: pad byte before chna")
        << 2 << 48000 << 16 << qint64(10) << "bext+history"
        << head + "bext@84+609 chna@702+40964 data@41674+40" << qint64(41682 + 40) << 4
        << 192000;
    // A chna chunk given by the caller, with a 4-byte body, replaces the 40964-byte placeholder:
    // 694 + 8 + 4 = 706.
    QTest::newRow("given chna replaces the placeholder")
        << 2 << 48000 << 16 << qint64(10) << "bext+chna"
        << head + "bext@84+602 chna@694+4 data@706+40" << qint64(714 + 40) << 4 << 192000;
    // iXML needs 8 + 1000 bytes, taken from chna: 40964 - 1008 = 39956. iXML starts at 694 + 8 +
    // 39956 = 40658, and data stays at 41666.
    QTest::newRow("reserved iXML takes its room from chna: every other chunk stays")
        << 2 << 48000 << 16 << qint64(1000) << "bext+ixml"
        << head + "bext@84+602 chna@694+39956 iXML@40658+1000 data@41666+4000" << qint64(41674 + 4000) << 4
        << 192000;
    // The odd iXML needs 8 + 1001 + 1 pad = 1010 bytes. chna shrinks to 39954, iXML starts at
    // 40656, and data still starts at 41666.
    QTest::newRow("odd-sized reserved iXML: its pad byte counted")
        << 2 << 48000 << 16 << qint64(10) << "bext+ixml-odd"
        << head + "bext@84+602 chna@694+39954 iXML@40656+1001 data@41666+40" << qint64(41674 + 40) << 4
        << 192000;
    // 50000 bytes do not fit in chna's room, so chna keeps its full size, iXML follows at 41666,
    // and data moves to 41666 + 8 + 50000 = 91674.
    QTest::newRow("reserved iXML larger than chna's room: data moves")
        << 2 << 48000 << 16 << qint64(10) << "bext+ixml-large"
        << head + "bext@84+602 chna@694+40964 iXML@41666+50000 data@91674+40" << qint64(91682 + 40) << 4
        << 192000;
    // Zero frames still leave a complete file with an empty data chunk.
    QTest::newRow("no frames")
        << 2 << 48000 << 16 << qint64(0) << "bext"
        << head + "bext@84+602 chna@694+40964 data@41666+0" << qint64(41674) << 4 << 192000;
}

void TestBw64Writer::layout()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(qint64, frames);
    QFETCH(QString, extra);
    QFETCH(QString, chunks);
    QFETCH(qint64, fileLength);
    QFETCH(int, blockAlign);
    QFETCH(int, bytesPerSecond);

    // The `extra` text picks the chunks: "history" adds coding history to bext, "chna" adds a
    // chunk given by the caller, "ixml" adds a reserved chunk sized 1001, 50000 or 1000.
    BextValues bext;
    if (extra.contains(QLatin1String("history")))
        bext.codingHistory = {'A', '=', 'P', 'C', 'M', '\r', '\n'};
    std::vector<std::shared_ptr<bw64::Chunk>> additional;
    if (extra.startsWith(QLatin1String("bext")))
        additional.push_back(bext.chunk());
    if (extra.contains(QLatin1String("chna")))
        additional.push_back(std::make_shared<RawChunk>(fourCC("chna"), QByteArray(4, '\0')));

    std::vector<std::shared_ptr<bw64::Chunk>> beforeData;
    if (extra.contains(QLatin1String("ixml")))
        beforeData.push_back(std::make_shared<bw64::ReservedChunk>(
            fourCC("iXML"), extra.contains(QLatin1String("odd")) ? 1001 : extra.contains(QLatin1String("large")) ? 50000 : 1000,
            "<BWFXML/>"));

    const QString file = path(QStringLiteral("layout.wav"));
    const auto samples = testSignal(channels, std::uint64_t(frames), rate);
    {
        // The block scope ends the writer's life before the file is read, after an explicit close.
        Bw64Writer writer(file.toUtf8().constData(), channels, rate, bits, additional, beforeData);
        QCOMPARE(writer.write(samples.data(), std::uint64_t(frames)), std::uint64_t(frames));
        writer.close();
    }

    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.size(), fileLength);
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    // The RIFF size is the file length less 8, pad bytes included.
    QCOMPARE(le32(bytes, 4), std::uint32_t(fileLength - 8));
    QCOMPARE(bytes.mid(8, 4), QByteArray("WAVE"));

    qsizetype end = 0;
    const auto walked = walkChunks(bytes, &end);
    QCOMPARE(describe(walked), chunks);
    // The walk ending exactly at the file length shows that sizes and pads add up with no gap or
    // overrun.
    QCOMPARE(end, bytes.size());

    // The JUNK body is zero.
    QVERIFY(allZero(bytes.mid(20, 40)));
    // fmt body fields in order: format tag 1 (integer PCM), channels, sample rate, bytes per
    // second, block align and bits per sample.
    QCOMPARE(le16(bytes, 68), std::uint16_t(1));
    QCOMPARE(le16(bytes, 70), std::uint16_t(channels));
    QCOMPARE(le32(bytes, 72), std::uint32_t(rate));
    QCOMPARE(le32(bytes, 76), std::uint32_t(bytesPerSecond));
    QCOMPARE(le16(bytes, 80), std::uint16_t(blockAlign));
    QCOMPARE(le16(bytes, 82), std::uint16_t(bits));

    const ChunkEntry *chna = findChunk(walked, "chna");
    QVERIFY(chna);
    // Holds for both the placeholder and the 4 zero bytes given.
    QVERIFY(allZero(bytes.mid(chna->position + 8, chna->size)));
    // The pad byte after an odd bext must be zero.
    if (const ChunkEntry *b = findChunk(walked, "bext"); b && b->size % 2)
        QCOMPARE(bytes.at(b->position + 8 + b->size), '\0');
    // An odd data size ends the file with a zero pad byte.
    if (frames * blockAlign % 2)
        QCOMPARE(bytes.back(), '\0');
    if (const ChunkEntry *x = findChunk(walked, "iXML")) {
        // The body given, then spaces: still one XML document.
        const QByteArray body = bytes.mid(x->position + 8, x->size);
        QCOMPARE(body.left(9), QByteArray("<BWFXML/>"));
        QCOMPARE(body.mid(9), QByteArray(x->size - 9, ' '));
    }
    // The samples match the reference encoding of the same signal.
    QCOMPARE(dataBody(bytes), expectedPcm(samples, bits));
}

// Rewrites a reserved chunk mid-take and after it, then checks that nothing else in the file
// moves.
void TestBw64Writer::rewrittenChunkKeepsTheFileComplete()
{
    const QString file = path(QStringLiteral("rewrite.wav"));
    const int channels = 2;
    const int rate = 48000;
    const std::uint64_t frames = 48000;
    const auto samples = testSignal(channels, frames, rate);
    BextValues bext;
    // iXML is reserved at 4096 bytes and placed before the data.
    Bw64Writer writer(file.toUtf8().constData(), channels, rate, 24, {bext.chunk()},
                      {std::make_shared<bw64::ReservedChunk>(fourCC("iXML"), 4096, "<A>start</A>")});
    writer.write(samples.data(), frames / 2);
    // Syncs the header so that `before` describes a complete file.
    writer.updateHeader();

    // Mid-take: the new body in place, sizes and offsets as before, the samples untouched.
    const QByteArray before = readAll(file);
    // The new body is 27 bytes, well below the 4096 reserved.
    writer.rewriteChunk(fourCC("iXML"), "<A>stop, with the notes</A>");
    const QByteArray after = readAll(file);
    QCOMPARE(after.size(), before.size());
    qsizetype end = 0;
    const auto chunks = walkChunks(after, &end);
    // The same ids, positions and sizes as before the rewrite.
    QCOMPARE(describe(chunks), describe(walkChunks(before, &end)));
    const ChunkEntry *x = findChunk(chunks, "iXML");
    QVERIFY(x);
    QCOMPARE(after.mid(x->position + 8, 27), QByteArray("<A>stop, with the notes</A>"));
    // The rest of the reserved body is filled with spaces, so the XML stays one document.
    QCOMPARE(after.mid(x->position + 8 + 27, 4096 - 27), QByteArray(4096 - 27, ' '));
    // Bytes before the chunk's header and after its body are unchanged, so the samples are
    // untouched.
    QCOMPARE(after.left(x->position), before.left(x->position));
    QCOMPARE(after.mid(x->position + 8 + 4096), before.mid(x->position + 8 + 4096));
    // Readable mid-take, holding the first half of the signal.
    checkReadable(file, channels, 24, rate, samples, frames / 2);

    // Too large, or the samples: refused, the file as it was.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.rewriteChunk(fourCC("iXML"), std::string(4097, 'x')));
    // The data chunk cannot be rewritten this way, and neither can LIST, which this file does not
    // contain.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.rewriteChunk(fourCC("data"), "x"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.rewriteChunk(fourCC("LIST"), "x"));
    // Each refusal leaves the file byte for byte as it was.
    QCOMPARE(readAll(file), after);

    writer.write(samples.data() + frames / 2 * channels, frames / 2);
    // A rewrite before close survives the close.
    writer.rewriteChunk(fourCC("iXML"), "<A>final</A>");
    writer.close();
    // After close the call neither throws nor changes the file.
    writer.rewriteChunk(fourCC("iXML"), "<A>after close: nothing</A>");
    const QByteArray closed = readAll(file);
    const auto closedChunks = walkChunks(closed, &end);
    const ChunkEntry *finalChunk = findChunk(closedChunks, "iXML");
    QVERIFY(finalChunk);
    QCOMPARE(closed.mid(finalChunk->position + 8, 12), QByteArray("<A>final</A>"));
    // The file is still complete after close.
    QCOMPARE(end, closed.size());
    // Both halves are now in the file.
    checkReadable(file, channels, 24, rate, samples, frames);
}

// Encodes a bext body directly and checks every field at its fixed offset, including the bytes
// left zero.
void TestBw64Writer::bextBody()
{
    const QByteArray description = "dFRAMERATE=48000";
    const std::string fullReference(32, 'R'); // fills its field: no terminating zero
    // 32 UMID bytes; the other 32 of the 64-byte field come out zero.
    std::vector<std::uint8_t> umid(32);
    for (std::size_t i = 0; i < umid.size(); ++i)
        umid[i] = std::uint8_t(255 - i);
    const std::vector<char> history = {'A', '=', 'P', 'C', 'M', '\r', '\n'};

    // The five signed 16-bit values after the UMID are stored at 412..421 as given.
    const bw64::BextChunk chunk(description.toStdString(), "VeskCapture", fullReference,
                                "2024-05-01", "12:34:56", 0x0000000123456789ULL, 1, umid, -2300,
                                700, -150, -1800, -2050, history);
    std::ostringstream stream;
    chunk.write(stream);
    const QByteArray body = QByteArray::fromStdString(stream.str());

    QCOMPARE(chunk.id(), fourCC("bext"));
    // 602 fixed bytes, followed by the coding history unpadded.
    QCOMPARE(chunk.size(), std::uint64_t(602 + history.size()));
    QCOMPARE(body.size(), qsizetype(chunk.size()));
    QCOMPARE(body.left(description.size()), description);
    // Text shorter than its field is followed by zeros up to the field's end.
    QVERIFY(allZero(body.mid(description.size(), 256 - description.size())));
    QCOMPARE(body.mid(256, 11), QByteArray("VeskCapture"));
    QVERIFY(allZero(body.mid(267, 21)));
    // A reference that fills all 32 bytes is stored without a terminator.
    QCOMPARE(body.mid(288, 32), QByteArray(32, 'R'));
    QCOMPARE(body.mid(320, 10), QByteArray("2024-05-01"));
    QCOMPARE(body.mid(330, 8), QByteArray("12:34:56"));
    QCOMPARE(le32(body, 338), 0x23456789u); // low word first
    QCOMPARE(le32(body, 342), 0x1u);
    // The version follows the time reference.
    QCOMPARE(le16(body, 346), std::uint16_t(1));
    for (std::size_t i = 0; i < 32; ++i)
        QCOMPARE(std::uint8_t(body.at(348 + qsizetype(i))), umid[i]);
    QVERIFY(allZero(body.mid(380, 32)));
    QCOMPARE(std::int16_t(le16(body, 412)), std::int16_t(-2300));
    QCOMPARE(std::int16_t(le16(body, 414)), std::int16_t(700));
    QCOMPARE(std::int16_t(le16(body, 416)), std::int16_t(-150));
    QCOMPARE(std::int16_t(le16(body, 418)), std::int16_t(-1800));
    QCOMPARE(std::int16_t(le16(body, 420)), std::int16_t(-2050));
    // 180 zero bytes from 422 to 601, where the fixed part ends.
    QVERIFY(allZero(body.mid(422, 180)));
    QCOMPARE(body.mid(602), QByteArray("A=PCM\r\n"));
}

// Encodes a ds64 body directly: three 64-bit sizes, a 32-bit table length, then 12 bytes per table
// entry.
void TestBw64Writer::ds64Body()
{
    const std::uint32_t axml = fourCC("axml");
    const std::uint32_t zzzz = fourCC("zzzz");
    QCOMPARE(axml, 0x6C6D7861u); // first character in the lowest byte
    // The table is given with zzzz first; the written table is sorted.
    const bw64::DataSize64Chunk chunk(0x100000A2C2ULL, 0x1000000000ULL,
                                      {{zzzz, 6000000000ULL}, {axml, 5000000000ULL}});
    std::ostringstream stream;
    chunk.write(stream);
    const QByteArray body = QByteArray::fromStdString(stream.str());

    QCOMPARE(chunk.id(), fourCC("ds64"));
    // 28 fixed bytes plus 12 per entry: 4 for the id and 8 for the size.
    QCOMPARE(chunk.size(), std::uint64_t(28 + 2 * 12));
    QCOMPARE(body.size(), qsizetype(chunk.size()));
    QCOMPARE(le64(body, 0), 0x100000A2C2ULL);
    QCOMPARE(le64(body, 8), 0x1000000000ULL);
    // The dummy size is written as 0.
    QCOMPARE(le64(body, 16), 0ULL);
    // The table length counts entries, not bytes.
    QCOMPARE(le32(body, 24), 2u);
    // Ascending identifier values.
    QCOMPARE(le32(body, 28), axml);
    QCOMPARE(le64(body, 32), 5000000000ULL);
    QCOMPARE(le32(body, 40), zzzz);
    QCOMPARE(le64(body, 44), 6000000000ULL);
}

// The expected bytes are little-endian, one sample after another, in the row's depth.
void TestBw64Writer::sampleEncoding_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<QByteArray>("expected");

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float s16 = 1.0f / 32768.0f;
    const float s24 = 1.0f / 8388608.0f;
    const float s32 = 1.0f / 2147483648.0f;

    // 1.0 becomes full scale less one code (7fff), -1.0 the most negative code (8000), and 0.5
    // half scale (4000).
    QTest::newRow("16-bit 1, -1, 0.5, 0") << 16 << QList<float>{1.0f, -1.0f, 0.5f, 0.0f}
                                          << QByteArray::fromHex("ff7f 0080 0040 0000");
    QTest::newRow("24-bit 1, -1, 0.5, 0") << 24 << QList<float>{1.0f, -1.0f, 0.5f, 0.0f}
                                          << QByteArray::fromHex("ffff7f 000080 000040 000000");
    QTest::newRow("32-bit 1, -1, 0.5, 0")
        << 32 << QList<float>{1.0f, -1.0f, 0.5f, 0.0f}
        << QByteArray::fromHex("ffffff7f 00000080 00000040 00000000");
    // 32767.5 is a tie whose even neighbour 32768 does not fit. The clip at full scale comes
    // first, so the result is 7fff.
    QTest::newRow("16-bit clips beyond full scale")
        << 16 << QList<float>{1.5f, -1.5f, inf, -inf, 32767.5f * s16}
        << QByteArray::fromHex("ff7f 0080 ff7f 0080 ff7f");
    QTest::newRow("24-bit clips beyond full scale")
        << 24 << QList<float>{1.5f, -1.5f, inf, -inf}
        << QByteArray::fromHex("ffff7f 000080 ffff7f 000080");
    // 0.99999994 × 2^31 = 2^31 - 128 = 0x7FFFFF80. It is exact in double, not clipped, and written
    // as 80ffff7f.
    QTest::newRow("32-bit clips beyond full scale, not just below it")
        << 32 << QList<float>{1.5f, -1.5f, inf, -inf, 0.99999994f}
        << QByteArray::fromHex("ffffff7f 00000080 ffffff7f 00000080 80ffff7f");
    // Halves round to the even neighbour: 0.5→0, 1.5→2, 2.5→2, -0.5→0, -1.5→-2 (feff), -2.5→-2,
    // and 32766.5→32766.
    QTest::newRow("16-bit ties to even")
        << 16 << QList<float>{0.5f * s16, 1.5f * s16, 2.5f * s16, -0.5f * s16, -1.5f * s16,
                              -2.5f * s16, 32766.5f * s16}
        << QByteArray::fromHex("0000 0200 0200 0000 feff feff fe7f");
    QTest::newRow("24-bit ties to even")
        << 24 << QList<float>{0.5f * s24, 1.5f * s24, 2.5f * s24, -1.5f * s24, -2.5f * s24}
        << QByteArray::fromHex("000000 020000 020000 feffff feffff");
    QTest::newRow("32-bit ties to even")
        << 32 << QList<float>{0.5f * s32, 1.5f * s32, 2.5f * s32, -1.5f * s32}
        << QByteArray::fromHex("00000000 02000000 02000000 feffffff");
    // For every depth, the writer must turn NaN into a zero sample, and the sample after it still
    // encodes normally.
    QTest::newRow("16-bit NaN is silence") << 16 << QList<float>{nan, 0.25f}
                                           << QByteArray::fromHex("0000 0020");
    QTest::newRow("24-bit NaN is silence") << 24 << QList<float>{nan, 0.25f}
                                           << QByteArray::fromHex("000000 000020");
    QTest::newRow("32-bit NaN is silence") << 32 << QList<float>{nan, 0.25f}
                                           << QByteArray::fromHex("00000000 00000020");
}

void TestBw64Writer::sampleEncoding()
{
    QFETCH(int, bits);
    QFETCH(QList<float>, samples);
    QFETCH(QByteArray, expected);

    // Every sample in every position of a vector step (up to 16 samples) and in the scalar
    // remainder.
    for (int lead = 0; lead <= 16; ++lead) {
        std::vector<float> input(std::size_t(lead), 0.0f);
        input.insert(input.end(), samples.begin(), samples.end());
        // 0xEE marks any byte the encoder failed to write.
        std::vector<unsigned char> out(input.size() * std::size_t(bits) / 8, 0xEE);
        bw64::utils::encodeSamples(input.data(), input.size(), unsigned(bits), out.data());
        const QByteArray encoded(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
        // The leading zeros encode to zero bytes.
        QVERIFY(allZero(encoded.left(lead * bits / 8)));
        QCOMPARE(encoded.mid(lead * bits / 8).toHex(' '), expected.toHex(' '));
    }

    // And through the writer into a mono file.
    const QString file = path(QStringLiteral("encoding.wav"));
    {
        // No close: the destructor finalises the file.
        Bw64Writer writer(file.toUtf8().constData(), 1, 48000, bits);
        writer.write(samples.data(), std::uint64_t(samples.size()));
    }
    QCOMPARE(dataBody(readAll(file)).toHex(' '), expected.toHex(' '));
}

void TestBw64Writer::irregularBlocksMatchReference_data()
{
    QTest::addColumn<int>("bits");
    QTest::newRow("16-bit") << 16;
    QTest::newRow("24-bit") << 24;
    QTest::newRow("32-bit") << 32;
}

void TestBw64Writer::irregularBlocksMatchReference()
{
    QFETCH(int, bits);
    // Blocks of every size, some far larger than the writer's buffer, so that whole and partial
    // vector steps, scalar remainders and buffer boundaries all fall inside frames.
    const int channels = 3;
    // 538915 frames in all. The 400000 block alone exceeds one write-out, and the odd sizes keep
    // the boundaries away from whole steps.
    const std::uint64_t blocks[] = {1, 7, 960, 4096, 33333, 2, 100000, 511, 400000, 5};
    QVERIFY(400000 * channels * bits / 8 > int(Bw64Writer::WriteOutBytes));
    std::uint64_t frames = 0;
    for (auto b : blocks)
        frames += b;

    // A fixed seed makes the samples the same on every run.
    std::mt19937 random(1234);
    // The range reaches past ±1, so clipping occurs throughout.
    std::uniform_real_distribution<float> amplitude(-1.2f, 1.2f);
    std::vector<float> samples(frames * channels);
    for (float &x : samples)
        x = amplitude(random);
    // Signed zero, subnormals, ties at 16, 24 and 32 bits, and the largest floats of magnitude
    // below 1.
    const float specials[] = {1.0f, -1.0f, -0.0f, 1e-40f, -1e-40f, 0.5f / 32768, 1.5f / 8388608,
                              2.5f / 2147483648.0f, 0.99999994f, -0.99999994f};
    // Every 101st sample. 101 is not a multiple of 3, so the specials land on all three channels
    // in turn.
    for (std::size_t i = 0; i < samples.size(); i += 101)
        samples[i] = specials[(i / 101) % std::size(specials)];

    const QString file = path(QStringLiteral("blocks.wav"));
    {
        Bw64Writer writer(file.toUtf8().constData(), channels, 48000, bits);
        const float *next = samples.data();
        for (auto b : blocks) {
            QCOMPARE(writer.write(next, b), b);
            next += b * channels;
        }
        // The frame count matches the sum of the blocks.
        QCOMPARE(writer.framesWritten(), frames);
        writer.close();
    }
    const QByteArray data = dataBody(readAll(file));
    const QByteArray expected = expectedPcm(samples, bits);
    QVERIFY2(data == expected, qPrintable(firstDifference(data, expected)));
}

void TestBw64Writer::refusedFormatLeavesNoFile_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("error");

    QTest::newRow("no channels") << 0 << 48000u << 16 << "channelCount < 1";
    QTest::newRow("rate 0") << 2 << 0u << 16 << "sampleRate < 1";
    QTest::newRow("8-bit") << 2 << 48000u << 8 << "bitDepth not supported: 8";
    QTest::newRow("20-bit") << 1 << 48000u << 20 << "bitDepth not supported: 20";
    // 16384 channels × 4 bytes = 65536 does not fit the 16-bit block alignment, while 16383 × 4 =
    // 65532 does.
    QTest::newRow("block alignment above 16 bits")
        << 16384 << 48000u << 32 << "channelCount and bitsPerSample would overflow blockAlignment";
    // 1431655766 × 3 = 4294967298 exceeds 32 bits, while 1431655765 × 3 = 4294967295 is exactly
    // the largest value.
    QTest::newRow("bytes per second above 32 bits")
        << 1 << 1431655766u << 24
        << "sampleRate, channelCount and bitsPerSample would overflow bytesPerSecond";
    QTest::newRow("largest block alignment is accepted") << 16383 << 48000u << 32 << "";
    QTest::newRow("largest bytes per second is accepted") << 1 << 1431655765u << 24 << "";
}

void TestBw64Writer::refusedFormatLeavesNoFile()
{
    QFETCH(int, channels);
    QFETCH(uint, rate);
    QFETCH(int, bits);
    QFETCH(QString, error);

    const QString fresh = path(QStringLiteral("refused.wav"));
    // Starts without a file of that name, so its existence afterwards comes from the writer.
    QFile::remove(fresh);
    const QString existing = path(QStringLiteral("earlier-take.wav"));
    const QByteArray earlier = "audio of an earlier take";
    {
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(earlier);
    }

    // A refused format must neither create a new file nor truncate an existing one.
    for (const QString &file : {fresh, existing}) {
        QString thrown;
        try {
            // When accepted, the writer finalises an empty file as it leaves scope.
            Bw64Writer writer(file.toUtf8().constData(), std::uint16_t(channels), rate,
                              std::uint16_t(bits));
        } catch (const std::runtime_error &e) {
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, error);
    }
    if (error.isEmpty()) {
        // Header without bext and an empty data chunk: 41056 + 8 = 41064 bytes.
        QCOMPARE(QFileInfo(fresh).size(), 41064);
    } else {
        QVERIFY(!QFile::exists(fresh));
        QCOMPARE(readAll(existing), earlier);
    }
}

void TestBw64Writer::refusedBextField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("fieldSize");
    QTest::addColumn<QString>("error");

    // Each row names a bext text field and its width in bytes, together with the message for one
    // byte too many.
    QTest::newRow("description") << "description" << 256 << "illegal bext description size";
    QTest::newRow("originator") << "originator" << 32 << "illegal bext originator size";
    QTest::newRow("originator reference")
        << "originatorReference" << 32 << "illegal bext originatorReference size";
    QTest::newRow("origination date") << "originationDate" << 10 << "illegal bext origindate size";
    QTest::newRow("origination time") << "originationTime" << 8 << "illegal bext origintime size";
    QTest::newRow("UMID") << "umid" << 64 << "illegal bext smpteUMID size";
}

void TestBw64Writer::refusedBextField()
{
    QFETCH(QString, field);
    QFETCH(int, fieldSize);
    QFETCH(QString, error);

    // The exact width must build a normal 602-byte chunk, and one byte more must throw.
    for (int size : {fieldSize, fieldSize + 1}) {
        BextValues v;
        const std::string text(std::size_t(size), 'x');
        if (field == QLatin1String("description"))
            v.description = text;
        else if (field == QLatin1String("originator"))
            v.originator = text;
        else if (field == QLatin1String("originatorReference"))
            v.originatorReference = text;
        else if (field == QLatin1String("originationDate"))
            v.originationDate = text;
        else if (field == QLatin1String("originationTime"))
            v.originationTime = text;
        else
            v.umid.assign(std::size_t(size), 0x55);

        QString thrown;
        try {
            // The exception comes from building the chunk, before the size is compared.
            QCOMPARE(v.chunk()->size(), std::uint64_t(602));
        } catch (const std::runtime_error &e) {
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, size > fieldSize ? error : QString());
    }
}

void TestBw64Writer::openFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing directory") << path(QStringLiteral("missing/take.wav"));
    // The directory itself, which cannot be opened as a file.
    QTest::newRow("a directory") << m_dir.path();
}

void TestBw64Writer::openFailure()
{
    QFETCH(QString, file);
    QString thrown;
    try {
        Bw64Writer writer(file.toUtf8().constData(), 2, 48000, 24, {BextValues().chunk()});
    } catch (const std::runtime_error &e) {
        thrown = QString::fromUtf8(e.what());
    }
    // The message carries the path as given.
    QCOMPARE(thrown, QStringLiteral("Could not open file: ") + file);
}

void TestBw64Writer::closeIsFinalAndRepeatable()
{
    const QString file = path(QStringLiteral("close.wav"));
    const auto samples = testSignal(2, 100);
    Bw64Writer writer(file.toUtf8().constData(), 2, 48000, 16, {BextValues().chunk()});
    writer.write(samples.data(), 100);
    writer.close();
    QVERIFY(!writer.isOpen());
    const QByteArray closed = readAll(file);
    // 100 frames of 4 bytes after the 41674-byte header.
    QCOMPARE(closed.size(), 41674 + 400);
    QCOMPARE(le32(closed, 4), std::uint32_t(41666 + 400));

    // A second close and an updateHeader after close must change nothing and throw nothing.
    writer.close();
    writer.updateHeader();
    QString thrown;
    try {
        writer.write(samples.data(), 1);
    } catch (const std::runtime_error &e) {
        thrown = QString::fromUtf8(e.what());
    }
    // Writing after close, by contrast, throws.
    QCOMPARE(thrown, QStringLiteral("write to a closed file"));
    QCOMPARE(readAll(file), closed);
}

void TestBw64Writer::destructorFinalises()
{
    const QString file = path(QStringLiteral("destroyed.wav"));
    const auto samples = testSignal(1, 5);
    {
        Bw64Writer writer(file.toUtf8().constData(), 1, 44100, 24);
        writer.write(samples.data(), 5);
    }
    const QByteArray bytes = readAll(file);
    // 5 frames of 3 bytes give 15 data bytes, an odd size, plus one pad byte.
    QCOMPARE(bytes.size(), 41064 + 15 + 1);
    QCOMPARE(le32(bytes, 4), std::uint32_t(bytes.size() - 8));
    // The data size field sits at 41060, after the id at 41056. It holds 15, without the pad.
    QCOMPARE(le32(bytes, 41060), 15u);
    QCOMPARE(dataBody(bytes), expectedPcm(samples, 24));
}

void TestBw64Writer::checkReadable(const QString &file, int channels, int bits, int rate,
                                   const std::vector<float> &samples, std::uint64_t frames)
{
    // Only the first `frames` frames of `samples` are expected in the file.
    const auto headSize = std::ptrdiff_t(frames * std::uint64_t(channels));
    const std::vector<float> head(samples.begin(), samples.begin() + headSize);
    const QByteArray pcm = expectedPcm(head, bits);
    QString error;

    const QByteArray probe = runTool(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-show_entries",
                                      "stream=codec_name,channels,sample_rate,duration_ts", "-of",
                                      "json", file},
                                     &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject stream =
        QJsonDocument::fromJson(probe)[QLatin1String("streams")][0].toObject();
    // For example, pcm_s24le for 24-bit.
    QCOMPARE(stream[QLatin1String("codec_name")].toString(), QStringLiteral("pcm_s%1le").arg(bits));
    QCOMPARE(stream[QLatin1String("channels")].toInt(), channels);
    // ffprobe gives the sample rate as a string in its JSON.
    QCOMPARE(stream[QLatin1String("sample_rate")].toString(), QString::number(rate));
    QCOMPARE(stream[QLatin1String("duration_ts")].toInteger(), qint64(frames));

    // Decodes to raw little-endian samples of the same depth, so the output can be compared byte
    // for byte with expectedPcm.
    const QByteArray decoded = runTool(QStringLiteral("ffmpeg"),
                                       {"-v", "error", "-i", file, "-f",
                                        QStringLiteral("s%1le").arg(bits), "-"},
                                       &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(decoded == pcm, qPrintable("ffmpeg: " + firstDifference(decoded, pcm)));

    // MediaInfo gives every value as a string.
    const QJsonDocument info = QJsonDocument::fromJson(
        runTool(QStringLiteral("mediainfo"), {"--Output=JSON", file}, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject general = mediaInfoTrack(info, QStringLiteral("General"));
    const QJsonObject audio = mediaInfoTrack(info, QStringLiteral("Audio"));
    QCOMPARE(general[QLatin1String("Format")].toString(), QStringLiteral("Wave"));
    QCOMPARE(audio[QLatin1String("Format")].toString(), QStringLiteral("PCM"));
    QCOMPARE(audio[QLatin1String("Channels")].toString(), QString::number(channels));
    QCOMPARE(audio[QLatin1String("SamplingRate")].toString(), QString::number(rate));
    QCOMPARE(audio[QLatin1String("BitDepth")].toString(), QString::number(bits));
    QCOMPARE(audio[QLatin1String("SamplingCount")].toString(), QString::number(frames));

    SF_INFO sfInfo = {};
    SNDFILE *sf = sf_open(file.toUtf8().constData(), SFM_READ, &sfInfo);
    QVERIFY2(sf, sf_strerror(nullptr));
    // Closes the file on every return, including the early return of a failing QCOMPARE.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> closer(sf, sf_close);
    QCOMPARE(sfInfo.frames, sf_count_t(frames));
    QCOMPARE(sfInfo.channels, channels);
    QCOMPARE(sfInfo.samplerate, rate);
    // The file must read as plain WAV of the matching PCM depth.
    QCOMPARE(sfInfo.format, SF_FORMAT_WAV | sndfileSubtype(bits));
    // Room for one frame more than the file holds: the read must stop at the end by itself.
    std::vector<int> ints((std::size_t(frames) + 1) * std::size_t(channels));
    QCOMPARE(sf_readf_int(sf, ints.data(), sf_count_t(frames) + 1), sf_count_t(frames));
    for (std::size_t i = 0; i < head.size(); ++i) {
        // libsndfile scales every depth to 32 bits.
        const auto expected =
            std::int32_t(std::uint32_t(expectedSample(head[i], bits)) << (32 - bits));
        // Reports the first wrong sample and stops there.
        if (ints[i] != expected)
            QFAIL(qPrintable(QStringLiteral("libsndfile: sample %1 is %2, not %3")
                                 .arg(i).arg(ints[i]).arg(expected)));
    }
}

void TestBw64Writer::readersAgree_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<bool>("withBext");

    QTest::newRow("stereo 16-bit with bext") << 2 << 16 << qint64(4800) << true;
    // 1001 frames of 3 bytes give an odd data size, followed by a pad byte.
    QTest::newRow("mono 24-bit, odd length, with bext") << 1 << 24 << qint64(1001) << true;
    QTest::newRow("3 channels 24-bit with bext") << 3 << 24 << qint64(2000) << true;
    QTest::newRow("8 channels 32-bit without bext") << 8 << 32 << qint64(4800) << false;
}

void TestBw64Writer::readersAgree()
{
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(qint64, frames);
    QFETCH(bool, withBext);

    const int rate = 48000;
    const BextValues bext;
    const QString file = path(QStringLiteral("readers.wav"));
    const auto samples = testSignal(channels, std::uint64_t(frames), rate);
    {
        std::vector<std::shared_ptr<bw64::Chunk>> additional;
        if (withBext)
            additional.push_back(bext.chunk());
        Bw64Writer writer(file.toUtf8().constData(), channels, rate, bits, additional);
        writer.write(samples.data(), std::uint64_t(frames));
        writer.close();
    }
    checkReadable(file, channels, bits, rate, samples, std::uint64_t(frames));
    // The bext checks run only when the file is already known to be readable and holds a bext
    // chunk.
    if (QTest::currentTestFailed() || !withBext)
        return;

    // The broadcast extension as two other readers see it.
    SF_INFO sfInfo = {};
    SNDFILE *sf = sf_open(file.toUtf8().constData(), SFM_READ, &sfInfo);
    QVERIFY(sf);
    SF_BROADCAST_INFO info = {};
    const bool haveBext = sf_command(sf, SFC_GET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
    // Closes before QVERIFY so that a failure does not leave the file open.
    sf_close(sf);
    QVERIFY(haveBext);
    QCOMPARE(QByteArray(info.description), QByteArray::fromStdString(bext.description));
    QCOMPARE(QByteArray(info.originator), QByteArray::fromStdString(bext.originator));
    QCOMPARE(QByteArray(info.originator_reference),
             QByteArray::fromStdString(bext.originatorReference));
    // Date and time fill their fields with no terminator, hence the explicit lengths.
    QCOMPARE(QByteArray(info.origination_date, 10),
             QByteArray::fromStdString(bext.originationDate));
    QCOMPARE(QByteArray(info.origination_time, 8), QByteArray::fromStdString(bext.originationTime));
    // 0x123456789 is split into its low and high 32-bit words.
    QCOMPARE(info.time_reference_low, std::uint32_t(bext.timeReference));
    QCOMPARE(info.time_reference_high, std::uint32_t(bext.timeReference >> 32));
    QCOMPARE(info.version, short(1));
    // All 64 UMID bytes, the trailing zeros included.
    QCOMPARE(QByteArray(info.umid, 64),
             QByteArray(reinterpret_cast<const char *>(bext.umid.data()), 64));

    QString error;
    const QJsonDocument mediaInfo = QJsonDocument::fromJson(
        runTool(QStringLiteral("mediainfo"), {"--Output=JSON", file}, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject general = mediaInfoTrack(mediaInfo, QStringLiteral("General"));
    QCOMPARE(general[QLatin1String("Description")].toString(),
             QString::fromStdString(bext.description));
    QCOMPARE(general[QLatin1String("Producer")].toString(),
             QString::fromStdString(bext.originator));
    // MediaInfo joins the origination date and time.
    QCOMPARE(general[QLatin1String("Encoded_Date")].toString(),
             QStringLiteral("2024-05-01 12:34:56"));
    // The time reference, as the offset of the first sample after midnight.
    const double delay = mediaInfoTrack(mediaInfo, QStringLiteral("Audio"))[QLatin1String("Delay")]
                             .toString()
                             .toDouble();
    // Delay in seconds times the rate, rounded, gives back the time reference in samples.
    QCOMPARE(qRound64(delay * rate), qint64(bext.timeReference));
}

// Integer samples reach the file unchanged, or shifted left into a wider file; every 16-bit code
// and 32-bit extremes and random values, in blocks that cross the writer's buffer.
void TestBw64Writer::integerSamplesAreWrittenExactly_data()
{
    QTest::addColumn<int>("sourceBits");
    QTest::addColumn<int>("fileBits");

    QTest::newRow("16-bit into 16 bits") << 16 << 16;
    QTest::newRow("16-bit into 24 bits") << 16 << 24;
    QTest::newRow("16-bit into 32 bits") << 16 << 32;
    QTest::newRow("32-bit into 32 bits") << 32 << 32;
}

void TestBw64Writer::integerSamplesAreWrittenExactly()
{
    QFETCH(int, sourceBits);
    QFETCH(int, fileBits);

    const int channels = 2;
    std::vector<std::int32_t> values;
    if (sourceBits == 16) {
        // Every code, as many times over as it takes to fill more than one write-out.
        for (int pass = 0; pass < 40; ++pass) {
            for (int v = -32768; v < 32768; ++v)
                values.push_back(v);
        }
    } else {
        values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX,
                  0x7FFFFF00, -0x7FFFFF00}; // 24-bit extremes as a 24-bit interface gives them
        std::mt19937 random(99);
        // 1200009 values in all, with the nine extremes first.
        for (int i = 0; i < 1200000; ++i)
            values.push_back(std::int32_t(random()));
    }
    // Guarantees that the data crosses at least two write-out boundaries.
    QVERIFY(values.size() * std::size_t(fileBits / 8) > 2 * Bw64Writer::WriteOutBytes);
    // Trims to whole frames: 1200009 becomes 1200008, while 2621440 is already even.
    values.resize(values.size() / channels * channels);
    QByteArray expected;
    for (std::int32_t v : values) {
        // The value moves up by the difference in depth, and its low bytes are stored. For
        // example, 16-bit -1 into 24 bits becomes 0xFFFFFF00, written as 00 ff ff.
        const auto shifted = std::uint32_t(v) << (fileBits - sourceBits);
        for (int b = 0; b < fileBits / 8; ++b)
            expected.append(char(shifted >> (8 * b)));
    }

    const QString file = path(QStringLiteral("integers.wav"));
    {
        Bw64Writer writer(file.toUtf8().constData(), channels, 48000, fileBits);
        const std::uint64_t frames = values.size() / channels;
        // Block sizes cycle through 1, 960 and 70001 frames, so blocks end at ever other offsets
        // relative to the buffer.
        const std::uint64_t blocks[] = {1, 960, 70001};
        std::uint64_t done = 0;
        for (int i = 0; done < frames; ++i) {
            const std::uint64_t count = std::min(blocks[i % 3], frames - done);
            // The block's element type picks the 16-bit or 32-bit integer form of write.
            if (sourceBits == 16) {
                std::vector<std::int16_t> block(count * channels);
                for (std::size_t k = 0; k < block.size(); ++k)
                    block[k] = std::int16_t(values[done * channels + k]);
                writer.write(block.data(), count);
            } else {
                writer.write(values.data() + done * channels, count);
            }
            done += count;
        }
        writer.close();
    }
    const QByteArray data = dataBody(readAll(file));
    QVERIFY2(data == expected, qPrintable(firstDifference(data, expected)));
}

// Every write-out leaves a complete file: at that moment (where a killed process would leave it)
// the header's sizes count exactly the samples in the file, which holds whole frames and no
// missing pad byte, and outside readers take it. Blocks of random sizes end the write-outs at
// ever other offsets.
void TestBw64Writer::everyWriteOutLeavesACompleteFile_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");

    QTest::newRow("stereo 16-bit") << 2 << 16;
    QTest::newRow("mono 24-bit, odd frame size") << 1 << 24;
    QTest::newRow("8 channels 32-bit") << 8 << 32;
}

void TestBw64Writer::everyWriteOutLeavesACompleteFile()
{
    QFETCH(int, channels);
    QFETCH(int, bits);

    const int rate = 48000;
    const qsizetype frameBytes = channels * bits / 8;
    // Enough for several of the writer's write-outs.
    const auto total = std::uint64_t(6 * Bw64Writer::WriteOutBytes / std::size_t(frameBytes) + 12345);
    const auto samples = testSignal(channels, total, rate);
    const QByteArray pcm = expectedPcm(samples, bits);
    const QString file = path(QStringLiteral("growing.wav"));
    const QString copy = path(QStringLiteral("killed-here.wav"));
    // QFile::copy does not overwrite, so an earlier copy would make the third write-out's copy
    // fail.
    QFile::remove(copy);

    Bw64Writer writer(file.toUtf8().constData(), channels, rate, bits, {BextValues().chunk()});
    int writeOuts = 0;
    QString failure;
    // Runs at each write-out. Failures are recorded in a string rather than checked, because a
    // check in a lambda returns only from the lambda.
    writer.setWriteOutObserver([&] {
        ++writeOuts;
        // After the first failure, write-outs are only counted.
        if (!failure.isEmpty())
            return;
        const QByteArray bytes = readAll(file);
        qsizetype end = 0;
        const auto chunks = walkChunks(bytes, &end);
        const ChunkEntry *data = findChunk(chunks, "data");
        const auto frames = qsizetype(writer.framesOnDisk());
        // The RIFF size must match the file length at that exact moment.
        if (bytes.left(4) != "RIFF" || le32(bytes, 4) != std::uint32_t(bytes.size() - 8))
            failure = QStringLiteral("RIFF size %1 in %2 bytes").arg(le32(bytes, 4)).arg(bytes.size());
        else if (end != bytes.size() || !data || &chunks.back() != data)
            failure = QStringLiteral("chunks %1 in %2 bytes").arg(describe(chunks)).arg(bytes.size());
        else if (data->size % 2 != 0 || data->size != frames * frameBytes)
            failure = QStringLiteral("data size %1 for %2 frames").arg(data->size).arg(frames);
        else if (bytes.mid(data->position + 8) != pcm.left(data->size))
            failure = QStringLiteral("samples differ after %1 frames").arg(frames);
        else if (writeOuts == 3) // one mid-take copy for the outside readers
            QFile::copy(file, copy);
    });

    std::mt19937 random(std::uint32_t(channels * 100 + bits));
    // Each block is 1 to 9000 frames.
    std::uniform_int_distribution<std::uint64_t> blockSize(1, 9000);
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t count = std::min(blockSize(random), total - done);
        writer.write(samples.data() + done * std::uint64_t(channels), count);
        done += count;
        // Called once, on the block that crosses 48000 frames.
        if (done > 48000 && done - count <= 48000)
            writer.updateHeader(); // the once-a-second sync changes nothing of the above
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The 6 full write-outs expected, less one for slack.
    QVERIFY2(writeOuts >= 5, qPrintable(QString::number(writeOuts)));
    writer.close();

    const QByteArray copied = readAll(copy);
    QVERIFY(!copied.isEmpty());
    // The copy's frame count follows from its data size.
    checkReadable(copy, channels, bits, rate, samples,
                  std::uint64_t(dataBody(copied).size() / frameBytes));
    checkReadable(file, channels, bits, rate, samples, total);
}

void TestBw64Writer::fullDiskKeepsWholeFrames()
{
    const QString file = path(QStringLiteral("full.wav"));
    // More than one write-out of samples, so that writing fails before close().
    const std::uint64_t frames = Bw64Writer::WriteOutBytes / 4 + 100000;
    const auto samples = testSignal(2, frames);
    const qint64 room = 100003; // sample bytes that fit: 25000 frames and 3 bytes of the next
    QString writeError;
    QString closeError;
    std::uint64_t framesKept = 0;
    {
        // Room for the 41674-byte header with bext plus the 100003 sample bytes.
        FileSizeLimit limit(rlim_t(41674 + room));
        QVERIFY(limit.active());
        Bw64Writer writer(file.toUtf8().constData(), 2, 48000, 16, {BextValues().chunk()});
        try {
            // 1000-frame pieces. The first error ends the loop.
            for (std::uint64_t f = 0; f < frames; f += 1000)
                writer.write(samples.data() + 2 * f, std::min<std::uint64_t>(1000, frames - f));
        } catch (const std::runtime_error &e) {
            writeError = QString::fromUtf8(e.what());
        }
        QString again;
        try {
            // A later write repeats the same error instead of writing.
            writer.write(samples.data(), 1);
        } catch (const std::runtime_error &e) {
            again = QString::fromUtf8(e.what());
        }
        QCOMPARE(again, writeError);
        // 100003 / 4 = 25000 whole frames, with 3 bytes left over that are not counted.
        framesKept = writer.framesWritten();
        try {
            // close reports the earlier failure, yet the file stays.
            writer.close();
        } catch (const std::runtime_error &e) {
            closeError = QString::fromUtf8(e.what());
        }
    }
    QVERIFY2(writeError.startsWith(QLatin1String("file error detected when writing: ")),
             qPrintable(writeError));
    QCOMPARE(closeError, QStringLiteral("file error detected when closing"));
    QCOMPARE(framesKept, std::uint64_t(25000));
    // The 3 partial bytes are gone, and the file ends on a whole frame.
    QCOMPARE(QFileInfo(file).size(), 41674 + 100000);
    // Readers see exactly the 25000 frames kept.
    checkReadable(file, 2, 16, 48000, samples, 25000);
}

void TestBw64Writer::fullDiskDuringHeaderRemovesFile()
{
    const QString file = path(QStringLiteral("no-room.wav"));
    QString thrown;
    {
        // 1000 bytes, below the 41674-byte header.
        FileSizeLimit limit(1000);
        QVERIFY(limit.active());
        try {
            Bw64Writer writer(file.toUtf8().constData(), 2, 48000, 16, {BextValues().chunk()});
        } catch (const std::runtime_error &e) {
            thrown = QString::fromUtf8(e.what());
        }
    }
    QVERIFY2(thrown.startsWith(QLatin1String("file error detected when writing: ")),
             qPrintable(thrown));
    // A failure while writing the header leaves no file behind.
    QVERIFY(!QFile::exists(file));
}

// No application object: these tests need no event loop.
QTEST_APPLESS_MAIN(TestBw64Writer)
#include "tst_bw64writer.moc"
