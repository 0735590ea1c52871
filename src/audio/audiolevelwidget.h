#pragma once

#include <QWidget>

// A one-channel horizontal level bar: red from the left over the share of the width that the
// level reaches on the decibel scale from -60 dB (empty) to 0 dB (full).
//
// Main thread only.
class AudioLevelWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr float kFloorDb = -60.0f;

    explicit AudioLevelWidget(QWidget *parent = nullptr);

    float level() const { return m_level; }

public Q_SLOTS:
    // A linear peak (1 is full scale); repaints.
    void setLevel(float level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_level = 0.0f;
};
