/*
 * Drives the NewShoot dialog, which picks a root folder and a shoot name and builds the target
 * folder path. It covers two modes: offline, with no companies, where the path is root/name, and
 * logged in, where the path is made from the shared S3Credentials record's base path and its
 * company, project and shoot levels. The tests check validation messages and the OK button's
 * state, the making of folders on accept, name-length limits and the browse button. Widgets are
 * found by their object names through child. init gives each test a fresh temporary root, fresh
 * settings with LastDir and NewDirectory removed, and a fresh credentials and client pair;
 * loginAndChoose logs in where service data is needed.
 */
#include "cloudserver.h"
#include "companyComboBox.h"
#include "newshoot.h"
#include "projectComboBox.h"
#include "s3credentials.h"
#include "veskcapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace CloudPaths;

class NewShootTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void offlineStartsBesideLastShoot();
    void offlineValidation_data();
    void offlineValidation();
    void loggedInBuildsServicePath();
    void loggedInNeedsChoice();
    void unsafeServiceNamesRefused_data();
    void unsafeServiceNamesRefused();
    void acceptCreatesFolder();
    void acceptRefusesWhenFolderCannotBeMade();
    void acceptLeavesNothingWhenALevelFails();
    void namesMustFitTheFileSystem_data();
    void namesMustFitTheFileSystem();
    void loginWithoutCompaniesUsesPlainFolder();
    void browseStoresChoice();

private:
    void waitIdle() { QTRY_COMPARE_WITH_TIMEOUT(m_client->busyCount(), 0, 15000); }
    // Logs in to `company` with project 7 `project` chosen, base path the root.
    void loginAndChoose(const QString &company, const QString &project);
    // Looks a widget up by object name; qFatal aborts the whole test process, not just the test,
    // when the name is wrong.
    template <typename T>
    static T *child(NewShoot &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    // labelMessage holds either the full target path or the reason the input is refused.
    static QString message(NewShoot &dialog) { return child<QLabel>(dialog, "labelMessage")->text(); }
    // OK is looked up inside the button box, because its enabled state is how the dialog shows
    // that the input passes.
    static bool okEnabled(NewShoot &dialog)
    {
        return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
    }

    CloudServer m_server;
    std::unique_ptr<QSettings> m_settings;
    // Replaced in each init; the old directory and everything in it are removed when it is
    // destroyed.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<S3Credentials> m_credentials;
    std::unique_ptr<VeskCapture> m_client;
};

void NewShootTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
}

void NewShootTest::init()
{
    m_server.setAnswers({});
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The client of the previous test was reset in cleanup, so it no longer points at the settings
    // being replaced here.
    m_settings.reset(m_server.makeSettings());
    // Clears the remembered folders so the dialog's starting root does not come from an earlier
    // test.
    m_settings->remove(QStringLiteral("LastDir"));
    m_settings->remove(QStringLiteral("NewDirectory"));
    m_credentials = std::make_unique<S3Credentials>();
    m_client = std::make_unique<VeskCapture>(m_settings.get());
    m_client->setCredentials(m_credentials.get());
}

void NewShootTest::cleanup()
{
    m_client.reset();
}

void NewShootTest::loginAndChoose(const QString &company, const QString &project)
{
    // The chosen company comes first and "Other Co" second; after the placeholder they sit at
    // indexes 1 and 2.
    m_server.setJson(Companies, QJsonArray{company, "Other Co"});
    m_server.setJson(Projects, QJsonObject{{"7", project}, {"8", "Second"}});
    m_server.setJson(Shoots, QJsonObject{});
    // The temporary root becomes the base path, so logged-in paths begin there.
    m_credentials->setBasePath(m_root->path());
    m_client->initialize(company, 7, -1);
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    waitIdle();
    QCOMPARE(m_credentials->projectId(), 7);
}

void NewShootTest::offlineStartsBesideLastShoot()
{
    const QString shoots = m_root->filePath(QStringLiteral("shoots"));
    QVERIFY(QDir().mkpath(shoots + QStringLiteral("/Day0")));
    // LastDir names a shoot folder with a trailing slash; the dialog is expected to start one
    // level up, at "shoots".
    m_settings->setValue(QStringLiteral("LastDir"), shoots + QStringLiteral("/Day0/"));

    NewShoot dialog(m_settings.get(), m_client.get());
    QVERIFY(!dialog.isLoggedIn());
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(), shoots);
    // The default shoot name is today's date in ISO form.
    QCOMPARE(child<QLineEdit>(dialog, "lineEditShoot")->text(), QDate::currentDate().toString(Qt::ISODate));
    QVERIFY(child<CompanyComboBox>(dialog, "comboBoxCompany")->isHidden());
    QVERIFY(child<QCheckBox>(dialog, "checkBoxConvertSpaces")->isHidden());
    // The offline layout hides the service widgets, so the dialog is smaller than the logged-in
    // 500x360.
    QCOMPARE(dialog.size(), QSize(500, 220));
    QVERIFY(okEnabled(dialog));

    // Spaces stay without the service's layout.
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("  Day 1 "));
    // getShootName trims the edges; offline, getShootNameFixed leaves the inner space as it is.
    QCOMPARE(dialog.getShootName(), QStringLiteral("Day 1"));
    QCOMPARE(dialog.getShootNameFixed(), QStringLiteral("Day 1"));
    QCOMPARE(message(dialog), shoots + QStringLiteral("/Day 1"));
    QCOMPARE(dialog.getDir(), shoots);

    QLineEdit *directory = child<QLineEdit>(dialog, "lineEditDirectory");
    directory->setText(m_root->path());
    // setText does not emit editingFinished, so the test emits it by hand; this is when the root
    // is stored as NewDirectory.
    Q_EMIT directory->editingFinished();
    QCOMPARE(m_settings->value(QStringLiteral("NewDirectory")).toString(), m_root->path());
}

void NewShootTest::offlineValidation_data()
{
    QTest::addColumn<QString>("root");   // below the temporary root; "<none>" for an empty field
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");  // "{root}" stands for the root field's text
    QTest::addColumn<bool>("exists");

    // "{root}" in the expected message is replaced by the root field's text before comparing.
    QTest::newRow("usable") << "shoots" << "Day 2" << true << "{root}/Day 2" << false;
    QTest::newRow("root missing") << "missing" << "Day 2" << false << "Root directory does not exist: {root}" << false;
    // An empty field gives the same message with nothing after the colon.
    QTest::newRow("root empty") << "<none>" << "Day 2" << false << "Root directory does not exist: " << false;
    // A plain file does not count as a root directory.
    QTest::newRow("root is a file") << "afile" << "Day 2" << false << "Root directory does not exist: {root}" << false;
    QTest::newRow("name of spaces") << "shoots" << "   " << false << "Specify a shoot name" << false;
    // A name that already exists shows its path but disables OK and marks the label.
    QTest::newRow("existing folder") << "shoots" << "Day0" << false << "{root}/Day0" << true;
    // Expected messages wrapped in '*' are matched as substrings, not whole texts.
    QTest::newRow("climbing name") << "shoots" << "../Day0x" << false << "*cannot be a folder name*" << false;
    QTest::newRow("nested name") << "shoots" << "a/b" << false << "*cannot be a folder name*" << false;
    QTest::newRow("dot dot") << "shoots" << ".." << false << "*cannot be a folder name*" << false;
    QTest::newRow("control character") << "shoots" << "Day\t3" << false << "*cannot be a folder name*" << false;
}

void NewShootTest::offlineValidation()
{
    QFETCH(QString, root);
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(bool, exists);

    // Every row gets an existing "shoots/Day0" folder and a plain file "afile" to point at.
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("shoots/Day0"))));
    QFile file(m_root->filePath(QStringLiteral("afile")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    NewShoot dialog(m_settings.get(), m_client.get());
    const QString rootText = root == QLatin1String("<none>") ? QString() : m_root->filePath(root);
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(rootText);
    child<QLineEdit>(dialog, "lineEditShoot")->setText(name);

    QCOMPARE(okEnabled(dialog), ok);
    message.replace(QLatin1String("{root}"), rootText);
    // mid(1).chopped(1) removes both stars, e.g. "*cannot be a folder name*" becomes "cannot be a
    // folder name".
    if (message.startsWith(QLatin1Char('*')))
        QVERIFY2(this->message(dialog).contains(message.mid(1).chopped(1)), qPrintable(this->message(dialog)));
    else
        QCOMPARE(this->message(dialog), message);
    // Only the existing-folder row should add "(already exists)" to the shoot-directory label.
    QCOMPARE(child<QLabel>(dialog, "labelShootDirectory")->text().contains(QLatin1String("(already exists)")), exists);
}

void NewShootTest::loggedInBuildsServicePath()
{
    loginAndChoose(QStringLiteral("My Co"), QStringLiteral("P 1"));
    // The flags are set on the record before the dialog opens, and the dialog's check boxes start
    // from them.
    m_credentials->setAppendCompany(true);
    m_credentials->setAppendProject(false);
    m_credentials->setConvertSpaces(true);

    NewShoot dialog(m_settings.get(), m_client.get());
    QVERIFY(dialog.isLoggedIn());
    QCOMPARE(dialog.size(), QSize(500, 360));
    // The field shows the base path as stored, with the trailing slash that setBasePath adds.
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(), m_root->path() + QLatin1Char('/'));
    QCOMPARE(child<CompanyComboBox>(dialog, "comboBoxCompany")->company(), QStringLiteral("My Co"));
    QCOMPARE(dialog.getProject(), QStringLiteral("P 1"));
    QVERIFY(!child<QCheckBox>(dialog, "checkBoxProject")->isChecked());

    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("Day 1"));
    // With space conversion on, "Day 1" becomes "Day_1".
    QCOMPARE(dialog.getShootNameFixed(), QStringLiteral("Day_1"));
    // The company level appears, with its space converted; the project level does not, since
    // appendProject is off.
    QCOMPARE(message(dialog), m_root->path() + QStringLiteral("/My_Co/Day_1"));
    QVERIFY(okEnabled(dialog));

    // Each check box writes its flag into the shared record at once.
    child<QCheckBox>(dialog, "checkBoxProject")->setChecked(true);
    QVERIFY(m_credentials->appendProject());
    QCOMPARE(message(dialog), m_root->path() + QStringLiteral("/My_Co/P_1/Day_1"));
    child<QCheckBox>(dialog, "checkBoxConvertSpaces")->setChecked(false);
    QVERIFY(!m_credentials->convertSpaces());
    QCOMPARE(message(dialog), m_root->path() + QStringLiteral("/My Co/P 1/Day 1"));
    child<QCheckBox>(dialog, "checkBoxCompany")->setChecked(false);
    QVERIFY(!m_credentials->appendCompany());
    // getDir ends with a slash and now holds only the project level.
    QCOMPARE(dialog.getDir(), m_root->path() + QStringLiteral("/P 1/"));

    // A changed root becomes the record's base path.
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("other"))));
    // setText alone, without editingFinished, already updates the record's base path, which gains
    // a trailing slash.
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(m_root->filePath(QStringLiteral("other")));
    QCOMPARE(m_credentials->basePath(), m_root->filePath(QStringLiteral("other/")));
}

void NewShootTest::loggedInNeedsChoice()
{
    loginAndChoose(QStringLiteral("Co"), QStringLiteral("P1"));
    NewShoot dialog(m_settings.get(), m_client.get());
    QVERIFY(okEnabled(dialog));

    // With no project, OK is disabled, the path message is blank and the reason moves to
    // labelProjectError.
    m_client->clearProject();
    QVERIFY(!okEnabled(dialog));
    QVERIFY(message(dialog).isEmpty());
    QCOMPARE(child<QLabel>(dialog, "labelProjectError")->text(), QStringLiteral("Choose a project"));

    // Choosing another company drops the project of the first.
    m_server.setJson(Projects, QJsonObject{{"9", "Theirs"}});
    // Index 2 is the first project after the two placeholders.
    child<ProjectComboBox>(dialog, "comboBoxProject")->setCurrentIndex(2);
    waitIdle();
    QVERIFY(okEnabled(dialog));
    // Index 2 is "Other Co"; OK turns off at once because the project is dropped, and stays off
    // after the new list loads.
    child<CompanyComboBox>(dialog, "comboBoxCompany")->setCurrentIndex(2);
    QVERIFY(!okEnabled(dialog));
    waitIdle();
    QVERIFY(!okEnabled(dialog));
    // Index 2 is now "Theirs", the only project in the new list.
    child<ProjectComboBox>(dialog, "comboBoxProject")->setCurrentIndex(2);
    waitIdle();
    QVERIFY(okEnabled(dialog));
    QVERIFY(message(dialog).endsWith(QStringLiteral("/Other_Co/Theirs/") + dialog.getShootName()));

    child<CompanyComboBox>(dialog, "comboBoxCompany")->setCurrentIndex(0);
    // Editing the name makes the dialog validate again, which reports the missing company before
    // the project.
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("again"));
    QVERIFY(!okEnabled(dialog));
    QCOMPARE(child<QLabel>(dialog, "labelProjectError")->text(), QStringLiteral("Choose a company"));
}

void NewShootTest::unsafeServiceNamesRefused_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("project");

    // Names that come from the service are checked like typed names, so none of these can become a
    // folder level.
    QTest::newRow("company climbs") << ".." << "P1";
    QTest::newRow("company nests") << "a/b" << "P1";
    QTest::newRow("project climbs") << "Co" << "..";
    QTest::newRow("project absolute") << "Co" << "/etc";
    QTest::newRow("project with a line break") << "Co" << "P\n1";
}

void NewShootTest::unsafeServiceNamesRefused()
{
    QFETCH(QString, company);
    QFETCH(QString, project);
    loginAndChoose(company, project);

    NewShoot dialog(m_settings.get(), m_client.get());
    QVERIFY(!okEnabled(dialog));
    QVERIFY2(message(dialog).contains(QLatin1String("cannot be a folder name")), qPrintable(message(dialog)));
    // Called directly, bypassing the disabled button; the dialog must still reject, and the root
    // must stay empty.
    dialog.validateAccept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void NewShootTest::acceptCreatesFolder()
{
    loginAndChoose(QStringLiteral("My Co"), QStringLiteral("P1"));
    NewShoot dialog(m_settings.get(), m_client.get());
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("Day 1"));

    // Clicking OK goes through the same accept path as validateAccept, but from the button.
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The folder is made with company and project levels and underscores in place of spaces.
    QVERIFY(QFileInfo(m_root->filePath(QStringLiteral("My_Co/P1/Day_1"))).isDir());
    // The shoot name keeps its space even though the folder uses an underscore.
    QCOMPARE(dialog.getShootName(), QStringLiteral("Day 1"));
    // getDir is the folder that holds the shoot, with a trailing slash.
    QCOMPARE(dialog.getDir(), m_root->path() + QStringLiteral("/My_Co/P1/"));
}

void NewShootTest::acceptRefusesWhenFolderCannotBeMade()
{
    loginAndChoose(QStringLiteral("Co"), QStringLiteral("P1"));
    // A file where the company folder belongs.
    QFile blocker(m_root->filePath(QStringLiteral("Co")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    NewShoot dialog(m_settings.get(), m_client.get());
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("Day1"));
    QVERIFY(okEnabled(dialog));
    dialog.validateAccept();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(message(dialog).startsWith(QLatin1String("Could not create ")));
    // After a failed create, OK is disabled.
    QVERIFY(!okEnabled(dialog));
}

// A level that cannot be made after others were: nothing is left behind.
void NewShootTest::acceptLeavesNothingWhenALevelFails()
{
    // A 300-character project name passes the folder-name check, so OK stays on; the project level
    // then cannot be made after "Co" was, and "Co" must be removed again.
    loginAndChoose(QStringLiteral("Co"), QString(300, 'p'));
    NewShoot dialog(m_settings.get(), m_client.get());
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("Day1"));
    QVERIFY(okEnabled(dialog));
    dialog.validateAccept();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(message(dialog).startsWith(QLatin1String("Could not create ")));
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void NewShootTest::namesMustFitTheFileSystem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");

    // The file system takes names of 255 bytes; the longest name a shoot makes is its working
    // file's save copy, "<name>.veskcap.XXXXXX": 15 bytes more than the name.
    QTest::newRow("240 bytes") << QString(240, 'a') << true;
    QTest::newRow("241 bytes") << QString(241, 'a') << false;
    QTest::newRow("247 bytes (the working file fits, its save copy does not)") << QString(247, 'a') << false;
    QTest::newRow("248 bytes (the working file does not fit)") << QString(248, 'a') << false;
    QTest::newRow("251 bytes") << QString(251, 'a') << false;
    QTest::newRow("255 bytes (the folder still fits)") << QString(255, 'a') << false;
    QTest::newRow("256 bytes") << QString(256, 'a') << false;
    // Each U+00E9 takes two bytes in UTF-8, so 120 of them make 240 bytes and 121 make 242: the
    // limit counts bytes, not characters.
    QTest::newRow("120 two-byte characters (240 bytes)") << QString(120, QChar(0xe9)) << true;
    QTest::newRow("121 two-byte characters (242 bytes)") << QString(121, QChar(0xe9)) << false;
}

// A name whose files do not all fit is refused before anything is made, and says why.
void NewShootTest::namesMustFitTheFileSystem()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    // The byte thresholds in the rows assume 255-byte names, so other file systems skip the test.
    if (::pathconf(QFile::encodeName(m_root->path()).constData(), _PC_NAME_MAX) != 255)
        QSKIP("the temporary directory's file system does not take names of 255 bytes");

    NewShoot dialog(m_settings.get(), m_client.get());
    // Offline, so the folder is made directly below the root.
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(m_root->path());
    child<QLineEdit>(dialog, "lineEditShoot")->setText(name);
    QCOMPARE(okEnabled(dialog), ok);
    if (!ok)
        QVERIFY2(message(dialog).startsWith(QLatin1String("The shoot name is too long: ")), qPrintable(message(dialog)));

    dialog.validateAccept();
    QCOMPARE(dialog.result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
    // On success exactly one entry appears, the shoot folder; on refusal nothing is made.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), ok ? 1 : 0);
    if (ok) {
        // The working file and the copy a save writes beside it can be made in the folder.
        QFile copy(QDir(m_root->filePath(name)).filePath(name + QStringLiteral(".veskcap.XXXXXX")));
        QVERIFY2(copy.open(QIODevice::WriteOnly), qPrintable(copy.errorString()));
    }
}

void NewShootTest::loginWithoutCompaniesUsesPlainFolder()
{
    // A login is set but the service is out of reach: no companies.
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_credentials->setBasePath(QStringLiteral("/elsewhere"));
    m_credentials->setAppendProject(false);
    // Without a trailing slash, LastDir "Day0" still leads to its parent, the root.
    m_settings->setValue(QStringLiteral("LastDir"), m_root->filePath(QStringLiteral("Day0")));

    NewShoot dialog(m_settings.get(), m_client.get());
    QVERIFY(!dialog.isLoggedIn());
    child<QLineEdit>(dialog, "lineEditShoot")->setText(QStringLiteral("Day 1"));
    QVERIFY(okEnabled(dialog));
    QCOMPARE(dialog.getDir(), m_root->path());
    QCOMPARE(message(dialog), m_root->path() + QStringLiteral("/Day 1"));
    // The hidden check boxes did not overwrite the record.
    QVERIFY(!m_credentials->appendProject());
    // The value is the one stored at setBasePath, with its added slash, and not the dialog's root.
    QCOMPARE(m_credentials->basePath(), QStringLiteral("/elsewhere/"));
}

void NewShootTest::browseStoresChoice()
{
    NewShoot dialog(m_settings.get(), m_client.get());
    QString answer;
    QString askedTitle;
    // Stands in for the folder dialog: it records the title it was asked with and returns the
    // test's answer.
    dialog.setDirectoryChooser([&](QWidget *, const QString &title, const QString &) {
        askedTitle = title;
        return answer;
    });
    QLineEdit *directory = child<QLineEdit>(dialog, "lineEditDirectory");
    directory->setText(QStringLiteral("/before"));

    // The first answer is empty, which acts as a cancel: the field keeps "/before" and nothing is
    // stored.
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    QCOMPARE(askedTitle, QStringLiteral("Project Directory"));
    QCOMPARE(directory->text(), QStringLiteral("/before"));
    QVERIFY(!m_settings->contains(QStringLiteral("NewDirectory")));

    answer = m_root->path();
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    // A real answer fills the field and is stored as NewDirectory; OK turns on because that folder
    // exists and the default shoot name is used.
    QCOMPARE(directory->text(), m_root->path());
    QCOMPARE(m_settings->value(QStringLiteral("NewDirectory")).toString(), m_root->path());
    QVERIFY(okEnabled(dialog));
}

QTEST_MAIN(NewShootTest)
#include "tst_newshoot.moc"
