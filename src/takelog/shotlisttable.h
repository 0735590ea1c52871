#pragma once

#include <QStringList>
#include <QTableWidget>

#include <functional>

// The shot list's table: name, description, highest take number, then the configured extra
// fields. Edited like a spreadsheet; Control+C and Control+V copy and paste tab-separated text.
class ShotListTable : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 23;
    static constexpr int kEmptyRows = 4;
    static constexpr int kNameColumn = 0;
    static constexpr int kDescriptionColumn = 1;
    static constexpr int kTakeColumn = 2;
    static constexpr int kFirstExtraColumn = 3;

    enum class PasteChoice { Replace, Append, Cancel };
    // Asks how to paste; a message box unless replaced (tests answer it themselves).
    using PasteQuestion = std::function<PasteChoice()>;

    explicit ShotListTable(QWidget *parent = nullptr);

    // Column names: Name, Description, Take, then every comma-separated part of `extraFields`
    // (trimmed, empty parts kept). Sets the header and the stored column widths.
    void setFields(const QString &extraFields);
    void setHeader();
    // Writes a shot into the first of the empty rows at the end (a new row when there is
    // none), without reporting cell changes. From the API the cells are name, description and
    // extra fields: the Take column is skipped.
    void addShot(const QStringList &cells, bool fromApi);
    // Stores the width of every column.
    void saveSettings();
    void doCopy();
    void doPaste();
    // Whether a row's name equals `name`, ignoring case.
    bool containsShot(const QString &name) const;

    void setPasteQuestion(PasteQuestion question) { m_askPaste = std::move(question); }

    QStringList fields;

public Q_SLOTS:
    void addRow();
    void delRow();
    void clearTable();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restoreColumnWidths();
    void editCell(int row, int column);

    PasteQuestion m_askPaste;
};
