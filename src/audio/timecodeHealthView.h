#pragma once

#include "timecodeHealth.h"

#include <QLabel>

#include <array>

// The details of timecode A and B for the settings dialog's timecode panel: state, rate, level
// against the decode floor, refused frames and offsets (timecodeHealthDetailsText), one block
// per source. Connect TakeTimecodeTracker::healthChanged() to setHealth().
class TimecodeHealthView : public QLabel
{
    Q_OBJECT

public:
    explicit TimecodeHealthView(QWidget *parent = nullptr);

public Q_SLOTS:
    void setHealth(const TimecodeHealth &health);

private:
    void refresh();

    std::array<TimecodeHealth, 2> m_health;
};
