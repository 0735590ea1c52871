#pragma once

#include <QString>
#include <QWidget>

// The slate's timecode readout: the text as large as fits, white on black, with a red dot
// while recording. Made for Python through cmd.timecodeWidget and kept current by `cmd`.
class TimecodeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TimecodeWidget(QWidget *parent = nullptr);

    QString timecode() const { return m_text; }
    bool isRecording() const { return m_recording; }

    // The point size the text is drawn at for the current size, font and text; 0 for no text.
    qreal fittedPointSize() const;

public Q_SLOTS:
    void setTimecode(QString text);
    void setRecording(bool recording);
    // The font database's font of that family and style at 12 points.
    void setCurrentFont(QString family, QString style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_recording = false;
};
