// The slate on a real X display (run through with-screens.sh): with two screens it fills the one
// the Slate panel names, as the X server shows it, and Escape puts it away as closing by hand
// does; with one screen it is an ordinary window. Each function skips, saying why, when the
// display it needs could not be made here.
#include "python_cmd.h"
#include "slate.h"
#include "slatewindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

// The arrangement with-screens.sh made, or why it could not.
QString arrangement() { return qEnvironmentVariable("VESK_SCREENS"); }

#define REQUIRE_SCREENS(wanted)                                                                                        \
    do {                                                                                                               \
        if (arrangement() != QLatin1String(wanted))                                                                    \
            QSKIP(qPrintable(QStringLiteral("needs %1 screen(s) under with-screens.sh; here: %2")                      \
                                 .arg(QLatin1String(wanted), arrangement().isEmpty() ? QStringLiteral("not run so")    \
                                                                                     : arrangement())));               \
    } while (false)

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// What the X server shows at `at` (desktop coordinates): read from the root window, so it is
// what the display shows, not what the widget believes.
QRgb shownAt(const QPoint &at)
{
    QScreen *screen = QGuiApplication::screenAt(at);
    if (!screen)
        return 0;
    const QPoint local = at - screen->geometry().topLeft();
    const QImage image = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    return image.isNull() ? 0 : image.pixel(0, 0);
}

bool isRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }

} // namespace

class SlateScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void fullScreenOnTheNamedScreen_data();
    void fullScreenOnTheNamedScreen();
    void escapeOnTheFullScreenSlateClosesIt();
    void oneScreenGivesAnOrdinaryWindow();

private:
    VeskPython *m_api = nullptr;
    QWidget *m_main = nullptr;
};

void SlateScreensTest::init()
{
    m_api = new VeskPython();
    // The main window on the first screen, as an operator has it.
    m_main = new QWidget();
    m_main->setWindowTitle(QStringLiteral("main"));
    m_main->setGeometry(40, 40, 600, 400);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    m_api->setMainWindowValue(m_main);
}

void SlateScreensTest::cleanup()
{
    delete m_api->slateWindow();
    delete m_api;
    delete m_main;
}

void SlateScreensTest::fullScreenOnTheNamedScreen_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("the second screen") << QStringList{QStringLiteral("RIGHT")};
    QTest::newRow("the main window's screen") << QStringList{QStringLiteral("LEFT")};
    QTest::newRow("moved from the second to the first")
        << QStringList{QStringLiteral("RIGHT"), QStringLiteral("LEFT")};
    QTest::newRow("moved from the first to the second")
        << QStringList{QStringLiteral("LEFT"), QStringLiteral("RIGHT")};
}

void SlateScreensTest::fullScreenOnTheNamedScreen()
{
    REQUIRE_SCREENS("two");
    QFETCH(QStringList, names);
    QCOMPARE(QGuiApplication::screens().size(), 2);

    QSignalSpy lines(m_api, &VeskPython::doWrite);
    for (const QString &name : std::as_const(names)) {
        m_api->slateShow(name);
        SlateWindow *slate = m_api->slateWindow();
        QVERIFY(slate);
        QVERIFY(QTest::qWaitForWindowExposed(slate));
        slate->setLight(true); // a red frame along the window's edges, to find them on the display
        QScreen *screen = screenNamed(name);
        QVERIFY(screen);
        const QRect room = screen->geometry();
        QVERIFY(slate->isFullScreen());
        QCOMPARE(slate->screen(), screen);
        // The X window covers exactly that screen ...
        QTRY_COMPARE(slate->windowHandle()->geometry(), room);
        // ... and the display shows it there: the frame at that screen's four edges, nothing of it
        // across the border on the other screen (the server shows a moved window's parts as they
        // are exposed and painted: each is waited for).
        const QPoint centre = room.center();
        QTRY_VERIFY(isRed(shownAt(QPoint(room.left() + 4, centre.y()))));
        QTRY_VERIFY(isRed(shownAt(QPoint(room.right() - 4, centre.y()))));
        QTRY_VERIFY(isRed(shownAt(QPoint(centre.x(), room.top() + 4))));
        QTRY_VERIFY(isRed(shownAt(QPoint(centre.x(), room.bottom() - 4))));
        const QPoint across = room.left() > 0 ? QPoint(room.left() - 4, centre.y()) : QPoint(room.right() + 4, centre.y());
        QVERIFY(!isRed(shownAt(across)));
        QCOMPARE(m_api->slateState().value(QStringLiteral("screen")).toString(), name);
        QCOMPARE(m_api->slateState().value(QStringLiteral("fullScreen")).toBool(), true);
    }
    QCOMPARE(lines.count(), 0);
}

void SlateScreensTest::escapeOnTheFullScreenSlateClosesIt()
{
    REQUIRE_SCREENS("two");
    QSignalSpy closed(m_api, &VeskPython::doSlateClosed);
    m_api->slateShow(QStringLiteral("RIGHT"));
    SlateWindow *slate = m_api->slateWindow();
    QVERIFY(slate);
    QVERIFY(QTest::qWaitForWindowExposed(slate));
    slate->setLight(true);
    const QPoint edge = screenNamed(QStringLiteral("RIGHT"))->geometry().topLeft() + QPoint(4, 540);
    QTRY_VERIFY(isRed(shownAt(edge)));

    // Another key does nothing; Escape closes it, told as closing by hand is (Window > Slate
    // unchecks), and the display no longer shows it.
    QTest::keyClick(slate, Qt::Key_A);
    QVERIFY(slate->isVisible());
    QCOMPARE(closed.count(), 0);
    QTest::keyClick(slate, Qt::Key_Escape);
    QVERIFY(!slate->isVisible());
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!isRed(shownAt(edge)));
    QCOMPARE(m_api->slateState().value(QStringLiteral("visible")).toBool(), false);

    // Shown again from the menu: full screen on the same screen.
    m_api->slateShow(QStringLiteral("RIGHT"));
    QVERIFY(QTest::qWaitForWindowExposed(slate));
    QVERIFY(slate->isFullScreen());
    QTRY_COMPARE(slate->windowHandle()->geometry(), screenNamed(QStringLiteral("RIGHT"))->geometry());
    QCOMPARE(closed.count(), 1);
}

void SlateScreensTest::oneScreenGivesAnOrdinaryWindow()
{
    REQUIRE_SCREENS("one");
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QScreen *only = QGuiApplication::primaryScreen();

    QSignalSpy lines(m_api, &VeskPython::doWrite);
    // The only screen named in the Slate panel, no screen, and one that is not connected.
    for (const QString &name : {only->name(), QString(), QStringLiteral("RIGHT")}) {
        m_api->slateShow(name);
        SlateWindow *slate = m_api->slateWindow();
        QVERIFY(slate);
        QVERIFY(QTest::qWaitForWindowExposed(slate));
        QVERIFY2(!slate->isFullScreen(), qPrintable(name));
        QCOMPARE(slate->screen(), only);
        const QRect placed = slate->windowHandle()->geometry();
        QVERIFY2(only->geometry().contains(placed), qPrintable(name));
        QVERIFY(placed.width() < only->geometry().width() && placed.height() < only->geometry().height());
        // An ordinary window: the operator can move it.
        slate->move(placed.topLeft() + QPoint(30, 20));
        QTRY_COMPARE(slate->windowHandle()->geometry().topLeft(), placed.topLeft() + QPoint(30, 20));
        m_api->slateHide();
        QVERIFY(!slate->isVisible());
    }
    // One line, for the screen that is not connected.
    QCOMPARE(lines.count(), 1);
}

QTEST_MAIN(SlateScreensTest)
#include "tst_slatescreens.moc"
