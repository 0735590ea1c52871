#pragma once

#include <QStyledItemDelegate>

// Paints the take list's Devices column in the colour of the take's verdict: green complete,
// orange partial, red failed.
class VerdictDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
