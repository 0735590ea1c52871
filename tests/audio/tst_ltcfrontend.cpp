// The LTC front end on its own: the filters' response against the response they are designed
// for, and the block processing against itself: the same signal cut into blocks of any length,
// and two channels conditioned together, give what one channel in one block gives.
#include "ltcFrontEnd.h"

#include "ltctestsignal.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

class TestLtcFrontEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterResponse_data();
    void filterResponse();
    void lowPassFollowsTheFrameRateWithoutAJump();
    void blockLengthDoesNotChangeTheResult_data();
    void blockLengthDoesNotChangeTheResult();
};

namespace {

constexpr int Rate = ltctest::SampleRate;

std::vector<float> sine(double hz, double amplitude, std::size_t count)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / Rate));
    return out;
}

double rms(const std::vector<float> &v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(v[i]) * double(v[i]);
    return std::sqrt(sum / double(to - from));
}

// The whole filtered signal of `input` (one channel) fed in blocks of `block` samples.
std::vector<float> filtered(LtcFrontEnd &frontEnd, const std::vector<float> &input,
                            std::size_t block, std::vector<unsigned char> *decoder = nullptr)
{
    std::vector<float> out;
    std::vector<unsigned char> samples(block);
    for (std::size_t offset = 0; offset < input.size(); offset += block) {
        const std::size_t count = std::min(block, input.size() - offset);
        frontEnd.process(input.data() + offset, count, 1, 0, samples.data());
        const std::vector<float> part = frontEnd.filteredBlockForTest();
        out.insert(out.end(), part.begin(), part.end());
        if (decoder)
            decoder->insert(decoder->end(), samples.begin(), samples.begin() + std::ptrdiff_t(count));
    }
    return out;
}

} // namespace

// Gain of the filters in dB for a sine, in the steady state, against bounds taken from the
// design: mains hum notched out, DC blocked, LTC's band (about 1 to 2.4 kHz, double for fast
// rates) flat, the low-pass a 4th-order Butterworth at LowPassHz.
void TestLtcFrontEnd::filterResponse_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("minDb");
    QTest::addColumn<double>("maxDb");

    const double none = -std::numeric_limits<double>::infinity();
    QTest::newRow("DC") << 0.0 << none << -60.0;
    QTest::newRow("50 Hz hum") << 50.0 << none << -40.0;
    QTest::newRow("60 Hz hum") << 60.0 << none << -40.0;
    QTest::newRow("300 Hz") << 300.0 << -1.0 << 0.5;
    QTest::newRow("1 kHz") << 1000.0 << -0.5 << 0.5;
    QTest::newRow("2.4 kHz") << 2400.0 << -0.5 << 0.5;
    // The corner: -3 dB.
    QTest::newRow("4.5 kHz") << 4500.0 << -3.5 << -2.5;
    // An octave above: -24 dB for the 4th order (a 2nd order would give -12).
    QTest::newRow("9 kHz") << 9000.0 << -28.0 << -22.0;
}

void TestLtcFrontEnd::filterResponse()
{
    QFETCH(double, hz);
    QFETCH(double, minDb);
    QFETCH(double, maxDb);

    // A second of a -20 dBFS sine (for DC: a constant) in the server's blocks; the last quarter
    // measured.
    std::vector<float> input = hz > 0.0 ? sine(hz, 0.1, Rate) : std::vector<float>(Rate, 0.1f);
    LtcFrontEnd frontEnd;
    const std::vector<float> out = filtered(frontEnd, input, 960);
    const std::size_t from = input.size() * 3 / 4;
    const double db = 20.0 * std::log10(rms(out, from, out.size()) / rms(input, from, input.size()));
    qInfo("%.0f Hz: %.2f dB", hz, db);
    QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString::number(db)));
}

// Once the frame rate is known, the low-pass corner moves (25 fps: 4.2 kHz): a tone in the band
// goes on at the same level, with no step at the change.
void TestLtcFrontEnd::lowPassFollowsTheFrameRateWithoutAJump()
{
    const std::vector<float> input = sine(1000.0, 0.1, Rate);
    LtcFrontEnd frontEnd;
    std::vector<unsigned char> samples(960);
    std::vector<float> out;
    for (std::size_t offset = 0; offset < input.size(); offset += 960) {
        if (offset == input.size() / 2)
            frontEnd.setFrameRate(25.0);
        frontEnd.process(input.data() + offset, 960, 1, 0, samples.data());
        const std::vector<float> part = frontEnd.filteredBlockForTest();
        out.insert(out.end(), part.begin(), part.end());
    }
    // Largest step between neighbouring samples around the change against the steady state's:
    // a 1 kHz sine at 48 kHz moves by at most 2 pi / 48 of its amplitude per sample.
    const std::size_t change = input.size() / 2;
    double steadyStep = 0.0;
    double changeStep = 0.0;
    for (std::size_t i = change - 960; i < change; ++i)
        steadyStep = std::max(steadyStep, double(std::abs(out[i] - out[i - 1])));
    for (std::size_t i = change; i < change + 960; ++i)
        changeStep = std::max(changeStep, double(std::abs(out[i] - out[i - 1])));
    QVERIFY2(changeStep < steadyStep * 1.02,
             qPrintable(QStringLiteral("step %1 against %2").arg(changeStep).arg(steadyStep)));
    const double before = rms(out, change - 4800, change);
    const double after = rms(out, change, change + 4800);
    QVERIFY2(std::abs(20.0 * std::log10(after / before)) < 0.1,
             qPrintable(QStringLiteral("%1 against %2").arg(after).arg(before)));
}

// Noisy LTC at -50 dBFS with hum, fed in blocks of the given length, alone and paired with a
// second channel: what the decoder gets is the same to the sample as from one block of the
// whole signal, and the filtered signal the same within rounding (the DC blocker sums four
// samples at a time where it can, so its rounding, and a slow offset of about -60 dB from it,
// depends on where blocks start).
void TestLtcFrontEnd::blockLengthDoesNotChangeTheResult_data()
{
    QTest::addColumn<int>("block");
    for (const int block : {1, 2, 3, 4, 5, 7, 960, 4801})
        QTest::addRow("%d samples", block) << block;
}

void TestLtcFrontEnd::blockLengthDoesNotChangeTheResult()
{
    QFETCH(int, block);

    ltctest::LtcOptions options;
    options.levelDbfs = -50;
    options.snrDb = 20;
    options.humDb = 10;
    const ltctest::Ltc ltc = ltctest::makeLtc(25.0, 1, 0, 0, 0, 25, options);
    std::vector<float> input(ltc.samples.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(ltc.samples[i]) / 32767.0f;
    // The other channel of the pair: a different signal, so that a mix-up shows.
    const std::vector<float> other = sine(1500.0, 0.3, input.size());

    LtcFrontEnd whole;
    std::vector<unsigned char> wholeSamples;
    whole.setFrameRate(25.0);
    const std::vector<float> wholeOut = filtered(whole, input, input.size(), &wholeSamples);

    LtcFrontEnd alone;
    alone.setFrameRate(25.0);
    std::vector<unsigned char> aloneSamples;
    const std::vector<float> aloneOut = filtered(alone, input, std::size_t(block), &aloneSamples);

    // Channel 1 of two, paired with channel 0.
    std::vector<float> stereo(2 * input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        stereo[2 * i] = other[i];
        stereo[2 * i + 1] = input[i];
    }
    LtcFrontEnd first;
    LtcFrontEnd second;
    second.setFrameRate(25.0);
    std::vector<unsigned char> pairSamples;
    std::vector<float> pairOut;
    std::vector<unsigned char> a(std::size_t(block) + 1);
    std::vector<unsigned char> b(std::size_t(block) + 1);
    for (std::size_t offset = 0; offset < input.size(); offset += std::size_t(block)) {
        const std::size_t count = std::min(std::size_t(block), input.size() - offset);
        float peakA = 0.0f;
        float peakB = 0.0f;
        LtcFrontEnd::processPair(first, 0, second, 1, stereo.data() + 2 * offset, count, 2,
                                 a.data(), b.data(), peakA, peakB);
        const std::vector<float> part = second.filteredBlockForTest();
        pairOut.insert(pairOut.end(), part.begin(), part.end());
        pairSamples.insert(pairSamples.end(), b.begin(), b.begin() + std::ptrdiff_t(count));
    }

    QCOMPARE(aloneOut.size(), wholeOut.size());
    QCOMPARE(pairOut.size(), wholeOut.size());
    double peak = 0.0;
    for (const float y : wholeOut)
        peak = std::max(peak, double(std::abs(y)));
    QVERIFY(peak > 0.001);
    for (std::size_t i = 0; i < wholeOut.size(); ++i) {
        if (std::abs(aloneOut[i] - wholeOut[i]) > 1e-3 * peak
            || std::abs(pairOut[i] - wholeOut[i]) > 1e-3 * peak)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2 alone, %3 paired, %4 in one block")
                                 .arg(i)
                                 .arg(aloneOut[i])
                                 .arg(pairOut[i])
                                 .arg(wholeOut[i])));
    }
    QCOMPARE(aloneSamples, wholeSamples);
    QCOMPARE(pairSamples, wholeSamples);
    // The decoder got a signal, not silence.
    QVERIFY(whole.hasSignal());
}

QTEST_APPLESS_MAIN(TestLtcFrontEnd)

#include "tst_ltcfrontend.moc"
