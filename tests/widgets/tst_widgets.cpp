// The small widgets: the skinned button's faces compared pixel by pixel with the skin images
// they are drawn from, the slide switch, the combo box that leaves a stray wheel alone, the
// banner and the about box. Grabbed offscreen.
#include "aboutdialog.h"
#include "button.h"
#include "logo.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Expected colour wherever the button leaves a pixel unpainted: its outer corners, the rounded
// corners beside an end cap, and the columns past the shorter hover strip.
const QColor kBackground(0x26, 0x26, 0x26);

QImage skin(const char *name)
{
    // Loads a skin by bare name from the icons resource folder, so "b2" reads :/icons/b2.png.
    return QImage(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

QImage grabbed(QWidget &widget)
{
    // Converts to ARGB32 so that pixelColor and qGray read every grab in one unpremultiplied
    // format, whatever format the grab produced.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor halfDark(const QColor &colour)
{
    // Black at alpha 128 over the colour.
    const auto dim = [](int c) { return c * 127 / 255; };
    // Black at alpha 128 keeps 127/255 of each channel. With integer division, a channel of 78
    // becomes 9906 / 255 = 38.
    return QColor(dim(colour.red()), dim(colour.green()), dim(colour.blue()));
}

bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    // Compares red, green and blue only, ignoring alpha. The default tolerance of 2 absorbs
    // rounding in blending and scaling.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Stringizes the actual expression, so a failure names the pixel that was read and shows both
// colours as hex names.
#define COMPARE_COLOUR(actual, expected)                                                                 \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 is %2, expected %3")                \
                                                    .arg(QLatin1String(#actual), (actual).name(),     \
                                                         (expected).name())))

// The brightest grey level of the text's area, the middle of the button.
int brightestText(const QImage &image)
{
    // Scans the middle half of the image on both axes. For an 80 x 34 grab that is x 20..59 and y
    // 8..24, away from the caps and the outline. An empty image gives 0.
    int brightest = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    }
    return brightest;
}

void hover(QWidget &widget, bool inside)
{
    if (inside) {
        // Local, scene and global positions are all (5, 5). The event is sent directly, so the
        // widget sees the pointer enter without any real mouse movement.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// A knob pixel is light in all three channels. A track pixel fails on at least one channel, such
// as the low red of the green track.
bool isKnob(const QColor &c)
{
    return c.red() > 150 && c.green() > 150 && c.blue() > 150;
}

} // namespace

class WidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagesAreInTheResources_data();
    void imagesAreInTheResources();
    void buttonEnds_data();
    void buttonEnds();
    void buttonHoverCheckedDisabled();
    void sliderButtonShowsItsState();
    void comboLeavesTheWheelAloneWithoutFocus();
    void logoCentresItsPicture();
    void aboutDialog();
};

// One row per skin or icon resource, each named by its bare name.
void WidgetsTest::imagesAreInTheResources_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : {"b1", "b2", "b3", "b4", "enabled-button", "disabled-button", "bulb-on", "bulb-off",
                             "plus-button", "minus-button"})
        QTest::newRow(name) << QStringLiteral(":/icons/%1.png").arg(QLatin1String(name));
}

// Passes only if the image loads and at least one pixel has nonzero alpha. The loops stop at the
// first such pixel.
void WidgetsTest::imagesAreInTheResources()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY(!image.isNull());
    // Not a blank picture.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
    }
    QVERIFY(drawn);
}

// All four combinations of the two end caps, one for each place a button can take in a joined row.
void WidgetsTest::buttonEnds_data()
{
    QTest::addColumn<bool>("leftCap");
    QTest::addColumn<bool>("rightCap");
    QTest::newRow("inside a row") << false << false;
    QTest::newRow("first of a row") << true << false;
    QTest::newRow("last of a row") << false << true;
    QTest::newRow("alone") << true << true;
}

// The skin is laid from 2 pixels inside the edges, so image row 2 + y shows skin row y. For
// example, skin row 29 lands on row 31, leaving rows 32 and 33 of the 34-high button unpainted.
void WidgetsTest::buttonEnds()
{
    QFETCH(bool, leftCap);
    QFETCH(bool, rightCap);
    Button button(QStringLiteral("||"));
    button.resize(80, 34);
    button.setLeftCap(leftCap);
    button.setRightCap(rightCap);
    QCOMPARE(button.minimumHeight(), 34);
    const QImage image = grabbed(button);
    const int w = image.width();
    const QImage face = skin("b2");
    const QImage cap = skin("b1");
    const QImage separator = skin("b3");
    // A 30-row strip plus the 2-pixel inset on each side gives exactly the 34-pixel minimum height
    // checked above.
    QCOMPARE(face.height(), 30);

    COMPARE_COLOUR(image.pixelColor(0, 0), kBackground);
    COMPARE_COLOUR(image.pixelColor(w - 1, 33), kBackground);
    // The face strip in every column between the ends, from 2 pixels down.
    for (int y : {0, 5, 29})
        COMPARE_COLOUR(image.pixelColor(6, 2 + y), face.pixelColor(0, y));
    // Column w - 5 (75 for an 80-wide button) lies just inside the end pieces, so it still shows
    // the face strip.
    COMPARE_COLOUR(image.pixelColor(w - 5, 12), face.pixelColor(0, 10));

    const int y = 10;  // a row of the skin away from the corners
    // The cap image is drawn as it is at the left end and mirrored at the right end. Columns 2 and
    // 3 therefore show cap columns 0 and 1, while w - 3 and w - 4 show them the other way round.
    if (leftCap) {
        COMPARE_COLOUR(image.pixelColor(2, 2), kBackground);   // rounded corner
        COMPARE_COLOUR(image.pixelColor(2, 31), kBackground);
        COMPARE_COLOUR(image.pixelColor(2, 2 + y), cap.pixelColor(0, y));
        COMPARE_COLOUR(image.pixelColor(3, 2 + y), cap.pixelColor(1, y));
    } else {
        // The separator, mirrored.
        COMPARE_COLOUR(image.pixelColor(2, 2), separator.pixelColor(1, 0));
        COMPARE_COLOUR(image.pixelColor(2, 2 + y), separator.pixelColor(1, y));
        COMPARE_COLOUR(image.pixelColor(3, 2 + y), separator.pixelColor(0, y));
    }
    if (rightCap) {
        COMPARE_COLOUR(image.pixelColor(w - 3, 2), kBackground);
        COMPARE_COLOUR(image.pixelColor(w - 3, 31), kBackground);
        COMPARE_COLOUR(image.pixelColor(w - 3, 2 + y), cap.pixelColor(0, y));
        COMPARE_COLOUR(image.pixelColor(w - 4, 2 + y), cap.pixelColor(1, y));
    } else {
        COMPARE_COLOUR(image.pixelColor(w - 3, 2), separator.pixelColor(1, 0));
        COMPARE_COLOUR(image.pixelColor(w - 4, 2 + y), separator.pixelColor(0, y));
        COMPARE_COLOUR(image.pixelColor(w - 3, 2 + y), separator.pixelColor(1, y));
    }
    // White text on the face (antialiased: thin strokes may not reach full white).
    QVERIFY(brightestText(image) >= 240);
}

// The steps run in order on one button: hover, disable while still hovered, re-enable, leave, then
// check it. Each later step relies on the state left by the one before.
void WidgetsTest::buttonHoverCheckedDisabled()
{
    Button button(QStringLiteral("Mark"));
    button.resize(80, 34);
    button.setLeftCap(true);
    const QImage face = skin("b2");
    const QImage hoverFace = skin("b4");

    hover(button, true);
    QVERIFY(button.isHovered());
    QImage image = grabbed(button);
    COMPARE_COLOUR(image.pixelColor(6, 7), hoverFace.pixelColor(0, 5));
    COMPARE_COLOUR(image.pixelColor(2, 7), hoverFace.pixelColor(0, 5));  // no cap while hovered
    // Column 76 is 80 - 4, past the hover strip's end.
    COMPARE_COLOUR(image.pixelColor(76, 7), kBackground);                 // the strip stops 4 short
    QVERIFY(brightestText(image) >= 240);

    // Disabled: no hover face, everything dimmed, grey text.
    button.setEnabled(false);
    image = grabbed(button);
    COMPARE_COLOUR(image.pixelColor(6, 7), halfDark(face.pixelColor(0, 5)));
    // A disabled button's unpainted corner reads black, not kBackground.
    COMPARE_COLOUR(image.pixelColor(0, 0), QColor(Qt::black));
    // Disabled text must peak near mid grey (0x80 ± 2), not the white of an enabled button.
    QVERIFY2(qAbs(brightestText(image) - 0x80) <= 2, qPrintable(QString::number(brightestText(image))));
    // Re-enabled before the leave event, so the normal-face and checked checks run on an enabled
    // button.
    button.setEnabled(true);

    hover(button, false);
    QVERIFY(!button.isHovered());
    COMPARE_COLOUR(grabbed(button).pixelColor(6, 7), face.pixelColor(0, 5));

    // Checked: a plain background with an outline.
    button.setCheckable(true);
    button.setChecked(true);
    image = grabbed(button);
    // Checked, the whole rectangle, corners included, takes the plain colour, and column 6 no
    // longer shows the face strip.
    COMPARE_COLOUR(image.pixelColor(0, 0), QColor(77, 80, 100));
    COMPARE_COLOUR(image.pixelColor(79, 20), QColor(77, 80, 100));
    COMPARE_COLOUR(image.pixelColor(6, 7), kBackground);
}

void WidgetsTest::sliderButtonShowsItsState()
{
    SliderButton slider;
    QVERIFY(slider.isFlat());
    QVERIFY(slider.isCheckable());
    QCOMPARE(slider.maximumWidth(), 30);
    QCOMPARE(slider.iconSize(), QSize(26, 26));
    // Row 13 is the middle of the 26-pixel height. The on-state checks read columns 20 and 3, and
    // the off-state checks read columns 6 and 23, near the two ends of the 30-pixel width.
    slider.resize(30, 26);

    // On: the knob at the right end; off: at the left end.
    slider.setChecked(true);
    QImage image = grabbed(slider);
    QVERIFY(isKnob(image.pixelColor(20, 13)));
    QVERIFY(!isKnob(image.pixelColor(3, 13)));
    const QColor track = image.pixelColor(3, 13);
    // In the on state the visible track must be clearly green: green at least 40 above red.
    QVERIFY2(track.green() > track.red() + 40, qPrintable(track.name()));

    slider.setChecked(false);
    image = grabbed(slider);
    QVERIFY(isKnob(image.pixelColor(6, 13)));
    QVERIFY(!isKnob(image.pixelColor(23, 13)));
}

void WidgetsTest::comboLeavesTheWheelAloneWithoutFocus()
{
    QWidget window;
    auto *combo = new MyCombo(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    combo->addItems({QStringLiteral("--"), QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
    window.show();
    // The window must be active before focus can move. QTRY_VERIFY waits for the focus change,
    // which arrives asynchronously.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    // Sends one notch down (angleDelta -120) and reports whether the combo accepted it. An ignored
    // wheel event is left for the parent to handle.
    const auto wheelDown = [combo] {
        const QPointF at(5, 5);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        return wheel.isAccepted();
    };
    QVERIFY(!wheelDown());  // left to the parent
    QCOMPARE(combo->currentIndex(), 0);

    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    // With focus, the same notch moves from item 0 to item 1.
    wheelDown();
    QCOMPARE(combo->currentIndex(), 1);
}

void WidgetsTest::logoCentresItsPicture()
{
    Logo logo;
    QVERIFY(logo.pixmap().isNull());
    QCOMPARE(logo.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(logo.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    QPixmap picture(40, 20);
    picture.fill(Qt::red);
    logo.setPixmap(picture);
    // The size hint follows the pixmap's own size.
    QCOMPARE(logo.sizeHint(), QSize(40, 20));

    logo.resize(100, 30);
    const QImage image = grabbed(logo);
    const auto isRed = [&image](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::red); };
    // A 40 x 20 picture in a 100 x 30 logo is centred across: (100 - 40) / 2 = 30, so red fills
    // columns 30..69. It fills rows 0..19 from the top, so row 20 is not red.
    QVERIFY(isRed(30, 0));
    QVERIFY(isRed(69, 19));
    QVERIFY(!isRed(29, 0));
    QVERIFY(!isRed(70, 0));
    QVERIFY(!isRed(50, 20));
}

void WidgetsTest::aboutDialog()
{
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
    const QString header = dialog.findChild<QLabel *>(QStringLiteral("label"))->text();
    for (const QString &part : {QStringLiteral("<b>VeskCapture</b>"), QString::number(AboutDialog::kCopyrightYear),
                                QStringLiteral("All Rights Reserved"), QString::fromLatin1(AboutDialog::kRightsHolder),
                                QString::fromLatin1(AboutDialog::kWebAddress), QStringLiteral("<hr>")})
        QVERIFY2(header.contains(part), qPrintable(part));

    QFile text(QStringLiteral(":/text/abouttext.txt"));
    QVERIFY(text.open(QIODevice::ReadOnly | QIODevice::Text));
    // The shown text must equal the resource file read as UTF-8, with text-mode line endings.
    const QString shown = dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown, QString::fromUtf8(text.readAll()));

    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("pushButton"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // The test expects a press alone, with no release, to emit accepted exactly once.
    QTest::mousePress(close, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
}

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
