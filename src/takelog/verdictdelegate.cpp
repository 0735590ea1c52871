/*
 * Colours a cell by the verdict under TakeTreeModel::kVerdictRole: the base class fills the option
 * first, then known verdicts recolour normal and selected text and make the font bold.
 */
#include "verdictdelegate.h"

#include "taketreemodel.h"

void VerdictDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QString verdict = index.data(TakeTreeModel::kVerdictRole).toString();
    QColor colour;
    if (verdict == QLatin1String("complete"))
        colour = QColor(0, 128, 0);
    else if (verdict == QLatin1String("partial"))
        colour = QColor(204, 102, 0);
    else if (verdict == QLatin1String("failed"))
        colour = QColor(200, 0, 0);
    // "none", an empty verdict or any other text keeps the default look.
    if (!colour.isValid())
        return;
    option->palette.setColor(QPalette::Text, colour);
    // Selected cells use the same colour made 70% brighter.
    option->palette.setColor(QPalette::HighlightedText, colour.lighter(170));
    option->font.setBold(true);
}
