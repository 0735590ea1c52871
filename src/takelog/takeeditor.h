#pragma once

#include <QDialog>
#include <QStringList>

class Take;

namespace Ui {
class TakeEditor;
}

// Edits every text field of one take in place. Ok writes the fields back into the take (which
// stays owned by the take model) and emits takeEdited(), so the owner can announce the change;
// Cancel changes nothing. A select rating that is none of the options is offered as an extra
// entry, so that accepting the editor keeps it.
class TakeEditor : public QDialog
{
    Q_OBJECT

public:
    TakeEditor(Take *take, const QStringList &selectOptions, QWidget *parent = nullptr);
    ~TakeEditor() override;

    // Points the editor at the take's new place after its owner moved it in memory, without
    // filling the fields again; nullptr when the take is gone (Ok then writes nothing).
    void setTake(Take *take);

Q_SIGNALS:
    // The take's fields were written back.
    void takeEdited();

public Q_SLOTS:
    void apply();

private:
    void fill();

    Ui::TakeEditor *m_ui;
    Take *m_take;
};
