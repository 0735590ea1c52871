#pragma once

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QScreen;
class TimecodeWidget;

// One line of the slate: the text drawn as plain text (never markup), on one line (line breaks
// become spaces), as large as fits the widget, elided when even the smallest size is too wide.
// The fitting is done when the text, font or size changes, never in paintEvent. A slate's text
// is far above the size the painter caches glyphs at, so the line keeps its drawn text as an
// image per colour and a repaint copies it; the image in the spare colour (the one the line
// turns to at Record) is made ahead, once the line has been painted, so turning draws no text.
class SlateTextLine : public QWidget
{
    Q_OBJECT

public:
    // Characters of a text kept for fitting and drawing; a longer text is cut there (no slate
    // can show more, and measuring a huge text would stall the window).
    static constexpr int kMaxShownChars = 400;
    static constexpr qreal kMinPointSize = 6;

    explicit SlateTextLine(QWidget *parent = nullptr);

    // The text as given, and as drawn (one line, cut and elided to fit).
    QString text() const { return m_text; }
    QString shownText() const { return m_shown; }
    // The point size the text is drawn at; 0 for no text.
    qreal fittedPointSize() const { return m_shown.isEmpty() ? 0 : m_fitted.pointSizeF(); }
    QFont fittedFont() const { return m_fitted; }

    void setText(const QString &text);
    void setTextFont(const QFont &font);
    void setTextColor(const QColor &color);
    // A colour the line is about to turn to: its image is made ahead, after the next paint.
    void setSpareColor(const QColor &color);
    // Keeps room for a dot left of the text (and as much right of it, so the text stays
    // centred); the dot is drawn while `dotShown`.
    void setDotRoom(bool room);
    void setDotShown(bool shown);
    bool isDotShown() const { return m_dotShown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    QRect dotRect() const;
    // The shown text drawn in `color` on transparent, placed at m_textRect.
    const QPixmap &textImage(const QColor &color);
    const QPixmap &dotImage();

    QString m_text;
    QString m_oneLine;
    QString m_shown;
    QFont m_font;
    QFont m_fitted;
    QColor m_color;
    QColor m_spareColor;
    bool m_dotRoom = false;
    bool m_dotShown = false;
    bool m_spareQueued = false;
    // Where the shown text's images go (the text's box with room for ink past it).
    QRect m_textRect;
    QHash<QRgb, QPixmap> m_images;
    QPixmap m_dotImage;
};

// The slate: a digital clapperboard filmed by the reference cameras. Black, readable from
// across a stage: text 1 at the top, the take name, the running timecode (a TimecodeWidget that
// the API object keeps current) and text 2, with a red dot while a take records and a tally
// frame while the stage light is on.
//
// Main thread only. Made and driven by the API object (VeskPython) for the package's slate
// module; closing it by hand (or Escape) emits closedByOperator(), hiding it through hide()
// does not.
class SlateWindow : public QWidget
{
    Q_OBJECT

public:
    // Width of the tally frame drawn while the light is on.
    static constexpr int kTallyFramePx = 24;

    explicit SlateWindow(QWidget *parent = nullptr);

    TimecodeWidget *timecodeWidget() const { return m_timecode; }
    SlateTextLine *text1Line() const { return m_text1; }
    SlateTextLine *text2Line() const { return m_text2; }
    SlateTextLine *takeLine() const { return m_take; }

    QString takeName() const { return m_takeName; }
    bool isRecording() const { return m_recording; }
    bool isLightOn() const { return m_light; }
    bool isTakeEnabled() const { return m_takeEnabled; }
    bool isTimecodeEnabled() const { return m_timecodeEnabled; }
    QString fontFamily() const { return m_family; }
    QString fontStyle() const { return m_style; }

    // The screen called `name` (QScreen::name()), or null when no screen is called so.
    static QScreen *screenNamed(const QString &name);

    // Shows the slate on `screen`: full screen there when the computer has more than one screen
    // and `fullScreen` is asked for, else as an ordinary window the operator can move, placed on
    // that screen. A null screen: the primary screen.
    void showOn(QScreen *screen, bool fullScreen);

    void setText1(const QString &text);
    void setText2(const QString &text);
    void setTakeName(const QString &name);
    // The font database's font of that family and style, for every line and the timecode.
    void setSlateFont(const QString &family, const QString &style);
    void setTakeEnabled(bool enabled);
    void setTimecodeEnabled(bool enabled);
    void setRecording(bool recording);
    void setLight(bool on);

    // Where the tally frame is drawn: a band of kTallyFramePx along the window's edges.
    QRegion tallyFrameRegion() const;

Q_SIGNALS:
    // The operator closed the window (the window manager's close button, Alt+F4, Escape).
    void closedByOperator();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyFont();
    void updateTakeLine();

    SlateTextLine *m_text1 = nullptr;
    SlateTextLine *m_take = nullptr;
    SlateTextLine *m_text2 = nullptr;
    TimecodeWidget *m_timecode = nullptr;
    QString m_takeName;
    QString m_family;
    QString m_style;
    bool m_recording = false;
    bool m_light = false;
    bool m_takeEnabled = true;
    bool m_timecodeEnabled = true;
};
