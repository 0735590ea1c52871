/*
 * Writes one 8-channel 32-bit take with a bext chunk until its data passes 4 GiB, checks the
 * header after each of four sizes and again after close, then has ffprobe and ffmpeg read the
 * finished file. Silence fills the bulk cheaply, and only the last second carries a test signal,
 * so the decoded tail is the only place where samples are compared. Every check reads just the
 * fixed header region, whose offsets stay the same in the RIFF and the BW64 form. The test skips
 * itself when the disk lacks room.
 */
#include "bw64testsupport.h"
#include "bw64writer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace bw64test;
using bw64::Bw64Writer;

// A real file of just over 4 GiB: where the 32-bit RIFF sizes give out and the header turns into
// "BW64" with a "ds64" chunk, during the take (updateHeader) and at close.
class TestBw64LargeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One slot, because each stage continues the same open writer and the same file.
    void growsPastFourGiB();
};

namespace {

constexpr int channels = 8;
constexpr int bits = 32;
constexpr int rate = 48000;
// 8 channels of 4 bytes give 32 bytes per frame. That size is even, so the data never needs a pad
// byte.
constexpr std::uint64_t frameBytes = channels * bits / 8;
// The chunks before the samples add up to this: JUNK at 12 ends at 60, fmt ends at 84, bext at
// 694, chna at 41666, and the data chunk's 8-byte header ends at 41674.
constexpr std::uint64_t headerBytes = 41674; // with "bext"
constexpr std::uint64_t max32 = 0xFFFFFFFF;

// Returns fewer bytes, or none when the file cannot be opened. The size comparison after each
// updateHeader catches both.
QByteArray readHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(qint64(headerBytes));
}

} // namespace

void TestBw64LargeFile::growsPastFourGiB()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));

    // Data sizes at which the header is looked at: well below the limit, the last frame that
    // still fits a 32-bit RIFF size, the first that does not, and past a 32-bit data size.
    const std::uint64_t lastSmall = (max32 + 8 - headerBytes) / frameBytes * frameBytes;
    // One frame more pushes the RIFF size (headerBytes + data - 8) past 0xFFFFFFFF, while the data
    // size alone still fits in 32 bits.
    const std::uint64_t firstLarge = lastSmall + frameBytes;
    // 2^32 + 1 MiB is still a multiple of 32, and here the data size itself no longer fits in 32
    // bits.
    const std::uint64_t beyondData32 = (max32 + 1) + 1024 * 1024;
    // All four are multiples of frameBytes, and writeSilenceUntil relies on that: a gap smaller
    // than one frame would make each step write zero frames and never reach the target.
    const std::uint64_t checkpoints[] = {std::uint64_t(1) << 30, lastSmall, firstLarge,
                                         beyondData32};
    const std::uint64_t tailFrames = 48000;
    // The one-second tail goes after the last checkpoint.
    const std::uint64_t finalData = beyondData32 + tailFrames * frameBytes;

    // The finished file plus a 1 GiB margin.
    const qint64 needed = qint64(headerBytes + finalData) + (qint64(1) << 30);
    const qint64 available = QStorageInfo(dir.path()).bytesAvailable();
    if (available < needed) {
        QSKIP(qPrintable(QStringLiteral("needs %1 MiB free in %2 for a file past 4 GiB; %3 MiB "
                                        "available")
                             .arg(needed >> 20)
                             .arg(dir.path())
                             .arg(available >> 20)));
    }

    const QString file = dir.filePath(QStringLiteral("large.wav"));
    Bw64Writer writer(file.toUtf8().constData(), channels, rate, bits, {BextValues().chunk()});

    const std::vector<float> silence(std::size_t(1) << 20, 0.0f); // 131072 frames
    const std::uint64_t silenceFrames = silence.size() / channels;
    std::uint64_t data = 0;
    // Writes at most one silence buffer (131072 frames) per call and counts the bytes in `data`.
    auto writeSilenceUntil = [&](std::uint64_t target) {
        while (data < target) {
            const std::uint64_t frames = std::min(silenceFrames, (target - data) / frameBytes);
            // A failing QCOMPARE returns only from the lambda, which is why the loop checks
            // currentTestFailed after each call.
            QCOMPARE(writer.write(silence.data(), frames), frames);
            data += frames * frameBytes;
        }
    };

    for (const std::uint64_t checkpoint : checkpoints) {
        writeSilenceUntil(checkpoint);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(data, checkpoint);
        // Brings the header up to date mid-take, without closing.
        writer.updateHeader();

        const QByteArray header = readHeader(file);
        QCOMPARE(header.size(), qsizetype(headerBytes));
        const std::uint64_t riffSize = headerBytes + data - 8;
        // The switch to BW64 depends on the RIFF size, not the data size. At firstLarge, data
        // still fits 32 bits but the header must already be BW64.
        const bool large = riffSize > max32;
        // The data chunk's id sits at 41666. Its 32-bit size field holds the true size until the
        // data exceeds 32 bits, then holds 0xFFFFFFFF.
        QCOMPARE(le32(header, 41666 + 4), std::uint32_t(std::min(data, max32)));
        QCOMPARE(header.mid(41666, 4), QByteArray("data"));
        if (!large) {
            QCOMPARE(header.left(4), QByteArray("RIFF"));
            QCOMPARE(le32(header, 4), std::uint32_t(riffSize));
            // The JUNK body of 40 zero bytes at 20..59 is the room that ds64 takes over, so fmt
            // stays at 60 in both forms.
            QCOMPARE(header.mid(12, 4), QByteArray("JUNK"));
            QVERIFY(allZero(header.mid(20, 40)));
        } else {
            QCOMPARE(header.left(4), QByteArray("BW64"));
            QCOMPARE(le32(header, 4), std::uint32_t(max32));
            // The ds64 body holds the RIFF size at 20, the data size at 28, then a zero dummy size
            // and an empty table. Together they fill exactly the 40 bytes of the JUNK body.
            QCOMPARE(header.mid(12, 4), QByteArray("ds64"));
            QCOMPARE(le32(header, 16), 40u);
            QCOMPARE(le64(header, 20), riffSize);
            QCOMPARE(le64(header, 28), data);
            QCOMPARE(le64(header, 36), 0ULL); // dummy size
            QCOMPARE(le32(header, 44), 0u);   // table length
            QVERIFY(allZero(header.mid(48, 12)));
        }
        QCOMPARE(header.mid(60, 4), QByteArray("fmt "));
    }

    // A last second of sound, to find at the very end of the decoded file.
    const auto tail = testSignal(channels, tailFrames, rate);
    // 48000 frames of 32 bytes make up the last 1536000 bytes of finalData.
    writer.write(tail.data(), tailFrames);
    writer.close();

    // No pad byte, because the data length is a multiple of 32.
    QCOMPARE(QFileInfo(file).size(), qint64(headerBytes + finalData));
    const QByteArray header = readHeader(file);
    QCOMPARE(header.left(4), QByteArray("BW64"));
    QCOMPARE(le32(header, 4), std::uint32_t(max32));
    QCOMPARE(header.mid(12, 4), QByteArray("ds64"));
    // After close, the 64-bit RIFF size in ds64 counts everything after its first 8 bytes.
    QCOMPARE(le64(header, 20), headerBytes + finalData - 8);
    QCOMPARE(le64(header, 28), finalData);
    // The data chunk's own size field stays at 0xFFFFFFFF; readers must take the size from ds64.
    QCOMPARE(le32(header, 41666 + 4), std::uint32_t(max32));

    // ffmpeg reads the "BW64" form.
    QString error;
    // duration_ts, in frames, can equal finalData / 32 only if ffprobe takes the data size from
    // ds64.
    const QByteArray probe = runTool(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-show_entries",
                                      "stream=codec_name,channels,duration_ts", "-of", "json",
                                      file},
                                     &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject stream =
        QJsonDocument::fromJson(probe)[QLatin1String("streams")][0].toObject();
    QCOMPARE(stream[QLatin1String("codec_name")].toString(), QStringLiteral("pcm_s32le"));
    QCOMPARE(stream[QLatin1String("channels")].toInt(), channels);
    QCOMPARE(stream[QLatin1String("duration_ts")].toInteger(), qint64(finalData / frameBytes));

    // -sseof -0.5 starts decoding half a second (24000 frames) before the end. Where exactly it
    // starts is not fixed, so the output is compared from its end.
    const QByteArray decoded = runTool(QStringLiteral("ffmpeg"),
                                       {"-v", "error", "-sseof", "-0.5", "-i", file, "-f",
                                        "s32le", "-"},
                                       &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The last 1000 frames (32000 bytes), well inside the decoded half second.
    const qsizetype checked = 1000 * qsizetype(frameBytes);
    QVERIFY(decoded.size() >= checked);
    const QByteArray expected = expectedPcm(tail, bits);
    QVERIFY(decoded.right(checked) == expected.right(checked));
}

// No application object: the test needs no event loop.
QTEST_APPLESS_MAIN(TestBw64LargeFile)
#include "tst_bw64largefile.moc"
