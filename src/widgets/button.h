#pragma once

#include <QComboBox>
#include <QPushButton>

// The skinned push button of the take panel's transport rows: a dark face drawn from the skin
// images, with rounded end caps on the outer ends of a joined row and separators between its
// buttons, a lighter face under the mouse, an outline when checked and a dimmed look when
// disabled. The owner says which buttons end a row (setLeftCap, setRightCap).
class Button : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 34;

    explicit Button(QWidget *parent = nullptr);
    explicit Button(const QString &text, QWidget *parent = nullptr);

    // The first (left cap) or last (right cap) button of a joined row.
    bool hasLeftCap() const { return m_leftCap; }
    void setLeftCap(bool cap);
    bool hasRightCap() const { return m_rightCap; }
    void setRightCap(bool cap);
    // The mouse is over the button.
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_leftCap = false;
    bool m_rightCap = false;
};

// An on/off slide switch: a flat, checkable button that draws the switch in its on or off
// position. It does nothing else when toggled; the owner reacts to toggled().
class SliderButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kSwitchSize = 26;

    explicit SliderButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A combo box that leaves the mouse wheel to its parent unless it has the keyboard focus, so
// that scrolling a list holding such boxes does not change them on the way.
class MyCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit MyCombo(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
