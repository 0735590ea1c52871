/*
 * Checks the company and project combo boxes against a VeskCapture client that talks to a local
 * CloudServer, in both directions. The client's lists and selection must show up in the boxes, and
 * choices made in a box must reach the shared S3Credentials record and go out as requests. The
 * server and the settings it builds live for the whole run. Each test gets a fresh credentials
 * record and client from init, and the server's canned answers and request log are reset there.
 * Every check that reads server requests or state set by a reply first calls waitIdle. newProject
 * runs the "-- new --" entry through each case of the name prompt and of the service's answer.
 */
#include "cloudserver.h"
#include "companyComboBox.h"
#include "projectComboBox.h"
#include "s3credentials.h"
#include "veskcapture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace CloudPaths;

class CloudCombosTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void companyListFollowsClient();
    void choosingCompanyDrivesClient();
    void projectListFollowsClient();
    void choosingProjectDrivesClient();
    void newProject_data();
    void newProject();

private:
    // Polls until the client has no request in flight and fails the test after 15 seconds; checks
    // on logged requests or on state a reply sets must come after it.
    void waitIdle() { QTRY_COMPARE_WITH_TIMEOUT(m_client->busyCount(), 0, 15000); }
    // Gathers every entry's text in order, placeholders included, so a whole list can be compared
    // in one QCOMPARE.
    QStringList items(const QComboBox &box) const
    {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i)
            texts.append(box.itemText(i));
        return texts;
    }
    // Logs in to companies "Zeta Co" and "Alpha Co"; "Alpha Co" has projects 10 "Mid" and 2
    // "Alpha", and project 10 is chosen.
    void loginAndChooseProject();

    // Started once in initTestCase; the tests share it, so init clears its answers and request
    // log.
    CloudServer m_server;
    // Built by the server in initTestCase and handed to each new client.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<S3Credentials> m_credentials;
    // Declared after the credentials record, so it is destroyed before the record it was given;
    // cleanup also drops it after each test.
    std::unique_ptr<VeskCapture> m_client;
};

void CloudCombosTest::initTestCase()
{
    // Fails the whole run with the server's own error text if it cannot start.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    m_settings.reset(m_server.makeSettings());
}

void CloudCombosTest::init()
{
    // No canned answers or logged requests carry over from the previous test.
    m_server.setAnswers({});
    m_server.clearRequests();
    // Replacing the record destroys the previous one; this is harmless only because cleanup
    // already destroyed the client that pointed at it.
    m_credentials = std::make_unique<S3Credentials>();
    m_client = std::make_unique<VeskCapture>(m_settings.get());
    m_client->setCredentials(m_credentials.get());
}

void CloudCombosTest::cleanup()
{
    // Drops the client before init replaces the record it holds a pointer to.
    m_client.reset();
}

void CloudCombosTest::loginAndChooseProject()
{
    // Project JSON is keyed by the id as text, e.g. "10" maps to "Mid"; an empty shoots object
    // gives the login's shoot fetch an answer.
    m_server.setJson(Companies, QJsonArray{"Zeta Co", "Alpha Co"});
    m_server.setJson(Projects, QJsonObject{{"10", "Mid"}, {"2", "Alpha"}});
    m_server.setJson(Shoots, QJsonObject{});
    // Company and project are set before login, and the login is expected to select them once the
    // lists arrive.
    m_client->initialize(QStringLiteral("Alpha Co"), 10, -1);
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    waitIdle();
    // Proves that login picked project 10 from the fetched list.
    QCOMPARE(m_credentials->projectId(), 10);
}

void CloudCombosTest::companyListFollowsClient()
{
    CompanyComboBox box;
    box.setVeskCapture(m_client.get());
    // A box bound before any login has no entries at all, not even its placeholder, and reports
    // itself as not valid.
    QCOMPARE(box.count(), 0);
    QVERIFY(!box.isValid());

    loginAndChooseProject();
    // The placeholder comes first, then the companies in the server's order: "Zeta Co" before
    // "Alpha Co", so they are not sorted.
    QCOMPARE(items(box), (QStringList{"-- company --", "Zeta Co", "Alpha Co"}));
    QCOMPARE(box.currentText(), QStringLiteral("Alpha Co"));
    QVERIFY(box.isValid());
    QCOMPARE(box.company(), QStringLiteral("Alpha Co"));

    // A box bound later fills itself at once, on the record's company.
    CompanyComboBox late;
    late.setVeskCapture(m_client.get());
    QCOMPARE(late.currentText(), QStringLiteral("Alpha Co"));

    // The client's own changes move the selection; an empty name leaves it.
    m_client->clearCompany();
    // clearCompany does not move the box off "Alpha Co".
    QCOMPARE(box.currentText(), QStringLiteral("Alpha Co"));
    // Empty projects answer the project fetch that switching company starts.
    m_server.setJson(Projects, QJsonObject{});
    m_client->setCompany(QStringLiteral("Zeta Co"));
    // The box follows at once, before that fetch ends; waitIdle then lets it finish inside this
    // test.
    QCOMPARE(box.currentText(), QStringLiteral("Zeta Co"));
    waitIdle();

    m_client->clearCompanies();
    // Clearing the list leaves only the placeholder, and company() becomes empty with it.
    QCOMPARE(items(box), QStringList{"-- company --"});
    QVERIFY(box.company().isEmpty());
}

void CloudCombosTest::choosingCompanyDrivesClient()
{
    loginAndChooseProject();
    CompanyComboBox box;
    box.setVeskCapture(m_client.get());
    // Counts companyChanged emissions so the test can show that one pick emits exactly once.
    QSignalSpy companyChanged(m_client.get(), &VeskCapture::companyChanged);
    // The log is cleared so that first() is the request started by the pick below.
    m_server.clearRequests();
    m_server.setJson(Projects, QJsonObject{{"7", "Seven"}});

    // Index 1 is "Zeta Co", the first entry after the placeholder.
    box.setCurrentIndex(1);
    QCOMPARE(m_credentials->company(), QStringLiteral("Zeta Co"));
    QCOMPARE(companyChanged.size(), 1);
    waitIdle();
    // The body is form-encoded, with the space sent as %20.
    QCOMPARE(m_server.requests().first().value("body").toString(), QStringLiteral("companyName=Zeta%20Co"));

    // Picking the placeholder clears the record's company, and the box stays on index 0.
    box.setCurrentIndex(0);
    QVERIFY(m_credentials->company().isEmpty());
    QCOMPARE(box.currentIndex(), 0);
}

void CloudCombosTest::projectListFollowsClient()
{
    ProjectComboBox box;
    // Bound before login, so the box must fill itself as the login's replies arrive.
    box.setVeskCapture(m_client.get());
    loginAndChooseProject();

    // Two placeholders come before the projects; each project entry carries its numeric id as item
    // data, checked below.
    QCOMPARE(items(box), (QStringList{"-- project --", "-- new --", "Alpha", "Mid"}));
    QCOMPARE(box.itemData(2).toInt(), 2);
    QCOMPARE(box.itemData(3).toInt(), 10);
    QCOMPARE(box.currentText(), QStringLiteral("Mid"));
    QCOMPARE(box.project(), 10);

    ProjectComboBox late;
    late.setVeskCapture(m_client.get());
    QCOMPARE(late.project(), 10);

    m_client->clearProject();
    // Clearing the client's project moves the box back to its placeholder, and project() reports
    // -1.
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.project(), -1);
    m_client->setProject(2);
    QCOMPARE(box.currentText(), QStringLiteral("Alpha"));
    // Lets any request started by setProject finish before cleanup destroys the client.
    waitIdle();
}

void CloudCombosTest::choosingProjectDrivesClient()
{
    loginAndChooseProject();
    ProjectComboBox box;
    box.setVeskCapture(m_client.get());
    m_server.clearRequests();

    // Index 2 is "Alpha", id 2; the pick sets both the id and the name in the record.
    box.setCurrentIndex(2);
    QCOMPARE(m_credentials->projectId(), 2);
    QCOMPARE(m_credentials->project(), QStringLiteral("Alpha"));
    waitIdle();
    QCOMPARE(m_server.requests().first().value("body").toString(), QStringLiteral("projectId=2"));

    // Picking the placeholder resets the record's project id to -1.
    box.setCurrentIndex(0);
    QCOMPARE(m_credentials->projectId(), -1);
}

void CloudCombosTest::newProject_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("answer");  // the service's answer to the add-project request
    QTest::addColumn<QString>("sent");        // body of the add-project request, or empty for none
    QTest::addColumn<int>("added");           // the project chosen afterwards, or -1

    // A successful answer that carries id 12; body is the form-encoded request expected for the
    // name "New One".
    const QJsonObject good{{"status", 200}, {"json", QJsonObject{{"id", 12}}}};
    const QString body = QStringLiteral("companyName=Alpha%20Co&name=New%20One");
    // The prompt is cancelled, so no request is sent and no project is chosen.
    QTest::newRow("cancelled") << false << "Ignored" << good << "" << -1;
    // A name made only of spaces counts as empty, and nothing is sent.
    QTest::newRow("empty name") << true << "   " << good << "" << -1;
    // The name is trimmed before sending: " New One " goes out as "New%20One".
    QTest::newRow("named") << true << " New One " << good << body << 12;
    QTest::newRow("refused by the service") << true << "New One"
                                            << QJsonObject{{"status", 500}, {"json", QJsonObject{{"error", "no"}}}}
                                            << body << -1;
    // Status 200 without an id is treated like a refusal.
    QTest::newRow("answered without an id") << true << "New One"
                                            << QJsonObject{{"status", 200}, {"json", QJsonObject{}}} << body << -1;
    // The "raw" key supplies a body that does not parse as JSON.
    QTest::newRow("answered with nonsense") << true << "New One" << QJsonObject{{"status", 200}, {"raw", "{"}}
                                            << body << -1;
}

void CloudCombosTest::newProject()
{
    QFETCH(bool, answered);
    QFETCH(QString, name);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, sent);
    QFETCH(int, added);

    loginAndChooseProject();
    ProjectComboBox box;
    box.setVeskCapture(m_client.get());
    int asked = 0;
    // Stands in for the name dialog: it counts calls, writes the row's name and returns whether it
    // was answered.
    box.setNameAsker([&](QWidget *, QString *answer) {
        ++asked;
        *answer = name;
        return answered;
    });
    m_server.clearRequests();
    m_server.setAnswer(ProjectsNew, answer);
    // The project list after a successful add includes 12 "New One", so the box has an entry to
    // select.
    m_server.setJson(Projects, QJsonObject{{"10", "Mid"}, {"2", "Alpha"}, {"12", "New One"}});

    // Index 1 is "-- new --".
    box.setCurrentIndex(1);
    QCOMPARE(asked, 1);
    // Either way the client's project is cleared.
    QCOMPARE(m_credentials->projectId(), -1);
    waitIdle();
    if (sent.isEmpty())
        QVERIFY(m_server.requests().isEmpty());
    else
        QCOMPARE(m_server.requests().first().value("body").toString(), sent);
    QCOMPARE(m_credentials->projectId(), added);
    if (added == -1) {
        // Back on no project, as the client: never left on "-- new --".
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.currentText(), QStringLiteral("-- project --"));
        QCOMPARE(box.project(), -1);
        // "-- new --" asks again.
        box.setCurrentIndex(1);
        QCOMPARE(asked, 2);
        QCOMPARE(box.currentIndex(), 0);
        waitIdle();
    } else {
        // On success the new project is selected by name.
        QCOMPARE(box.currentText(), QStringLiteral("New One"));
    }
}

QTEST_MAIN(CloudCombosTest)
#include "tst_cloudcombos.moc"
