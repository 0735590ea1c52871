/*
 * Builds the about box from its form: a rich-text rights line filled from the class constants, and
 * the plain legal text read from a resource file into the text box, which stays empty if the file
 * cannot be opened.
 */
#include "aboutdialog.h"

#include "ui_aboutdialog.h"

#include <QFile>

namespace {

const QLatin1String kAboutText(":/text/abouttext.txt");

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::AboutDialog)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("About"));

    const QString address = QString::fromLatin1(kWebAddress);
    m_ui->label->setTextFormat(Qt::RichText);
    m_ui->label->setOpenExternalLinks(true);
    // %4 appears twice, as link target and link text, both taking the HTML-escaped address; the
    // multi-argument arg() fills all four placeholders in one pass.
    m_ui->label->setText(QStringLiteral("<p><b>VeskCapture</b></p>"
                                        "<p>Copyright &copy; %1 %2. %3.<br><a href=\"%4\">%4</a></p><hr>")
                             .arg(QString::number(kCopyrightYear), QString::fromLatin1(kRightsHolder),
                                  tr("All Rights Reserved"), address.toHtmlEscaped()));

    QFile text(kAboutText);
    if (text.open(QIODevice::ReadOnly | QIODevice::Text))
        m_ui->plainTextEdit->setPlainText(QString::fromUtf8(text.readAll()));

    // The dialog is accepted as soon as the button is pressed, not on release.
    connect(m_ui->pushButton, &QPushButton::pressed, this, &QDialog::accept);
}

AboutDialog::~AboutDialog()
{
    delete m_ui;
}
