/*
 * A dialog pre-filled with one mark's name and timecode; after it is accepted, the caller reads
 * the edited texts back through getName and getTimecode.
 */
#include "markdialog.h"

#include "ui_markdialog.h"

MarkDialog::MarkDialog(const QString &name, const QString &timecode, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::MarkDialog)
{
    m_ui->setupUi(this);
    m_ui->lineEditName->setText(name);
    m_ui->lineEditTimecode->setText(timecode);
    // The button accepts on press rather than on release.
    connect(m_ui->pushButton, &QPushButton::pressed, this, &QDialog::accept);
}

MarkDialog::~MarkDialog()
{
    delete m_ui;
}

QString MarkDialog::getName() const
{
    return m_ui->lineEditName->text();
}

QString MarkDialog::getTimecode() const
{
    return m_ui->lineEditTimecode->text();
}
