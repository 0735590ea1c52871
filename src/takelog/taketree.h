#pragma once

#include <QTreeView>

// The take list view of the take table. Key presses with Control are left to the parent
// widgets, so that the main window's Control shortcuts (select ratings, marks) work while the
// list has the focus instead of being taken as list navigation or select-all.
class TakeTree : public QTreeView
{
    Q_OBJECT

public:
    explicit TakeTree(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
