#include "taketree.h"

#include <QKeyEvent>

TakeTree::TakeTree(QWidget *parent)
    : QTreeView(parent)
{
}

void TakeTree::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // The plain widget handler ignores the event, which hands it on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    QTreeView::keyPressEvent(event);
}
