#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The slate's timecode readout: the text as large as fits, white on black, with a red dot
// while recording. Made for Python through cmd.timecodeWidget and kept current by `cmd`.
//
// A readout filling a screen draws glyphs far above the size the painter caches, so drawing
// the text would fill every glyph's outline again on every tick. The widget therefore lays the
// text out once per text length, font and size, keeps each character's image at the fitted size
// and repaints only the characters a tick changed, from those images. A hidden readout only
// stores the text. Texts with characters that need shaping (outside Latin-1, or combining
// marks) are drawn as a whole, as a plain widget would.
//
// Main thread only.
class TimecodeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TimecodeWidget(QWidget *parent = nullptr);

    QString timecode() const { return m_text; }
    bool isRecording() const { return m_recording; }

    // The point size the text is drawn at for the current size, font and text; 0 for no text.
    qreal fittedPointSize() const;

    // Where the recording dot is drawn, in widget coordinates.
    QRect recordingDotRect() const { return QRect(width() - 30, 10, 10, 10); }

public Q_SLOTS:
    void setTimecode(QString text);
    void setRecording(bool recording);
    // The font database's font of that family and style at 12 points.
    void setCurrentFont(QString family, QString style);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One character's image at the fitted size: white on transparent, its top-left corner
    // relative to the whole pixel left of the character's pen position and the widget's top.
    struct Glyph
    {
        QPixmap image;
        QPoint offset;
    };

    // What the text needs drawn, from the widget's font, size and text; done again only when
    // one of them changes in a way that moves characters.
    struct Layout
    {
        bool valid = false;
        // Drawn character by character from cached images; false: drawn as a whole.
        bool glyphRun = false;
        qreal pointSize = 0;
        QFont fitted;
        qreal baseline = 0;
        // Pen position of every character and the end of the last, in widget coordinates.
        QList<qreal> x;
        // Room either side of a character for ink reaching past its advance.
        qreal pad = 0;
    };

    static bool drawsGlyphByGlyph(const QString &text);
    qreal baseAdvance(QChar c) const;
    qreal fittedAdvance(QChar c) const;
    qreal fitPointSize(qreal textWidth) const;
    const Layout &layout() const;
    void invalidateLayout();
    void invalidateFont();
    const Glyph &glyph(QChar c, qreal x) const;
    QRect characterRect(int index) const;

    QString m_text;
    bool m_recording = false;

    // Caches, rebuilt on demand from the above and the widget's font and size.
    mutable Layout m_layout;
    mutable QHash<char16_t, qreal> m_baseAdvance; // at the widget font
    mutable qreal m_baseHeight = -1;              // at the widget font; < 0: not measured
    mutable QFont m_glyphFont; // the fitted font the two caches below hold
    mutable qreal m_glyphRatio = 0; // and the device pixel ratio of their images
    mutable QHash<char16_t, qreal> m_fittedAdvance;
    mutable QHash<quint32, Glyph> m_glyphs; // (character, 64ths of a pixel of its pen position)
};
