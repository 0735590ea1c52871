#pragma once

#include <QPixmap>
#include <QWidget>

// The banner at the top of the main window: one picture at its natural size, centred
// horizontally and aligned to the top. It asks for the picture's size and takes whatever
// width the layout offers.
class Logo : public QWidget
{
    Q_OBJECT

public:
    explicit Logo(QWidget *parent = nullptr);

    const QPixmap &pixmap() const { return m_pixmap; }
    // Replaces the picture (empty at construction).
    void setPixmap(const QPixmap &pixmap);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
};
