// The slate window offscreen: hostile texts shown as plain fitted text on one line, the tally
// frame and the recording dot on grabbed pixels, what the take and timecode switches hide, the
// font, closing by hand, and that a clock tick repaints the timecode readout alone.
#include "slate.h"
#include "slatewindow.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    // Starts the widget's count at 0 and installs this object as its event filter, so that its
    // paints are counted from now on.
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        m_counts.insert(widget, 0);
    }
    // A widget that was never watched also gives 0, as the default value.
    int count(QWidget *widget) const { return m_counts.value(widget); }
    // The region of the last paint of `widget`.
    QRegion region(QWidget *widget) const { return m_regions.value(widget); }
    // Zeroes the counts but keeps the regions, so region() gives the last paint before the reset
    // until a new paint arrives; the tests wait for the count first.
    void reset()
    {
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
            it.value() = 0;
    }

protected:
    // Counts each Paint event and keeps its region. It returns false, so the widget still paints.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_counts[static_cast<QWidget *>(watched)];
            m_regions[static_cast<QWidget *>(watched)] = static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }

private:
    QHash<QWidget *, int> m_counts;
    QHash<QWidget *, QRegion> m_regions;
};

// These are bounds rather than exact colours, so a pixel near pure red or pure black passes.
bool isRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }
bool isBlack(QRgb pixel) { return qRed(pixel) < 20 && qGreen(pixel) < 20 && qBlue(pixel) < 20; }

} // namespace

class TestSlateWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileTextIsPlainFittedAndOnOneLine_data();
    void hostileTextIsPlainFittedAndOnOneLine();
    void tallyFrameFollowsTheLight();
    void recordingShowsTheDotAndTheSwitchesHide();
    void fontReachesEveryLineAndTheReadout();
    void closingByHandIsToldHidingIsNot_data();
    void closingByHandIsToldHidingIsNot();
    void aTickRepaintsOnlyTheReadout();
    void recordAndLightRepaintOnlyWhatChanged();
    void repaintsInPlaceShowWhatAFullPaintShows_data();
    void repaintsInPlaceShowWhatAFullPaintShows();
    void unknownScreenNameIsNoScreen();
};

// Each row sets the same text on both text lines and the take line and states what should be drawn
// from it.
void TestSlateWindow::hostileTextIsPlainFittedAndOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    // What is drawn, before fitting cuts it (empty: only check it is a prefix of the line).
    QTest::addColumn<QString>("line");

    QTest::newRow("markup stays text") << QStringLiteral("<b>Bold</b> &amp; <img src=x> <font size=99>")
                                       << QStringLiteral("<b>Bold</b> &amp; <img src=x> <font size=99>");
    QTest::newRow("line breaks become spaces")
        << QStringLiteral("One\nTwo\r\nThree\u2028Four\tFive") << QStringLiteral("One Two  Three Four Five");
    // \x01 and the escape \x1b are removed, and the printable "[31m" after them stays.
    QTest::newRow("control characters go") << QStringLiteral("A\x01\x1b[31mB") << QStringLiteral("A[31mB");
    QTest::newRow("right to left") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 12")
                                   << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 12");
    QTest::newRow("combining marks") << QStringLiteral("Ze\u0301\u0301\u0301\u0336 Zo\u0308\u0308")
                                     << QStringLiteral("Ze\u0301\u0301\u0301\u0336 Zo\u0308\u0308");
    QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('W')) << QString();
    QString marks;
    for (int i = 0; i < 5000; ++i)
        marks += QStringLiteral("a\u0301");
    QTest::newRow("10,000 with a mark on every other") << marks << QString();
    QString faces;
    for (int i = 0; i < 5000; ++i)
        faces += QStringLiteral("\U0001F600");
    QTest::newRow("10,000 in surrogate pairs") << faces << QString();
    // After trimming this is empty, so the check expects nothing drawn at all.
    QTest::newRow("10,000 line breaks") << QString(10000, QLatin1Char('\n')) << QString();
}

void TestSlateWindow::hostileTextIsPlainFittedAndOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, line);

    SlateWindow slate;
    slate.resize(1280, 720);
    // The font is set before showing, so every fitted font checked below must come from this
    // family.
    slate.setSlateFont(QStringLiteral("DejaVu Sans"), QStringLiteral("Book"));
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    slate.setText1(text);
    slate.setText2(text);
    slate.setTakeName(text);

    for (SlateTextLine *shown : {slate.text1Line(), slate.text2Line(), slate.takeLine()}) {
        // text() keeps the input unchanged; shownText() is the cleaned and cut form that is
        // painted.
        QCOMPARE(shown->text(), text);
        const QString drawn = shown->shownText();
        QVERIFY(!drawn.contains(QLatin1Char('\n')) && !drawn.contains(QLatin1Char('\r'))
                && !drawn.contains(QChar(0x2028)));
        // A text of line breaks alone becomes only spaces, and nothing is drawn.
        if (text.trimmed().isEmpty()) {
            QVERIFY2(drawn.isEmpty(), qPrintable(drawn.left(40)));
            continue;
        }
        QVERIFY(!drawn.isEmpty());
        if (!line.isEmpty()) {
            QCOMPARE(drawn, line);
        } else {
            // Cut (and elided where even the smallest size is too wide): the start of the text,
            // at most the kept characters and the ellipsis.
            QVERIFY2(drawn.size() <= SlateTextLine::kMaxShownChars + 1, qPrintable(QString::number(drawn.size())));
            // U+2026 is the ellipsis; without it, the drawn text is only a cut prefix.
            const QString body = drawn.endsWith(QChar(0x2026)) ? drawn.chopped(1) : drawn;
            QVERIFY(!body.isEmpty() && text.startsWith(body));
        }
        // Never half a character: no surrogate alone.
        for (int i = 0; i < drawn.size(); ++i) {
            // A high surrogate must be followed by a low one, and ++i steps over that pair; a low
            // surrogate found on its own fails.
            if (drawn.at(i).isHighSurrogate())
                QVERIFY(i + 1 < drawn.size() && drawn.at(++i).isLowSurrogate());
            else
                QVERIFY(!drawn.at(i).isLowSurrogate());
        }
        // Fitted: the drawn line fits the widget at the size it is drawn.
        const QFontMetricsF metrics(shown->fittedFont());
        QCOMPARE(shown->fittedFont().family(), QStringLiteral("DejaVu Sans"));
        // The width is measured with the font the line actually chose, not the slate font at its
        // nominal size.
        QVERIFY2(metrics.horizontalAdvance(drawn) <= shown->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(metrics.horizontalAdvance(drawn)).arg(shown->width())));
        // The line may be taller than the widget only when it has already shrunk to the smallest
        // point size.
        QVERIFY(metrics.height() <= shown->height() || shown->fittedPointSize() == SlateTextLine::kMinPointSize);
    }
    // And it paints.
    const QImage image = slate.grab().toImage();
    QVERIFY(!image.isNull());
}

// The window is never shown; grab() still paints it offscreen.
void TestSlateWindow::tallyFrameFollowsTheLight()
{
    SlateWindow slate;
    slate.resize(640, 360);
    // This point is halfway into the frame's thickness at the left edge, at mid height of the
    // 360-pixel window.
    const QPoint inFrame(SlateWindow::kTallyFramePx / 2, 180);
    QVERIFY(isBlack(slate.grab().toImage().pixel(inFrame)));
    slate.setLight(true);
    QVERIFY(slate.isLightOn());
    const QImage lit = slate.grab().toImage();
    // The other points lie within 4 pixels of the top, right and bottom edges of the 640x360
    // window.
    for (const QPoint &at : {inFrame, QPoint(320, 3), QPoint(636, 180), QPoint(320, 356)})
        QVERIFY2(isRed(lit.pixel(at)), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    // Inside the frame it stays black.
    QVERIFY(isBlack(lit.pixel(SlateWindow::kTallyFramePx + 4, SlateWindow::kTallyFramePx + 4)));
    slate.setLight(false);
    QVERIFY(isBlack(slate.grab().toImage().pixel(inFrame)));
}

void TestSlateWindow::recordingShowsTheDotAndTheSwitchesHide()
{
    SlateWindow slate;
    slate.resize(960, 540);
    slate.setTakeName(QStringLiteral("Shot_001"));
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    SlateTextLine *take = slate.takeLine();
    // The dot is expected half a line height in from the take line's top left corner.
    const QPoint dot = take->geometry().topLeft() + QPoint(take->height() / 2, take->height() / 2);

    QVERIFY(isBlack(slate.grab().toImage().pixel(dot)));
    slate.setRecording(true);
    QVERIFY(take->isDotShown());
    QVERIFY(isRed(slate.grab().toImage().pixel(dot)));
    slate.setRecording(false);
    QVERIFY(isBlack(slate.grab().toImage().pixel(dot)));

    // With the take switch off the line shows nothing, but the name is kept, and a name set
    // meanwhile appears when the switch is turned on again.
    slate.setTakeEnabled(false);
    QCOMPARE(take->text(), QString());
    QCOMPARE(slate.takeName(), QStringLiteral("Shot_001"));
    slate.setTakeName(QStringLiteral("Shot_002"));
    QCOMPARE(take->text(), QString());
    slate.setTakeEnabled(true);
    QCOMPARE(take->text(), QStringLiteral("Shot_002"));

    // The timecode switch hides the readout widget instead of emptying it.
    slate.setTimecodeEnabled(false);
    QVERIFY(slate.timecodeWidget()->isHidden());
    slate.setTimecodeEnabled(true);
    QVERIFY(!slate.timecodeWidget()->isHidden());
}

void TestSlateWindow::fontReachesEveryLineAndTheReadout()
{
    SlateWindow slate;
    slate.resize(960, 540);
    slate.setText1(QStringLiteral("Day 3"));
    slate.setSlateFont(QStringLiteral("DejaVu Serif"), QStringLiteral("Bold"));
    // The chosen family and the "Bold" style reach the readout's font as well as the text lines.
    QCOMPARE(slate.timecodeWidget()->font().family(), QStringLiteral("DejaVu Serif"));
    QVERIFY(slate.timecodeWidget()->font().bold());
    QCOMPARE(slate.fontFamily(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(slate.fontStyle(), QStringLiteral("Bold"));
    // The line is drawn with that font: a serif bold line is wider than the plain sans one.
    SlateWindow plain;
    plain.resize(960, 540);
    plain.setText1(QStringLiteral("Day 3"));
    plain.setSlateFont(QStringLiteral("DejaVu Sans"), QStringLiteral("Book"));
    // Both windows differ only in their font, so differing pixels show that the line is drawn with
    // it.
    QVERIFY(slate.grab().toImage() != plain.grab().toImage());
}

// Each row closes a shown slate in one way; each must emit closedByOperator exactly once.
void TestSlateWindow::closingByHandIsToldHidingIsNot_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("escape");
    QTest::newRow("window closed by hand") << false << false;
    QTest::newRow("Escape on the window") << false << true;
    QTest::newRow("Escape on the full-screen slate") << true << true;
}

void TestSlateWindow::closingByHandIsToldHidingIsNot()
{
    QFETCH(bool, fullScreen);
    QFETCH(bool, escape);

    SlateWindow slate;
    QSignalSpy closed(&slate, &SlateWindow::closedByOperator);
    // A show and hide by the program comes first and must not count as a close.
    slate.show();
    slate.hide();
    QCOMPARE(closed.count(), 0);
    if (fullScreen)
        slate.showFullScreen();
    else
        slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    // Other keys leave it up.
    QTest::keyClick(&slate, Qt::Key_Space);
    QTest::keyClick(&slate, Qt::Key_F);
    QVERIFY(slate.isVisible());
    QCOMPARE(closed.count(), 0);
    if (escape)
        QTest::keyClick(&slate, Qt::Key_Escape);
    else
        QVERIFY(slate.close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!slate.isVisible());
    // A slate left open does not keep the program running.
    QVERIFY(!slate.testAttribute(Qt::WA_QuitOnClose));
}

// A monospaced font keeps each digit's cell fixed, so a one-digit change can repaint a narrow
// strip.
void TestSlateWindow::aTickRepaintsOnlyTheReadout()
{
    SlateWindow slate;
    slate.resize(1920, 1080);
    slate.setText1(QStringLiteral("Stage A"));
    slate.setText2(QStringLiteral("Day 3"));
    slate.setTakeName(QStringLiteral("Shot_001"));
    slate.setSlateFont(QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Book"));
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    TimecodeWidget *readout = slate.timecodeWidget();
    readout->setTimecode(QStringLiteral("10:00:00:00"));
    // Delivers the first paints before watching starts, so they are not counted.
    QCoreApplication::processEvents();

    PaintCounter paints;
    for (QWidget *widget : {static_cast<QWidget *>(&slate), static_cast<QWidget *>(readout),
                            static_cast<QWidget *>(slate.text1Line()), static_cast<QWidget *>(slate.takeLine()),
                            static_cast<QWidget *>(slate.text2Line())})
        paints.watch(widget);
    readout->setTimecode(QStringLiteral("10:00:00:01"));
    // QTRY waits for the queued update. The processEvents after it lets any other pending paint
    // arrive before the zero counts are checked.
    QTRY_COMPARE(paints.count(readout), 1);
    QCoreApplication::processEvents();
    QCOMPARE(paints.count(&slate), 0);
    QCOMPARE(paints.count(slate.text1Line()), 0);
    QCOMPARE(paints.count(slate.takeLine()), 0);
    QCOMPARE(paints.count(slate.text2Line()), 0);
    // Only the frame digits, in a monospaced font: a strip at the right, not the whole readout.
    const QRect painted = paints.region(readout).boundingRect();
    // Worked: only "00" to "01" changes, so the painted strip is narrower than a third of the
    // readout, lies in its right half, and spans its full height.
    QVERIFY2(painted.width() < readout->width() / 3, qPrintable(QString::number(painted.width())));
    QVERIFY(painted.right() > readout->width() / 2 && painted.top() == 0 && painted.height() == readout->height());
    // A change of length repaints it all.
    paints.reset();
    // Going from 11 to 14 characters moves the layout, so the whole rectangle is repainted.
    readout->setTimecode(QStringLiteral("10:00:00:01 DF"));
    QTRY_COMPARE(paints.count(readout), 1);
    QCOMPARE(paints.region(readout).boundingRect(), readout->rect());
    // The same text again (a tick within the frame): nothing at all.
    paints.reset();
    readout->setTimecode(QStringLiteral("10:00:00:01 DF"));
    // The 20 ms wait gives a queued paint the time to arrive if one had been scheduled.
    QTest::qWait(20);
    QCOMPARE(paints.count(readout), 0);
}

void TestSlateWindow::recordAndLightRepaintOnlyWhatChanged()
{
    SlateWindow slate;
    slate.resize(1920, 1080);
    slate.setText1(QStringLiteral("Stage A"));
    slate.setText2(QStringLiteral("Day 3"));
    slate.setTakeName(QStringLiteral("Shot_001"));
    slate.setSlateFont(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold"));
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    TimecodeWidget *readout = slate.timecodeWidget();
    readout->setTimecode(QStringLiteral("10:00:00:00"));
    // The wait lets the paints from showing and the first timecode settle before counting starts.
    QTest::qWait(50);

    PaintCounter paints;
    for (QWidget *widget : {static_cast<QWidget *>(&slate), static_cast<QWidget *>(readout),
                            static_cast<QWidget *>(slate.text1Line()), static_cast<QWidget *>(slate.takeLine()),
                            static_cast<QWidget *>(slate.text2Line())})
        paints.watch(widget);
    // Record, as the package and the API object tell it: the same take name (nothing to lay out
    // again), the take line turns red with its dot, the readout repaints its dot alone.
    slate.setTakeName(QStringLiteral("Shot_001"));
    slate.setRecording(true);
    readout->setRecording(true);
    QTRY_COMPARE(paints.count(slate.takeLine()), 1);
    QTRY_COMPARE(paints.count(readout), 1);
    QCoreApplication::processEvents();
    // The repainted area is the dot's rectangle grown by one pixel on each side.
    QCOMPARE(paints.region(readout).boundingRect(), readout->recordingDotRect().adjusted(-1, -1, 1, 1));
    QCOMPARE(paints.count(&slate), 0);
    QCOMPARE(paints.count(slate.text1Line()), 0);
    QCOMPARE(paints.count(slate.text2Line()), 0);

    // The stage light: the frame along the edges alone, none of the lines inside it.
    paints.reset();
    slate.setLight(true);
    QTRY_COMPARE(paints.count(&slate), 1);
    QCoreApplication::processEvents();
    // The region must equal the frame's region exactly, with no part of the inside.
    QCOMPARE(paints.region(&slate), slate.tallyFrameRegion());
    for (QWidget *line : {static_cast<QWidget *>(readout), static_cast<QWidget *>(slate.text1Line()),
                          static_cast<QWidget *>(slate.takeLine()), static_cast<QWidget *>(slate.text2Line())})
        QCOMPARE(paints.count(line), 0);
}

// The fonts cover fixed-width digits, proportional bold, and italic ink that overhangs its
// neighbours.
void TestSlateWindow::repaintsInPlaceShowWhatAFullPaintShows_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("style");
    QTest::newRow("monospaced") << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Book");
    QTest::newRow("proportional bold") << QStringLiteral("DejaVu Sans") << QStringLiteral("Bold");
    // Italic ink reaches past each character's advance into its neighbours'.
    QTest::newRow("serif italic") << QStringLiteral("DejaVu Serif") << QStringLiteral("Italic");
}

// What the window shows after repainting only what changed (the backing store, read back from
// the platform) is what painting the whole window afresh gives, through ticks, text lengths,
// texts the readout cannot draw character by character, changes made while hidden, Record,
// Stop and the light.
void TestSlateWindow::repaintsInPlaceShowWhatAFullPaintShows()
{
    QFETCH(QString, family);
    QFETCH(QString, style);

    SlateWindow slate;
    slate.resize(960, 540);
    slate.setText1(QStringLiteral("Stage A"));
    slate.setText2(QStringLiteral("Day 3"));
    slate.setTakeName(QStringLiteral("Shot_001"));
    slate.setSlateFont(family, style);
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    TimecodeWidget *readout = slate.timecodeWidget();

    // grabWindow reads back what the platform holds, which after partial repaints combines the new
    // regions with earlier content; both images are converted to RGB32 so that == compares pixels
    // of one format.
    const auto shown = [&slate] {
        return slate.screen()->grabWindow(slate.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // grab() paints the whole widget afresh, which is the reference.
    const auto painted = [&slate] { return slate.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Polls every 10 ms for up to a second, since the platform copy changes only after events are
    // processed. On a mismatch it reports the first differing pixel in row order and returns
    // false, so QVERIFY names the failing step.
    const auto check = [&](const char *step) {
        QImage expected = painted();
        QImage seen;
        QElapsedTimer waited;
        waited.start();
        do {
            QTest::qWait(10);
            seen = shown();
        } while (seen != expected && waited.elapsed() < 1000);
        if (seen == expected)
            return true;
        QPoint first(-1, -1);
        // The outer loop stops as soon as a differing pixel has been found.
        for (int y = 0; y < seen.height() && first.x() < 0; ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                if (seen.pixel(x, y) != expected.pixel(x, y)) {
                    first = QPoint(x, y);
                    break;
                }
            }
        }
        qWarning("after %s: shown differs from a full paint first at %d,%d (%s)", step, first.x(), first.y(),
                 seen.size() == expected.size() ? "same size" : "other size");
        return false;
    };

    readout->setTimecode(QStringLiteral("10:00:00:00"));
    QVERIFY(check("the first timecode"));
    for (int frame = 1; frame < 12; ++frame) {
        // Pads the frame to two digits, so the texts run from "10:00:00:01" to "10:00:00:11".
        readout->setTimecode(QStringLiteral("10:00:00:%1").arg(frame, 2, 10, QLatin1Char('0')));
        QVERIFY(check("a tick"));
    }
    // Each text reaches a different repaint case; its step names the case in the warning.
    const struct
    {
        const char *text;
        const char *step;
    } texts[] = {
        {"10:00:59:29", "many characters at once"},
        {"10:01:00:00", "a minute"},
        {"10:01:00;02", "drop frame"},
        {"9:59", "a shorter text"},
        {"10:01:00:03 \u25b6", "a text drawn as a whole"},
        {"10:01:00:04", "back to characters"},
        {"10:01:11:11", "narrow digits"},
        {"10:01:44:44", "wide digits"},
    };
    for (const auto &change : texts) {
        readout->setTimecode(QString::fromUtf8(change.text));
        QVERIFY(check(change.step));
    }
    // The timecode and the take name change while the window is hidden; the check after showing
    // again must still match a full paint.
    slate.hide();
    readout->setTimecode(QStringLiteral("23:59:59:23 DF"));
    slate.setTakeName(QStringLiteral("Shot_002_long_name"));
    slate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slate));
    QVERIFY(check("changes while hidden"));
    readout->setTimecode(QStringLiteral("23:59:59:24 DF"));
    QVERIFY(check("a tick after showing again"));
    slate.setRecording(true);
    readout->setRecording(true);
    QVERIFY(check("Record"));
    readout->setTimecode(QStringLiteral("23:59:59:25 DF"));
    QVERIFY(check("a tick while recording"));
    slate.setLight(true);
    QVERIFY(check("the light on"));
    slate.setRecording(false);
    readout->setRecording(false);
    slate.setTakeName(QStringLiteral("Shot_003"));
    QVERIFY(check("Stop"));
    slate.setLight(false);
    QVERIFY(check("the light off"));
    // After the resize, the next tick must match a full paint at the new size.
    slate.resize(1280, 720);
    readout->setTimecode(QStringLiteral("00:00:00:00"));
    QVERIFY(check("a new size"));
}

void TestSlateWindow::unknownScreenNameIsNoScreen()
{
    QVERIFY(!SlateWindow::screenNamed(QStringLiteral("HDMI-unplugged")));
    // An empty name never matches a screen, even though the offscreen screen's own name is empty.
    QVERIFY(!SlateWindow::screenNamed(QString()));
    // The offscreen platform's screen has no name: an empty name is never a screen's.
    QScreen *primary = QGuiApplication::primaryScreen();
    // The expected result depends on the primary screen's name: null when it is empty, that screen
    // otherwise.
    QCOMPARE(SlateWindow::screenNamed(primary->name()), primary->name().isEmpty() ? nullptr : primary);
}

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(TestSlateWindow)
#include "tst_slatewindow.moc"
