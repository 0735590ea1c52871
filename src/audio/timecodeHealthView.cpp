/*
 * Shows the detail text of sources A and B as one selectable plain-text label. Each setHealth()
 * replaces the slot for its source and redraws both blocks.
 */
#include "timecodeHealthView.h"

TimecodeHealthView::TimecodeHealthView(QWidget *parent)
    : QLabel(parent)
{
    TimecodeHealth::registerMetaType();
    // Both slots default to source A, so the second one is marked B for its block to be labelled
    // correctly before any health arrives.
    m_health[1].source = TimecodeSource::B;
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    refresh();
}

void TimecodeHealthView::setHealth(const TimecodeHealth &health)
{
    m_health[std::size_t(health.source)] = health;
    refresh();
}

void TimecodeHealthView::refresh()
{
    setText(timecodeHealthDetailsText(m_health[0]) + QStringLiteral("\n\n")
            + timecodeHealthDetailsText(m_health[1]));
}
