// The painted audio widgets, grabbed offscreen and read pixel by pixel: the take panel's level
// meter with its peak hold (on a fake clock), the one-channel level bar and the slate's
// timecode readout with its font fitting and recording dot.
#include "audioDeviceUtil.h"
#include "audioRecordPanel.h"
#include "audiolevelwidget.h"
#include "slate.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

using PixelTest = std::function<bool(const QColor &)>;

QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The smallest rectangle holding every pixel that passes; null when none does.
QRect inkRect(const QImage &image, const PixelTest &test, const QRect &within = QRect())
{
    const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixelColor(x, y)))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

int countPixels(const QImage &image, const PixelTest &test, const QRect &within)
{
    int count = 0;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// ---- Level meter ------------------------------------------------------------------------------

const QColor kPanelGrey(166, 166, 166);
const QColor kTrough(133, 135, 139);
const QColor kPeakLine(230, 230, 150);

// Yellow to green: the bar's fill and outline, nothing else on the meter is coloured so.
bool isBar(const QColor &c)
{
    return (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
           || (c.red() > 150 && c.green() > 150 && c.blue() < 120 && !near(c, kPeakLine, 8));
}

bool isDarkText(const QColor &c)
{
    return qGray(c.rgb()) < 110;
}

// The meter's geometry for a panel, as the labels of the scale leave it.
struct MeterGeometry
{
    explicit MeterGeometry(const AudioRecordPanel &panel)
    {
        const QFontMetrics metrics(panel.font());
        int labelWidth = 0;
        for (int value = 0; value >= -60; value -= 6)
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(value)));
        const QRect area = panel.rect().adjusted(10, 10, -10, -30);
        meter = QRect(area.left() + labelWidth + 2, area.top(), area.width() - labelWidth - 10, area.height());
    }

    // Centre of channel j's column for n channels.
    int columnCentre(int j, int n) const { return meter.left() + (j + 1) * (meter.width() / (n + 1)); }

    QRect meter;
};

// A 300 x 240 panel on a fake clock: the meter is 200 pixels high.
struct Meter
{
    Meter()
    {
        panel.resize(300, 240);
        panel.setClock([this] { return nowMs; });
    }

    AudioRecordPanel panel;
    qint64 nowMs = 50000;
};

// The height of the bar in a column, from the coloured pixels along its centre line.
int barHeight(const QImage &image, int centreX)
{
    const QRect ink = inkRect(image, isBar, QRect(centreX, 0, 1, image.height()));
    return ink.isNull() ? 0 : ink.height();
}

constexpr float kMinus30Db = 0.031622777f;  // 10^(-30/20)

} // namespace

class TestAudioPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void meterWithoutLevelsShowsOnlyItsBackground_data();
    void meterWithoutLevelsShowsOnlyItsBackground();
    void barHeightsFollowTheDecibelScale_data();
    void barHeightsFollowTheDecibelScale();
    void fullScaleAndSilentChannels();
    void peakIsHeldForTwoSeconds();
    void fourChannelsSpreadAtAFifth();
    void deviceNameAndRecordingDot();

    void levelBar_data();
    void levelBar();

    void timecodeFontFitting_data();
    void timecodeFontFitting();
    void emptyTimecodeDrawsOnlyTheBackground_data();
    void emptyTimecodeDrawsOnlyTheBackground();
    void timecodeFontFromTheDatabase();
};

// ---- Level meter ------------------------------------------------------------------------------

void TestAudioPanels::meterWithoutLevelsShowsOnlyItsBackground_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("background");
    QTest::newRow("enabled") << true << kPanelGrey;
    QTest::newRow("disabled") << false << QColor(50, 50, 50);
}

void TestAudioPanels::meterWithoutLevelsShowsOnlyItsBackground()
{
    QFETCH(bool, enabled);
    QFETCH(QColor, background);

    Meter meter;
    meter.panel.setEnabled(enabled);
    meter.panel.setDeviceName(QStringLiteral("Stage Interface"));
    meter.panel.setRecording(true);
    meter.panel.setLevels({});
    const QImage image = grabbed(meter.panel);
    // Everything but the outline of the disabled panel's frame.
    const QRect inside = image.rect().adjusted(1, 1, -1, -1);
    QCOMPARE(countPixels(image, [&](const QColor &c) { return !near(c, background, 0); }, inside), 0);
}

void TestAudioPanels::barHeightsFollowTheDecibelScale_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<int>("height");
    // The meter is 200 pixels high, 0 dB at the top and -60 dB at the bottom.
    QTest::newRow("0 dB fills the meter") << 1.0f << 200;
    QTest::newRow("-6 dB") << 0.5f << 179;
    QTest::newRow("-30 dB reaches half way") << kMinus30Db << 100;
    QTest::newRow("-54 dB") << 0.002f << 20;
    QTest::newRow("-60 dB is empty") << 0.001f << 0;
    QTest::newRow("below the floor is empty") << 0.0001f << 0;
    QTest::newRow("silence is empty") << 0.0f << 0;
}

void TestAudioPanels::barHeightsFollowTheDecibelScale()
{
    QFETCH(float, level);
    QFETCH(int, height);

    Meter meter;
    meter.panel.setLevels({level});
    const QImage image = grabbed(meter.panel);
    const MeterGeometry geometry(meter.panel);
    QCOMPARE(geometry.meter.height(), 200);
    const int measured = barHeight(image, geometry.columnCentre(0, 1));
    QVERIFY2(std::abs(measured - height) <= 2,
             qPrintable(QStringLiteral("bar %1 pixels high, expected %2").arg(measured).arg(height)));
    if (height > 0) {
        // Standing on the meter's floor.
        const QRect bar = inkRect(image, isBar, QRect(geometry.columnCentre(0, 1), 0, 1, image.height()));
        QVERIFY2(std::abs(bar.bottom() - (geometry.meter.bottom() - 1)) <= 1, qPrintable(QString::number(bar.bottom())));
    }
}

// A full-scale channel fills its column and prints 0 under it; a silent one shows no bar and
// prints nothing.
void TestAudioPanels::fullScaleAndSilentChannels()
{
    Meter meter;
    meter.panel.setLevels({1.0f, 0.0f});
    const QImage image = grabbed(meter.panel);
    const MeterGeometry geometry(meter.panel);
    const int full = geometry.columnCentre(0, 2);
    const int silent = geometry.columnCentre(1, 2);

    QVERIFY(std::abs(barHeight(image, full) - geometry.meter.height()) <= 2);
    QCOMPARE(barHeight(image, silent), 0);
    // The silent column shows its grey trough from top to bottom.
    QVERIFY(near(image.pixelColor(silent, geometry.meter.top() + 5), kTrough));
    QVERIFY(near(image.pixelColor(silent, geometry.meter.center().y()), kTrough));

    // Under the columns: the full one's number, nothing under the silent one.
    const QRect underFull(full - 10, geometry.meter.bottom() + 2, 21, image.height() - geometry.meter.bottom() - 2);
    const QRect underSilent = underFull.translated(silent - full, 0);
    const QRect text = inkRect(image, isDarkText, underFull);
    QVERIFY(!text.isNull());
    QCOMPARE(countPixels(image, isDarkText, underSilent), 0);

    // The number is "0": drawn alone, it has the same ink.
    QImage zero(image.size(), QImage::Format_ARGB32);
    zero.fill(kPanelGrey);
    {
        QPainter painter(&zero);
        painter.setFont(meter.panel.font());
        painter.setPen(QColor(22, 25, 27));
        const QFontMetrics metrics(meter.panel.font());
        painter.drawText(QPointF(text.left(), 100), QStringLiteral("0"));
        painter.end();
        const QRect expected = inkRect(zero, isDarkText);
        QCOMPARE(text.size(), expected.size());
    }
    // Centred under its column.
    QVERIFY2(std::abs(text.center().x() - full) <= 1, qPrintable(QString::number(text.center().x())));
}

void TestAudioPanels::peakIsHeldForTwoSeconds()
{
    Meter meter;
    const MeterGeometry geometry(meter.panel);
    const int centre = geometry.columnCentre(0, 1);
    const auto peakLineAtTop = [&] {
        const QImage image = grabbed(meter.panel);
        return near(image.pixelColor(centre, geometry.meter.top() - 1), kPeakLine, 8)
               || near(image.pixelColor(centre, geometry.meter.top()), kPeakLine, 8);
    };

    meter.panel.setLevels({1.0f});
    QCOMPARE(meter.panel.heldPeaks(), QList<float>{1.0f});

    meter.nowMs += 1000;
    meter.panel.setLevels({kMinus30Db});
    QCOMPARE(meter.panel.heldPeaks(), QList<float>{1.0f});
    QVERIFY(peakLineAtTop());

    meter.nowMs += 1000;  // exactly two seconds: still held
    meter.panel.setLevels({kMinus30Db});
    QCOMPARE(meter.panel.heldPeaks(), QList<float>{1.0f});

    meter.nowMs += 1;  // past two seconds: falls to the level
    meter.panel.setLevels({kMinus30Db});
    QCOMPARE(meter.panel.heldPeaks(), QList<float>{kMinus30Db});
    QVERIFY(!peakLineAtTop());

    // A higher level raises the held peak at once.
    meter.nowMs += 100;
    meter.panel.setLevels({0.5f});
    QCOMPARE(meter.panel.heldPeaks(), QList<float>{0.5f});

    // A new channel count starts the hold over.
    meter.nowMs += 100;
    meter.panel.setLevels({0.1f, 0.2f});
    QCOMPARE(meter.panel.heldPeaks(), (QList<float>{0.1f, 0.2f}));
}

// With n channels the column pitch is the meter width / (n + 1): four channels at a fifth,
// with the same margin on both sides.
void TestAudioPanels::fourChannelsSpreadAtAFifth()
{
    Meter meter;
    meter.panel.resize(420, 240);
    meter.panel.setLevels({0.5f, 0.5f, 0.5f, 0.5f});
    const QImage image = grabbed(meter.panel);
    const MeterGeometry geometry(meter.panel);
    const int pitch = geometry.meter.width() / 5;

    // Columns along a row in the lower half of the meter, where every bar is.
    const int y = geometry.meter.bottom() - 20;
    QList<int> lefts;
    QList<int> rights;
    bool inColumn = false;
    for (int x = geometry.meter.left() + 2; x < geometry.meter.right() - 1; ++x) {
        const bool column = isBar(image.pixelColor(x, y));
        if (column && !inColumn)
            lefts << x;
        if (!column && inColumn)
            rights << x - 1;
        inColumn = column;
    }
    QCOMPARE(lefts.size(), 4);
    QCOMPARE(rights.size(), 4);
    for (int j = 0; j < 4; ++j) {
        const int centre = (lefts[j] + rights[j] + 1) / 2;
        QVERIFY2(std::abs(centre - (geometry.meter.left() + (j + 1) * pitch)) <= 1,
                 qPrintable(QStringLiteral("column %1 centred at %2").arg(j).arg(centre)));
        QVERIFY(rights[j] - lefts[j] + 1 >= 10);
    }
    const int leftMargin = lefts.first() - geometry.meter.left();
    const int rightMargin = geometry.meter.right() - rights.last();
    QVERIFY2(std::abs(leftMargin - rightMargin) <= 5, qPrintable(QStringLiteral("%1 %2").arg(leftMargin).arg(rightMargin)));
}

void TestAudioPanels::deviceNameAndRecordingDot()
{
    Meter meter;
    const MeterGeometry geometry(meter.panel);
    const QFontMetrics metrics(meter.panel.font());
    const auto labelInk = [](const QColor &c) { return qGray(c.rgb()) < 130; };
    const QRect nameStrip(geometry.meter.right() + 1, 0, metrics.height() + 6, meter.panel.height());
    const QRect dot(10, 10, 6, 6);

    meter.panel.setLevels({0.5f});
    QImage image = grabbed(meter.panel);
    QCOMPARE(countPixels(image, labelInk, nameStrip), 0);
    QCOMPARE(countPixels(image, [](const QColor &c) { return !near(c, kPanelGrey, 0); }, dot), 0);

    const QString name = QStringLiteral("Stage Interface");
    meter.panel.setDeviceName(name);
    meter.panel.setRecording(true);
    meter.panel.setLevels({0.5f});
    image = grabbed(meter.panel);

    // Down the right-hand side, centred on half the height, as long as the name is wide.
    const QRect ink = inkRect(image, labelInk, nameStrip);
    QVERIFY(!ink.isNull());
    QVERIFY2(ink.width() < ink.height(), "the name runs downwards");
    QVERIFY2(std::abs(ink.center().y() - meter.panel.height() / 2) <= 3, qPrintable(QString::number(ink.center().y())));
    QVERIFY2(std::abs(ink.height() - metrics.horizontalAdvance(name)) <= 4, qPrintable(QString::number(ink.height())));
    QVERIFY(ink.left() >= geometry.meter.right() + 4 - metrics.descent());
    QVERIFY(ink.right() > geometry.meter.right() + 4);

    QVERIFY(countPixels(image, [](const QColor &c) { return !near(c, kPanelGrey, 0); }, dot) > 10);
}

// ---- Level bar --------------------------------------------------------------------------------

void TestAudioPanels::levelBar_data()
{
    QTest::addColumn<bool>("setLevel");
    QTest::addColumn<float>("level");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("redWidth");
    QTest::addColumn<QColor>("background");
    // The bar is 200 pixels wide.
    QTest::newRow("starts empty") << false << 0.0f << true << 0 << QColor(Qt::darkGray);
    QTest::newRow("full scale") << true << 1.0f << true << 200 << QColor(Qt::darkGray);
    QTest::newRow("-30 dB reaches half way") << true << kMinus30Db << true << 100 << QColor(Qt::darkGray);
    QTest::newRow("-60 dB") << true << 0.001f << true << 0 << QColor(Qt::darkGray);
    QTest::newRow("disabled") << true << kMinus30Db << false << 100 << QColor(50, 50, 50);
}

void TestAudioPanels::levelBar()
{
    QFETCH(bool, setLevel);
    QFETCH(float, level);
    QFETCH(bool, enabled);
    QFETCH(int, redWidth);
    QFETCH(QColor, background);

    AudioLevelWidget bar;
    bar.resize(200, 10);
    bar.setEnabled(enabled);
    if (setLevel)
        bar.setLevel(level);
    const QImage image = grabbed(bar);
    // Inside the outline of the background.
    const QRect row(1, 5, 198, 1);
    const auto isRed = [](const QColor &c) { return near(c, Qt::red); };
    const int red = countPixels(image, isRed, row);
    QVERIFY2(std::abs(red - std::max(0, redWidth - 1)) <= 2, qPrintable(QString::number(red)));
    if (red > 0)
        QCOMPARE(inkRect(image, isRed, row).left(), 1);
    // Beside the bar only the background, and the bar's own outline at its end.
    QVERIFY(countPixels(image, [&](const QColor &c) { return !isRed(c) && !near(c, background); }, row) <= 1);
}

// ---- Timecode readout -------------------------------------------------------------------------

void TestAudioPanels::timecodeFontFitting_data()
{
    QTest::addColumn<bool>("heightLimited");
    QTest::newRow("twice as wide as the text: 1.8 times the font") << false;
    QTest::newRow("too short for that: the height decides") << true;
}

void TestAudioPanels::timecodeFontFitting()
{
    QFETCH(bool, heightLimited);

    const QString text = QStringLiteral("01:02:03:04");
    TimecodeWidget widget;
    QFont font = QFontDatabase::font(QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Book"), 12);
    widget.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(text);
    const qreal textHeight = metrics.height();

    qreal expectedPointSize = 0;
    if (heightLimited) {
        widget.resize(int(textWidth * 4), int(textHeight * 2));
        expectedPointSize = widget.height() / textHeight * 12 * 0.9;
    } else {
        widget.resize(int(std::ceil(textWidth * 2)), int(textHeight * 3));
        expectedPointSize = widget.width() / textWidth * 12 * 0.9;
        QVERIFY(std::abs(expectedPointSize - 12 * 1.8) < 0.15);
    }
    widget.setTimecode(text);
    QVERIFY(std::abs(widget.fittedPointSize() - expectedPointSize) < 0.01);

    // The drawn text has the ink of the text at that size, centred at the top.
    QFont fitted = font;
    fitted.setPointSizeF(expectedPointSize);
    QImage reference(widget.size(), QImage::Format_ARGB32);
    reference.fill(Qt::black);
    {
        QPainter painter(&reference);
        painter.setFont(fitted);
        painter.setPen(Qt::white);
        painter.drawText(reference.rect(), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    const auto white = [](const QColor &c) { return qGray(c.rgb()) > 128; };
    const QImage image = grabbed(widget);
    const QRect ink = inkRect(image, white);
    const QRect expected = inkRect(reference, white);
    QVERIFY(!ink.isNull());
    QCOMPARE(ink, expected);
    QVERIFY(std::abs(ink.center().x() - widget.width() / 2) <= 2);
    QVERIFY(ink.top() < widget.height() / 4);
    if (heightLimited)
        QVERIFY2(ink.width() < widget.width() * 0.6, "the height keeps the text narrower than the widget");
    else
        QVERIFY2(ink.width() > widget.width() * 0.8, "the text fills nine tenths of the width");
    QCOMPARE(countPixels(image, [](const QColor &c) { return near(c, Qt::red, 40); }, image.rect()), 0);
}

void TestAudioPanels::emptyTimecodeDrawsOnlyTheBackground_data()
{
    QTest::addColumn<bool>("recording");
    QTest::newRow("not recording") << false;
    QTest::newRow("recording: the dot") << true;
}

void TestAudioPanels::emptyTimecodeDrawsOnlyTheBackground()
{
    QFETCH(bool, recording);

    TimecodeWidget widget;
    widget.resize(320, 90);
    widget.setTimecode(QStringLiteral("10:00:00:00"));
    widget.setTimecode(QString());
    widget.setRecording(recording);
    const QImage image = grabbed(widget);

    const QRect dot(widget.width() - 30, 10, 10, 10);
    const auto isRed = [](const QColor &c) { return c.red() > 100 && c.green() < 60 && c.blue() < 60; };
    const QRect red = inkRect(image, isRed);
    if (recording) {
        QVERIFY(!red.isNull());
        QVERIFY2(dot.contains(red), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(red.x()).arg(red.y()).arg(red.width()).arg(red.height())));
        QVERIFY(red.width() >= 8 && red.height() >= 8);
    } else {
        QVERIFY(red.isNull());
    }
    // Everything else is black.
    const auto notBlack = [](const QColor &c) { return c != Qt::black; };
    QCOMPARE(countPixels(image, notBlack, image.rect()), countPixels(image, notBlack, dot));
}

void TestAudioPanels::timecodeFontFromTheDatabase()
{
    TimecodeWidget widget;
    widget.setCurrentFont(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold"));
    QCOMPARE(widget.font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(widget.font().weight(), QFont::Bold);
    QCOMPARE(widget.font().pointSize(), 12);
}

QTEST_MAIN(TestAudioPanels)
#include "tst_audiopanels.moc"
