#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

// The about box: the product name, the rights line with the web address, and the legal text
// shipped with the program. Close accepts it.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // Rights line parts; the year is that of the release.
    static constexpr int kCopyrightYear = 2026;
    static constexpr const char *kRightsHolder = "VeskCapture developers";
    static constexpr const char *kWebAddress = "https://veskcapture.example";

    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private:
    Ui::AboutDialog *m_ui;
};
