#pragma once

#include <QDialog>

namespace Ui {
class MarkDialog;
}

// Renames or re-times one mark. The texts are taken as typed: a mark's timecode is free text.
class MarkDialog : public QDialog
{
    Q_OBJECT

public:
    MarkDialog(const QString &name, const QString &timecode, QWidget *parent = nullptr);
    ~MarkDialog() override;

    QString getName() const;
    QString getTimecode() const;

private:
    Ui::MarkDialog *m_ui;
};
