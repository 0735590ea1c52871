/*
 * Shows one take in a dialog and, on Ok, writes its text fields back into that same Take object.
 * The constructor fills the Select box with "--" and the given options before fill() runs, so
 * fill() can tell whether the take's own rating is among them. Marks, subjects, metadata and the
 * device timeline are only shown: apply() reads none of them back.
 */
#include "takeeditor.h"

#include "devicerecord.h"
#include "take.h"
#include "ui_takeeditor.h"

namespace {

// A decimal number, or 0 when the text is not one.
int numberOrZero(const QString &text)
{
    // toInt on the trimmed text: " 12 " gives 12, while "12a", an empty field or a number beyond
    // the int range fail and give 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

TakeEditor::TakeEditor(Take *take, const QStringList &selectOptions, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::TakeEditor)
    , m_take(take)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Edit Take"));
    m_ui->comboBoxSelect->addItem(QStringLiteral("--"));
    m_ui->comboBoxSelect->addItems(selectOptions);
    fill();
    // Only Ok reaches apply(); Cancel or closing the window rejects and leaves the take as it was.
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &TakeEditor::apply);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TakeEditor::~TakeEditor()
{
    delete m_ui;
}

void TakeEditor::fill()
{
    // fill() runs only from the constructor, and the take pointer given there is dereferenced
    // without a check.
    const Take &take = *m_take;
    m_ui->lineEditShot->setText(take.shotName);
    m_ui->lineEditTake->setText(take.takeName);
    m_ui->plainTextEditNotes->setPlainText(take.notes);
    m_ui->plainTextEditDescription->setPlainText(take.description);
    m_ui->lineEditTCAStart->setText(take.start.str());
    m_ui->lineEditTCAEnd->setText(take.end.str());
    m_ui->lineEditTCBStart->setText(take.startAlt.str());
    m_ui->lineEditTCBEnd->setText(take.endAlt.str());
    m_ui->lineEditTakeNumber->setText(QString::number(take.takeNumber));
    m_ui->lineEditId->setText(QString::number(take.id));
    m_ui->lineEditOriginalName->setText(take.origName);
    m_ui->lineEditInfo->setText(take.info);
    // Without an entry of its own, a rating set by a plug-in or before the options changed
    // would show as "--" and be overwritten by it on Ok.
    if (!take.select.isEmpty() && m_ui->comboBoxSelect->findText(take.select) < 0)
        m_ui->comboBoxSelect->addItem(take.select);
    // An empty rating matches no entry, so the box stays on its first entry, "--", and Ok then
    // stores "--".
    m_ui->comboBoxSelect->setCurrentText(take.select);
    m_ui->lineEditUserData->setText(take.userData);

    m_ui->treeWidgetMarks->setHeaderLabels({tr("Name"), tr("Value")});
    m_ui->treeWidgetMarks->setIndentation(0);
    // Marks are stored as (timecode, name) pairs but listed name first.
    for (const auto &[timecode, name] : take.marks)
        m_ui->treeWidgetMarks->addTopLevelItem(new QTreeWidgetItem(QStringList{name, timecode}));
    m_ui->treeWidgetSubjects->setHeaderLabels({tr("Name")});
    for (const QString &subject : take.subjects)
        m_ui->treeWidgetSubjects->addTopLevelItem(new QTreeWidgetItem(QStringList{subject}));
    m_ui->treeWidgetMeta->setHeaderLabels({tr("Name"), tr("Value")});
    for (const auto &[key, value] : take.meta)
        m_ui->treeWidgetMeta->addTopLevelItem(new QTreeWidgetItem(QStringList{key, value}));

    // What every device did: read only (the record is the devices' account, not the operator's).
    const DeviceRecord record(take.deviceRecord);
    // The Devices row is built each time the dialog opens, only for a take whose record is
    // present, and goes below the form's other rows.
    if (record.isPresent()) {
        auto *devices = new QPlainTextEdit(this);
        devices->setObjectName(QStringLiteral("plainTextEditDevices"));
        devices->setReadOnly(true);
        devices->setLineWrapMode(QPlainTextEdit::NoWrap);
        devices->setPlainText(record.timelineText());
        m_ui->formLayout->addRow(tr("Devices"), devices);
    }
}

void TakeEditor::setTake(Take *take)
{
    m_take = take;
}

void TakeEditor::apply()
{
    if (!m_take) {
        reject();
        return;
    }
    Take &take = *m_take;
    take.shotName = m_ui->lineEditShot->text();
    take.takeName = m_ui->lineEditTake->text();
    take.notes = m_ui->plainTextEditNotes->toPlainText();
    take.description = m_ui->plainTextEditDescription->toPlainText();
    // The four timecodes are assigned straight from the field text; turning it into a timecode is
    // left to the take's timecode type.
    take.start = m_ui->lineEditTCAStart->text();
    take.end = m_ui->lineEditTCAEnd->text();
    take.startAlt = m_ui->lineEditTCBStart->text();
    take.endAlt = m_ui->lineEditTCBEnd->text();
    take.takeNumber = numberOrZero(m_ui->lineEditTakeNumber->text());
    take.id = numberOrZero(m_ui->lineEditId->text());
    take.origName = m_ui->lineEditOriginalName->text();
    take.info = m_ui->lineEditInfo->text();
    take.select = m_ui->comboBoxSelect->currentText();
    take.userData = m_ui->lineEditUserData->text();
    // takeEdited() comes before accept(), while the dialog's event loop still runs.
    Q_EMIT takeEdited();
    accept();
}
