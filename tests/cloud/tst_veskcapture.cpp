/*
 * Tests the VeskCapture client end to end against a local CloudServer that is started once and
 * replays a programmed answer for each endpoint path (Companies, Projects, Shoots, ProjectsNew).
 * Before each test, init gives a fresh client with new S3Credentials, the server's shared settings
 * and spies on its message and stateChanged signals, and cleanup destroys that client and demands
 * that no override cursor is left. A typical test programs answers, triggers login or a request,
 * waits with waitIdle until busyCount is back to zero, then checks the server's request log, the
 * spies, the credentials or the combo boxes. The static helpers formBody and mayCarryLogin are
 * checked directly from data tables.
 */
#include "cloudserver.h"
#include "companyComboBox.h"
#include "projectComboBox.h"
#include "s3credentials.h"
#include "veskcapture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace CloudPaths;

namespace {

// Upper bound for waitIdle, kept above the longest request timeout any test sets (10000 ms in
// faultKinds), so a request that times out still ends before the wait gives up.
constexpr int ReplyWaitMs = 15000;

// Builds a shoot-day entry in the shape the Shoots answer uses; tests leave out one of the two
// keys to get entries the client drops (see shootsNeedNameAndUuid).
QJsonObject shootEntry(const QString &name, const QString &uuid)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
}

// Returns every item text in box order, including the placeholder entries such as "-- company --",
// so a test can compare the whole visible content of a box.
QStringList items(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts.append(box.itemText(i));
    return texts;
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test slot, and runs each slot
// once per row that its same-named _data slot adds.
class VeskCaptureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void formBody_data();
    void formBody();
    void mayCarryLogin_data();
    void mayCarryLogin();
    void requestCarriesFormAndBasicLogin();
    void insecureAddressSendsNothing();
    void emptyLoginSendsNothing_data();
    void emptyLoginSendsNothing();
    void loginListsCompaniesInReplyOrder();
    void faultKinds_data();
    void faultKinds();
    void failureWhileRequestOutstandingKeepsCursor();
    void deletingClientWithOutstandingRequestRestoresCursor();
    void projectsSortedByNameSelectedByKeyValue();
    void shootsNeedNameAndUuid();
    void selectingSelectedProjectSendsNothing();
    void laterCompanyListCompletesPendingChoice();
    void companyMissingFromNewListClearsChoice();
    void anotherCompanyClearsProject();
    void addProject_data();
    void addProject();
    void shootSelectionByNameAndId();
    void chosenShootIsTheWorkingFileShoot_data();
    void chosenShootIsTheWorkingFileShoot();

private:
    // Logs in against the server's company list and waits for the answer.
    void loginWith(const QJsonArray &companies);
    // Waits until every request has been answered.
    void waitIdle();
    // Logs in with company "Co" and projects 10 "Mid", 2 "Alpha", 30 "Beta", selecting 10.
    void selectProjectMid();

    // Shared by all tests; init clears its answers and its request log so one test's traffic never
    // shows up in another's checks.
    CloudServer m_server;
    // Created once from the running server, so every client built from it talks to that server; it
    // outlives all clients.
    std::unique_ptr<QSettings> m_settings;
    // Declared before m_client, so on destruction the client goes first and never outlives the
    // credentials it was given; cleanup resets the client explicitly before init replaces the
    // credentials.
    std::unique_ptr<S3Credentials> m_credentials;
    std::unique_ptr<VeskCapture> m_client;
    // Recreated in init for each new client; every emission is stored as an argument list, and
    // tests read first(), last() or scan all of them.
    std::unique_ptr<QSignalSpy> m_messages;
    std::unique_ptr<QSignalSpy> m_states;
};

void VeskCaptureTest::initTestCase()
{
    // Aborts the whole run with the server's own error text if it cannot start, because every test
    // needs it.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    // The unique_ptr takes ownership of the QSettings object makeSettings returns.
    m_settings.reset(m_server.makeSettings());
}

void VeskCaptureTest::init()
{
    // Clears the answers and the log before building the client, so nothing from the previous test
    // can answer or be counted.
    m_server.setAnswers({});
    m_server.clearRequests();
    m_credentials = std::make_unique<S3Credentials>();
    m_client = std::make_unique<VeskCapture>(m_settings.get());
    m_client->setCredentials(m_credentials.get());
    m_client->setRequestTimeoutMs(5000);
    // The spies are attached after construction, so only signals caused by the test itself are
    // recorded.
    m_messages = std::make_unique<QSignalSpy>(m_client.get(), &VeskCapture::message);
    m_states = std::make_unique<QSignalSpy>(m_client.get(), &VeskCapture::stateChanged);
}

void VeskCaptureTest::cleanup()
{
    // Destroying the client first means any request still outstanding has ended, so the cursor
    // check below covers that path too.
    m_client.reset();
    // No test may leave the busy cursor up: each request that raised it must have taken it down
    // again, whether by reply, failure or destruction.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void VeskCaptureTest::waitIdle()
{
    // QTRY_COMPARE_WITH_TIMEOUT keeps processing events while it polls, which lets replies arrive;
    // it fails the test if requests are still outstanding after ReplyWaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->busyCount(), 0, ReplyWaitMs);
}

void VeskCaptureTest::loginWith(const QJsonArray &companies)
{
    m_server.setJson(Companies, companies);
    // Fixed login; requestCarriesFormAndBasicLogin checks that these two strings end up in the
    // Basic authorization header.
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    waitIdle();
}

void VeskCaptureTest::selectProjectMid()
{
    // Keys are JSON object keys, so they are text ("10", "2", "30"); the client parses them into
    // project ids.
    m_server.setJson(Projects, QJsonObject{{"10", "Mid"}, {"2", "Alpha"}, {"30", "Beta"}});
    m_server.setJson(Shoots, QJsonObject{{"5", shootEntry("Day 1", "u5")}, {"6", shootEntry("Day 2", "u6")}});
    // Records company "Co" and project 10 as a pending choice with no shoot (-1); the company list
    // from the following login completes it and leads to the projects and shoot-day requests.
    m_client->initialize(QStringLiteral("Co"), 10, -1);
    loginWith({"Co"});
    waitIdle();
    QCOMPARE(m_credentials->projectId(), 10);
}

void VeskCaptureTest::formBody_data()
{
    // A flat list read in pairs by formBody below.
    QTest::addColumn<QStringList>("pairs");  // key, value, key, value ...
    QTest::addColumn<QByteArray>("body");

    // An empty map gives an empty body, not a lone separator.
    QTest::newRow("no fields") << QStringList{} << QByteArray();
    QTest::newRow("keys in ascending order") << QStringList{"name", "P1", "companyName", "Co"}
                                             << QByteArray("companyName=Co&name=P1");
    // A value containing & or = must be percent-encoded, otherwise "A&projectId=3" would read as
    // an extra field.
    QTest::newRow("separators in values stay data")
        << QStringList{"name", "A&projectId=3", "companyName", "x=y"}
        << QByteArray("companyName=x%3Dy&name=A%26projectId%3D3");
    // A space becomes %20 and a plus becomes %2B, so the two stay distinguishable on the server
    // side.
    QTest::newRow("space and plus differ") << QStringList{"name", "a b+c"} << QByteArray("name=a%20b%2Bc");
    QTest::newRow("UTF-8") << QStringList{"name", QStringLiteral("\u00e9")} << QByteArray("name=%C3%A9");
}

void VeskCaptureTest::formBody()
{
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, body);
    QMap<QString, QString> fields;
    // The i + 1 bound ignores a trailing key that has no value; QMap sorts the keys, so
    // "companyName" comes before "name" in the expected body.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        fields.insert(pairs.at(i), pairs.at(i + 1));
    QCOMPARE(VeskCapture::formBody(fields), body);
}

void VeskCaptureTest::mayCarryLogin_data()
{
    // The login may travel only over https, or over plain http to a loopback host: any 127.x.x.x
    // address, ::1 or localhost in any letter case.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https") << "https://service.example/do/api/companies" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x" << true;
    QTest::newRow("http loopback range") << "http://127.0.0.2/x" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:80/x" << true;
    QTest::newRow("http localhost") << "http://LocalHost/x" << true;
    QTest::newRow("http on the network") << "http://192.168.1.20/x" << false;
    QTest::newRow("http by name") << "http://service.example/x" << false;
    // A host name that merely starts with a loopback address is not a loopback address.
    QTest::newRow("http named like loopback") << "http://127.0.0.1.example/x" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/x" << false;
    // An https URL with no host is refused like an empty URL.
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("empty") << "" << false;
}

void VeskCaptureTest::mayCarryLogin()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(VeskCapture::mayCarryLogin(QUrl(url)), allowed);
}

void VeskCaptureTest::requestCarriesFormAndBasicLogin()
{
    // The login sends the companies request, and setCompany then sends the projects request for
    // the chosen company, giving the two requests checked below.
    loginWith({"My Co & Sons"});
    m_client->setCompany(QStringLiteral("My Co & Sons"));
    waitIdle();

    const QList<QJsonObject> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    // Basic authorization is "Basic " plus the base64 of "email:password".
    const QByteArray expectedAuth = "Basic " + QByteArray("op@stage.test:s3cret").toBase64();
    for (const QJsonObject &request : requests) {
        QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(request.value("authorization").toString().toLatin1(), expectedAuth);
        QCOMPARE(request.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    }
    QCOMPARE(requests.at(0).value("path").toString(), Companies);
    // The companies request carries no form fields, so its body is empty.
    QCOMPARE(requests.at(0).value("body").toString(), QString());
    QCOMPARE(requests.at(1).value("path").toString(), Projects);
    // The company name is encoded like a form value: each space becomes %20 and the & becomes %26.
    QCOMPARE(requests.at(1).value("body").toString(), QStringLiteral("companyName=My%20Co%20%26%20Sons"));
}

void VeskCaptureTest::insecureAddressSendsNothing()
{
    // Uses its own settings file under VESK_TEST_ROOT so the address written here does not touch
    // the shared server settings.
    QSettings settings(QDir(QString::fromLocal8Bit(qgetenv("VESK_TEST_ROOT"))).filePath("insecure.ini"),
                       QSettings::IniFormat);
    // Plain http to an address that is not loopback, which mayCarryLogin refuses.
    settings.setValue(QStringLiteral("ServiceAddress"), QStringLiteral("http://192.0.2.1"));
    VeskCapture client(&settings);
    QSignalSpy messages(&client, &VeskCapture::message);
    QSignalSpy states(&client, &VeskCapture::stateChanged);

    client.setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    client.login();

    // The refusal happens inside login itself: nothing is outstanding and no cursor is raised, so
    // no wait is needed.
    QCOMPARE(client.busyCount(), 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(states.last().at(0).toString(), QStringLiteral("Insecure service address"));
    bool explained = false;
    for (const QList<QVariant> &args : messages)
        explained = explained || args.at(0).toString().contains(QLatin1String("https://"));
    QVERIFY(explained);
}

void VeskCaptureTest::emptyLoginSendsNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("state");

    // A blank e-mail or a blank password each gives its own state, which is also the last message.
    QTest::newRow("no e-mail") << "" << "s3cret" << "Invalid username";
    QTest::newRow("no password") << "op@stage.test" << "" << "Invalid password";
}

void VeskCaptureTest::emptyLoginSendsNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, state);
    m_server.setJson(Companies, QJsonArray{"Co"});
    // Watches userChanged, which setUser emits once even for blank values.
    QSignalSpy users(m_client.get(), &VeskCapture::userChanged);

    m_client->setUser(email, password);
    m_client->login();

    QCOMPARE(users.size(), 1);
    // The credentials count as set even though one part is blank; the check must happen in login.
    QVERIFY(m_credentials->isLoginSet());
    QCOMPARE(m_client->busyCount(), 0);
    QCOMPARE(m_states->last().at(0).toString(), state);
    QCOMPARE(m_messages->first().at(0).toString(), QStringLiteral("Connecting as %1").arg(email));
    QCOMPARE(m_messages->last().at(0).toString(), state);
    // Gives a request that was sent by mistake time to reach the server before the log is checked.
    QTest::qWait(100);
    QVERIFY(m_server.requests().isEmpty());
}

void VeskCaptureTest::loginListsCompaniesInReplyOrder()
{
    QSignalSpy companies(m_client.get(), &VeskCapture::companiesChanged);
    QSignalSpy companyChanged(m_client.get(), &VeskCapture::companyChanged);

    // Deliberately not in name order, to show that companies keep the server's order (unlike
    // projects, which are sorted by name).
    m_server.setJson(Companies, QJsonArray{"Zeta", "Alpha", "Mid"});
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    // Right after login one request is outstanding and the busy cursor is up; both are undone by
    // the reply.
    QCOMPARE(m_client->busyCount(), 1);
    QVERIFY(QGuiApplication::overrideCursor());
    waitIdle();

    QCOMPARE(m_client->companies(), (QStringList{"Zeta", "Alpha", "Mid"}));
    QCOMPARE(companies.size(), 1);
    // No company had been chosen or was pending, so the list selects none.
    QCOMPARE(companyChanged.size(), 0);
    QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Connected"));
    QStringList texts;
    for (const QList<QVariant> &args : *m_messages)
        texts.append(args.at(0).toString());
    // Exact order of the messages: the connection, the request, the state, then the result.
    QCOMPARE(texts, (QStringList{"Connecting as op@stage.test", "Requesting companies", "Connected", "Got companies"}));
}

void VeskCaptureTest::faultKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("messagePart");  // a message that must have been sent

    // An answer with a status code and a JSON body; json() is the same with status 200, and raw()
    // sends its text unparsed.
    const auto status = [](int code, const QJsonValue &json) {
        return QJsonObject{{"status", code}, {"json", json}};
    };
    const auto json = [&status](const QJsonValue &value) { return status(200, value); };
    const auto raw = [](int code, const QString &text) { return QJsonObject{{"status", code}, {"raw", text}}; };
    // With the 500 ms timeout faultKinds gives slow answers, this one yields the timedOut message.
    const QJsonObject slow{{"status", 200}, {"json", QJsonObject{}}, {"delay", 3}};
    const QJsonObject dropped{{"drop", true}};
    // Far above the 8 MB cap named in tooLarge; the chunked variant sends no size up front, so the
    // client must count the bytes as they come.
    const QJsonObject huge{{"status", 200}, {"bytes", 50 * 1024 * 1024}};
    const QJsonObject hugeChunked{{"status", 200}, {"bytes", 50 * 1024 * 1024}, {"chunked", true}};
    // Just past the cap at once, then nothing for a while: no later arrival can show the size.
    const QJsonObject pastCapChunked{{"status", 200}, {"bytes", 9 * 1024 * 1024}, {"chunked", true}, {"hold", 12}};
    // 5000 nested empty arrays; the client reports it as an invalid response.
    const QString deep = QString(5000, '[') + QString(5000, ']');
    // Matched with contains, so only the start of the message is fixed; the URL follows it.
    const QString networkError = QStringLiteral("Network Error.  Url: ");
    const QString invalid = QStringLiteral("Invalid response from the server\n");
    const QString tooLarge = QStringLiteral("The reply is larger than 8 MB");
    const QString timedOut = QStringLiteral("No answer within 0.5 seconds");

    // Companies.
    QTest::newRow("companies: 401 with the server's text")
        << Companies << status(401, QJsonObject{{"error", "Account locked"}}) << "Error logging in: Account locked"
        << "Error logging in: Account locked";
    // A 401 without a usable error text falls back to "Invalid Credentials"; a text error is shown
    // as "Error logging in: <text>".
    QTest::newRow("companies: 401 without text") << Companies << raw(401, "") << "Invalid Credentials"
                                                 << "Invalid Credentials";
    // A number in the error field is not shown, so the fallback is used.
    QTest::newRow("companies: 401 with a non-text error") << Companies << status(401, QJsonObject{{"error", 7}})
                                                          << "Invalid Credentials" << "Invalid Credentials";
    QTest::newRow("companies: 401 challenge")
        << Companies << QJsonObject{{"status", 401}, {"raw", "{}"}, {"authenticate", true}} << "Invalid Credentials"
        << "Invalid Credentials";
    QTest::newRow("companies: 500 with a text") << Companies << status(500, QJsonObject{{"error", "boom"}})
                                                << "Network Error" << networkError;
    QTest::newRow("companies: 503 without text") << Companies << raw(503, "") << "Network Error" << networkError;
    // A body that is not valid JSON gives state "Error", not "Network Error", even with status
    // 200.
    QTest::newRow("companies: invalid JSON") << Companies << raw(200, "[\"Co\",") << "Error" << invalid;
    QTest::newRow("companies: deep nesting") << Companies << raw(200, deep) << "Error" << invalid;
    QTest::newRow("companies: an object") << Companies << json(QJsonObject{{"Co", "Co"}}) << "Error"
                                          << "/do/api/companies: an object instead of a list of company names";
    // Positions in these messages are counted from 1: in ["Co", 1] the number is company 2, in
    // [null, "Co"] the null is company 1.
    QTest::newRow("companies: a number among the names")
        << Companies << json(QJsonArray{"Co", 1}) << "Error" << "/do/api/companies: company 2 of the list is a number";
    QTest::newRow("companies: null among the names")
        << Companies << json(QJsonArray{QJsonValue(), "Co"}) << "Error" << "/do/api/companies: company 1 of the list is null";
    // Timeouts, dropped connections and oversized replies all give state "Network Error", each
    // with its own message.
    QTest::newRow("companies: slow") << Companies << slow << "Network Error" << timedOut;
    QTest::newRow("companies: dropped connection") << Companies << dropped << "Network Error" << networkError;
    QTest::newRow("companies: 50 MB") << Companies << huge << "Network Error" << tooLarge;
    QTest::newRow("companies: 50 MB chunked") << Companies << hugeChunked << "Network Error" << tooLarge;
    // The 9 MB arrive at once and the server then holds the connection; the size alone must end
    // the request before the hold ends.
    QTest::newRow("companies: 9 MB chunked, then held") << Companies << pastCapChunked << "Network Error" << tooLarge;

    // Projects.
    QTest::newRow("projects: 401") << Projects << raw(401, "") << "Invalid Credentials" << "Invalid Credentials";
    // Server errors other than 401 give "Network Error".
    QTest::newRow("projects: 500") << Projects << raw(500, "oops") << "Network Error" << networkError;
    QTest::newRow("projects: invalid JSON") << Projects << raw(200, "{\"1\":") << "Error" << invalid;
    QTest::newRow("projects: deep nesting") << Projects << raw(200, deep) << "Error" << invalid;
    QTest::newRow("projects: an array") << Projects << json(QJsonArray{"P"}) << "Error"
                                        << "/do/api/projects: an array instead of an object of project names";
    // Each project value must be a text; the message names the offending key in quotes and the
    // type it has instead.
    QTest::newRow("projects: a number for a name") << Projects << json(QJsonObject{{"1", "P"}, {"2", 5}}) << "Error"
                                                   << "/do/api/projects: project \"2\" has a number for its name";
    QTest::newRow("projects: null for a name") << Projects << json(QJsonObject{{"1", QJsonValue()}}) << "Error"
                                               << "/do/api/projects: project \"1\" has null for its name";
    QTest::newRow("projects: an object for a name")
        << Projects << json(QJsonObject{{"1", QJsonObject{{"name", "P"}}}}) << "Error"
        << "/do/api/projects: project \"1\" has an object for its name";
    QTest::newRow("projects: slow") << Projects << slow << "Network Error" << timedOut;
    QTest::newRow("projects: dropped connection") << Projects << dropped << "Network Error" << networkError;
    QTest::newRow("projects: 50 MB chunked") << Projects << hugeChunked << "Network Error" << tooLarge;

    // Shoot days.
    QTest::newRow("shoots: 404") << Shoots << raw(404, "") << "Network Error" << networkError;
    // A 404 from shoots is treated like any other non-401 HTTP failure.
    QTest::newRow("shoots: invalid JSON") << Shoots << raw(200, "nope") << "Error" << invalid;
    QTest::newRow("shoots: an array") << Shoots << json(QJsonArray{shootEntry("Day 1", "u1")}) << "Error"
                                      << "/do/api/shoots: an array instead of an object of shoot days";
    // Each shoot day must be an object; the message names the day's key and the type found.
    QTest::newRow("shoots: a text for an entry") << Shoots << json(QJsonObject{{"1", "Day"}}) << "Error"
                                                 << "/do/api/shoots: shoot day \"1\" is a text, not an object";
    QTest::newRow("shoots: an array for an entry")
        << Shoots << json(QJsonObject{{"1", QJsonArray{"name", "uuid"}}}) << "Error"
        << "/do/api/shoots: shoot day \"1\" is an array, not an object";
    QTest::newRow("shoots: a number for a name")
        << Shoots << json(QJsonObject{{"1", shootEntry("Day 1", "u1")}, {"2", QJsonObject{{"name", 5}, {"uuid", "u"}}}})
        << "Error" << "/do/api/shoots: shoot day \"2\" has a number for its name";
    // A uuid present but null is an error for the whole list, while a missing uuid key only drops
    // that entry (see shootsNeedNameAndUuid).
    QTest::newRow("shoots: null for a uuid") << Shoots
                                             << json(QJsonObject{{"3", QJsonObject{{"name", "Day"}, {"uuid", QJsonValue()}}}})
                                             << "Error" << "/do/api/shoots: shoot day \"3\" has null for its uuid";
    QTest::newRow("shoots: slow") << Shoots << slow << "Network Error" << timedOut;
    QTest::newRow("shoots: dropped connection") << Shoots << dropped << "Network Error" << networkError;
    QTest::newRow("shoots: 50 MB") << Shoots << huge << "Network Error" << tooLarge;
    QTest::newRow("shoots: 9 MB chunked, then held") << Shoots << pastCapChunked << "Network Error" << tooLarge;
}

// Whatever goes wrong, the list and the box that shows it agree, the status line says what the
// latest answer was, the console says what went wrong, one request was sent, and the client
// carries on with the next good answer.
void VeskCaptureTest::faultKinds()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, state);
    QFETCH(QString, messagePart);

    // Both boxes are attached before the login, so their items are built from the client's own
    // updates and can be checked against its lists.
    CompanyComboBox companyBox;
    companyBox.setVeskCapture(m_client.get());
    ProjectComboBox projectBox;
    projectBox.setVeskCapture(m_client.get());
    selectProjectMid();
    // The company box leads with its placeholder, followed by the listed companies.
    QCOMPARE(items(companyBox), (QStringList{"-- company --", "Co"}));
    QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Connected"));

    // Drops the set-up traffic so only the request made by this row is checked.
    m_server.clearRequests();
    m_messages->clear();
    // Only the slow answers are meant to run out of time (a busy machine may take a few seconds
    // to send 8 MB).
    m_client->setRequestTimeoutMs(answer.contains("delay") ? 500 : 10000);
    m_server.setAnswer(path, answer);
    // Each endpoint has its own trigger: login asks for companies, and the other two are asked for
    // directly.
    if (path == Companies)
        m_client->login();
    else if (path == Projects)
        m_client->requestProjects();
    else
        m_client->requestShootDays();
    // The cursor is up while the failing request is outstanding and must be down once it ends.
    QVERIFY(QGuiApplication::overrideCursor());
    waitIdle();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // One request: a refused login is not tried again. (A connection closed without an answer
    // is the one case the network layer tries once more, on a fresh connection.)
    const QStringList sent = m_server.requestPaths();
    // requestPaths lists the requested paths in the order they arrived.
    QCOMPARE(sent.first(), path);
    QVERIFY2(sent.size() == 1 || (answer.contains("drop") && sent == (QStringList{path, path})),
             qPrintable(sent.join(QLatin1Char(' '))));
    // state is the last stateChanged value, so the failure is what the status line shows at the
    // end.
    QCOMPARE(m_states->last().at(0).toString(), state);
    QStringList texts;
    for (const QList<QVariant> &args : std::as_const(*m_messages))
        texts.append(args.at(0).toString());
    QVERIFY2(std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return text.contains(messagePart); }),
             qPrintable(texts.join(QLatin1String(" | "))));

    // Nothing of the answer is listed. The company list (emptied for the new login) and the
    // project list (emptied by its request) stay empty, the shoot days stay as they were, and
    // each box shows its list.
    const QStringList companies = path == Companies ? QStringList{} : QStringList{"Co"};
    // For a companies failure the list stays empty; otherwise "Co" stays listed.
    QCOMPARE(m_client->companies(), companies);
    QCOMPARE(items(companyBox), QStringList{"-- company --"} + companies);
    // Projects are listed by name, so the three from selectProjectMid read Alpha, Beta, Mid.
    const QStringList projects = path == Projects ? QStringList{} : QStringList{"Alpha", "Beta", "Mid"};
    QStringList listed;
    for (const DbProject &project : m_client->projects())
        listed.append(project.name);
    QCOMPARE(listed, projects);
    // The project box has two placeholder entries before the projects.
    QCOMPARE(items(projectBox), (QStringList{"-- project --", "-- new --"} + projects));
    // The two shoot days from set-up are still there, whichever endpoint failed.
    QCOMPARE(m_client->shoots().size(), 2);
    // The chosen project id survives even when the project list was emptied.
    QCOMPARE(m_credentials->projectId(), 10);

    // The next good answer of the same endpoint is used, and the status line says so.
    m_client->setRequestTimeoutMs(5000);
    // All three endpoints get new answers, but only the one that failed is asked again.
    m_server.setJson(Companies, QJsonArray{"Co", "Later"});
    m_server.setJson(Projects, QJsonObject{{"10", "Mid"}, {"11", "Next"}});
    m_server.setJson(Shoots, QJsonObject{{"5", shootEntry("Day 1", "u5")}});
    if (path == Companies)
        m_client->login();
    else if (path == Projects)
        m_client->requestProjects();
    else
        m_client->requestShootDays();
    waitIdle();
    QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Connected"));
    if (path == Companies)
        QCOMPARE(items(companyBox), (QStringList{"-- company --", "Co", "Later"}));
    else if (path == Projects)
        QCOMPARE(items(projectBox), (QStringList{"-- project --", "-- new --", "Mid", "Next"}));
    else
        QCOMPARE(m_client->shoots().size(), 1);
}

void VeskCaptureTest::failureWhileRequestOutstandingKeepsCursor()
{
    // A delayed reply keeps this first login outstanding while the second one runs.
    m_server.setAnswer(Companies, {{"status", 200}, {"json", QJsonArray{"Co"}}, {"delay", 1}});
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    QCOMPARE(m_client->busyCount(), 1);

    // A failure that sent nothing must not take the outstanding request's cursor away.
    m_credentials->set(QString(), QStringLiteral("s3cret"));
    // Credentials with a blank e-mail, set directly on S3Credentials rather than through setUser,
    // make this login fail without sending anything.
    m_client->login();
    QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Invalid username"));
    QCOMPARE(m_client->busyCount(), 1);
    QVERIFY(QGuiApplication::overrideCursor());

    waitIdle();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The outstanding first login still completes and fills the list.
    QCOMPARE(m_client->companies(), QStringList{"Co"});
}

void VeskCaptureTest::deletingClientWithOutstandingRequestRestoresCursor()
{
    m_server.setAnswer(Companies, {{"status", 200}, {"json", QJsonArray{"Co"}}, {"delay", 2}});
    m_client->setUser(QStringLiteral("op@stage.test"), QStringLiteral("s3cret"));
    m_client->login();
    // Two logins in a row are two outstanding requests, and busyCount counts each one.
    m_client->login();
    QCOMPARE(m_client->busyCount(), 2);
    // Destroying the client while both are outstanding must take down whatever cursor they raised.
    m_client.reset();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void VeskCaptureTest::projectsSortedByNameSelectedByKeyValue()
{
    QSignalSpy projectChanged(m_client.get(), &VeskCapture::projectChanged);
    selectProjectMid();

    // Name order; the keys' text order ("10", "2", "30") and their number order (2, 10, 30) differ.
    QStringList names;
    QList<int> ids;
    // Each entry keeps its parsed numeric id beside its name.
    for (const DbProject &project : m_client->projects()) {
        names.append(project.name);
        ids.append(project.id);
    }
    QCOMPARE(names, (QStringList{"Alpha", "Beta", "Mid"}));
    // Sorting by name yields ids 2, 30, 10.
    QCOMPARE(ids, (QList<int>{2, 30, 10}));
    QCOMPARE(m_credentials->company(), QStringLiteral("Co"));
    // Project 10 is chosen by its id value, and the credentials take the name listed for it.
    QCOMPARE(m_credentials->project(), QStringLiteral("Mid"));
    QCOMPARE(projectChanged.first().at(0).toInt(), 10);
    // Login, then projects for "Co", then shoot days for project 10, in that order.
    QCOMPARE(m_server.requestPaths(), (QStringList{Companies, Projects, Shoots}));
    // The shoot-day request names the chosen project as a form field.
    QCOMPARE(m_server.requests().last().value("body").toString(), QStringLiteral("projectId=10"));
    QCOMPARE(m_client->shoots().size(), 2);
}

void VeskCaptureTest::shootsNeedNameAndUuid()
{
    m_server.setJson(Projects, QJsonObject{{"4", "P"}});
    // Day 6 has no uuid and day 7 has no name, so the client lists only 5 and 8.
    m_server.setJson(Shoots, QJsonObject{{"5", shootEntry("Day 1", "u5")},
                                         {"6", QJsonObject{{"name", "No uuid"}}},
                                         {"7", QJsonObject{{"uuid", "u7"}}},
                                         {"8", shootEntry("Day 3", "u8")}});
    // Set before any list exists; once the list arrives the client chooses the shoot with this
    // name.
    m_client->setWorkingFileShoot(QStringLiteral("Day 3"));
    m_client->initialize(QStringLiteral("Co"), 4, -1);
    QSignalSpy shootChanged(m_client.get(), &VeskCapture::shootChanged);
    loginWith({"Co"});
    waitIdle();

    QStringList names;
    for (const DbShoot &shoot : m_client->shoots())
        names.append(shoot.name + QLatin1Char('/') + shoot.uuid);
    QCOMPARE(names, (QStringList{"Day 1/u5", "Day 3/u8"}));
    // The working file's shoot is chosen, and stays the working file's shoot.
    QCOMPARE(m_credentials->shootId(), 8);
    QCOMPARE(m_credentials->shoot(), QStringLiteral("Day 3"));
    QCOMPARE(m_client->workingFileShoot(), QStringLiteral("Day 3"));
    QCOMPARE(shootChanged.last().at(0).toInt(), 8);
    // The count in the message covers only the kept entries.
    QVERIFY(m_messages->contains(QList<QVariant>{QStringLiteral("Found 2 shoot days")}));
}

void VeskCaptureTest::selectingSelectedProjectSendsNothing()
{
    selectProjectMid();
    m_server.clearRequests();
    QSignalSpy projectChanged(m_client.get(), &VeskCapture::projectChanged);
    QSignalSpy shootChanged(m_client.get(), &VeskCapture::shootChanged);
    QSignalSpy updates(m_client.get(), &VeskCapture::updateShoots);
    m_messages->clear();

    // Choosing the project that is already chosen must be a no-op.
    m_client->setProject(10);

    QCOMPARE(m_client->busyCount(), 0);
    // Signals, messages and requests summed: all must be zero.
    QCOMPARE(projectChanged.size() + shootChanged.size() + updates.size() + m_messages->size(), 0);
    QCOMPARE(m_client->shoots().size(), 2);

    // Another project does clear the shoots and ask for its own.
    m_client->setProject(2);
    QCOMPARE(m_client->busyCount(), 1);
    QVERIFY(m_client->shoots().isEmpty());
    QCOMPARE(projectChanged.last().at(0).toInt(), 2);
    waitIdle();
    // The new request names the new project.
    QCOMPARE(m_server.requests().last().value("body").toString(), QStringLiteral("projectId=2"));
}

void VeskCaptureTest::laterCompanyListCompletesPendingChoice()
{
    m_server.setJson(Projects, QJsonObject{{"2", "Two"}, {"3", "Three"}});
    m_server.setJson(Shoots, QJsonObject{{"8", shootEntry("Day 8", "u8")}, {"9", shootEntry("Day 9", "u9")}});
    loginWith({"Co"});
    QSignalSpy companyChanged(m_client.get(), &VeskCapture::companyChanged);

    // "NewCo" is not in the current list (only "Co"), so the choice is kept pending and nothing is
    // selected or sent.
    m_client->initialize(QStringLiteral("NewCo"), 2, 9);
    QCOMPARE(m_client->busyCount(), 0);
    QVERIFY(m_credentials->company().isEmpty());
    QCOMPARE(companyChanged.size(), 0);

    // The new list contains NewCo, so the pending company, project 2 and shoot 9 are applied in
    // turn.
    loginWith({"Co", "NewCo"});
    waitIdle();
    QCOMPARE(m_credentials->company(), QStringLiteral("NewCo"));
    QCOMPARE(companyChanged.first().at(0).toString(), QStringLiteral("NewCo"));
    QCOMPARE(m_credentials->projectId(), 2);
    QCOMPARE(m_credentials->shootId(), 9);
    // Shoot 9 is applied by id, and its name comes from the shoot list.
    QCOMPARE(m_credentials->shoot(), QStringLiteral("Day 9"));

    // The pending choice was used up: a further list does not select again.
    m_server.clearRequests();
    // A list that again contains NewCo sends only the companies request, so the pending choice was
    // not reused.
    loginWith({"Co", "NewCo"});
    QCOMPARE(m_server.requestPaths(), QStringList{Companies});
}

void VeskCaptureTest::companyMissingFromNewListClearsChoice()
{
    selectProjectMid();
    QSignalSpy companyChanged(m_client.get(), &VeskCapture::companyChanged);
    QSignalSpy projectChanged(m_client.get(), &VeskCapture::projectChanged);

    // A list that still holds the chosen company emits companyChanged with it and keeps project
    // 10.
    loginWith({"Co", "Other"});
    QCOMPARE(companyChanged.last().at(0).toString(), QStringLiteral("Co"));
    QCOMPARE(m_credentials->projectId(), 10);

    // A list without "Co" clears company, project and project id, and signals the empty values.
    loginWith({"Other"});
    QCOMPARE(companyChanged.last().at(0).toString(), QString());
    QVERIFY(m_credentials->company().isEmpty());
    QVERIFY(m_credentials->project().isEmpty());
    QCOMPARE(m_credentials->projectId(), -1);
    QCOMPARE(projectChanged.last().at(0).toInt(), -1);
}

void VeskCaptureTest::anotherCompanyClearsProject()
{
    selectProjectMid();
    // Adds "Other" to the list so setCompany can switch to it.
    m_server.setJson(Companies, QJsonArray{"Co", "Other"});
    m_client->login();
    waitIdle();
    QSignalSpy projectChanged(m_client.get(), &VeskCapture::projectChanged);

    // The same company again keeps its project.
    m_client->setCompany(QStringLiteral("Co"));
    // Choosing the current company again leaves the project untouched, both at once and after any
    // reply.
    QCOMPARE(m_credentials->projectId(), 10);
    waitIdle();
    QCOMPARE(m_credentials->projectId(), 10);
    QCOMPARE(projectChanged.size(), 0);

    // The other company's list also has a key "10", which must not bring project 10 back.
    m_server.setJson(Projects, QJsonObject{{"10", "Theirs"}});
    m_client->setCompany(QStringLiteral("Other"));
    // The project is cleared at once, before the other company's projects arrive.
    QCOMPARE(m_credentials->projectId(), -1);
    QVERIFY(m_credentials->project().isEmpty());
    QCOMPARE(projectChanged.last().at(0).toInt(), -1);
    waitIdle();
    QCOMPARE(m_credentials->projectId(), -1);
}

void VeskCaptureTest::addProject_data()
{
    QTest::addColumn<QJsonValue>("reply");
    QTest::addColumn<int>("selected");   // project chosen afterwards
    QTest::addColumn<QString>("message");  // message sent instead, or empty

    // An id is accepted as a number or as numeric text; the client then chooses project 42.
    QTest::newRow("numeric id") << QJsonValue(QJsonObject{{"id", 42}}) << 42 << "";
    QTest::newRow("id as text") << QJsonValue(QJsonObject{{"id", "42"}}) << 42 << "";
    // Without a usable id, project 10 from set-up stays chosen and the message is sent instead;
    // messages end in a newline and are compared whole.
    QTest::newRow("no id") << QJsonValue(QJsonObject{{"name", "New"}}) << 10 << "No id returned while adding project\n";
    QTest::newRow("id of a wrong type") << QJsonValue(QJsonObject{{"id", QJsonObject{}}}) << 10
                                        << "No id returned while adding project\n";
    // A reply that is not an object gives its own message.
    QTest::newRow("not an object") << QJsonValue(QJsonArray{42}) << 10
                                   << "Not an object while parsing add-project response\n";
}

void VeskCaptureTest::addProject()
{
    QFETCH(QJsonValue, reply);
    QFETCH(int, selected);
    QFETCH(QString, message);

    selectProjectMid();
    m_server.clearRequests();
    QSignalSpy added(m_client.get(), &VeskCapture::projectAdded);
    m_server.setJson(ProjectsNew, reply);
    // The refreshed list contains the new project under key 42.
    m_server.setJson(Projects, QJsonObject{{"10", "Mid"}, {"2", "Alpha"}, {"42", "New & Shiny"}});

    m_client->addProject(QStringLiteral("New & Shiny"));
    waitIdle();

    // The first logged request is the add request; its form holds the chosen company and the
    // encoded new name.
    QCOMPARE(m_server.requests().first().value("body").toString(),
             QStringLiteral("companyName=Co&name=New%20%26%20Shiny"));
    QCOMPARE(m_credentials->projectId(), selected);
    // projectAdded is emitted only when the reply carried a usable id.
    QCOMPARE(added.size(), message.isEmpty() ? 1 : 0);
    if (!message.isEmpty()) {
        QVERIFY(m_messages->contains(QList<QVariant>{message}));
        QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Error"));
    } else {
        QCOMPARE(m_credentials->project(), QStringLiteral("New & Shiny"));
        QCOMPARE(m_states->last().at(0).toString(), QStringLiteral("Connected"));
    }
}

void VeskCaptureTest::shootSelectionByNameAndId()
{
    selectProjectMid();
    QSignalSpy shootChanged(m_client.get(), &VeskCapture::shootChanged);

    // Within the current list a shoot can be chosen by name or by id; both choices emit
    // shootChanged, hence 2.
    m_client->setShoot(QStringLiteral("Day 2"));
    QCOMPARE(m_credentials->shootId(), 6);
    m_client->setShoot(5);
    QCOMPARE(m_credentials->shoot(), QStringLiteral("Day 1"));
    QCOMPARE(shootChanged.size(), 2);

    // Unknown ones wait for the next list; a name after an id replaces it.
    m_client->setShoot(7);
    // Neither id 7 nor "Day 3" is listed yet, so shoot 5 stays chosen and both wait for the next
    // list.
    m_client->setShoot(QStringLiteral("Day 3"));
    QCOMPARE(m_credentials->shootId(), 5);
    // The new list holds both id 7 and "Day 3" under id 9; the name was given last, so it wins.
    m_server.setJson(Shoots, QJsonObject{{"7", shootEntry("Day 7", "u7")}, {"9", shootEntry("Day 3", "u9")}});
    m_client->requestShootDays();
    waitIdle();
    QCOMPARE(m_credentials->shootId(), 9);
    QCOMPARE(m_credentials->shoot(), QStringLiteral("Day 3"));

    // -1 clears the shoot id and name, and the signal reports -1.
    m_client->setShoot(-1);
    QCOMPARE(m_credentials->shootId(), -1);
    QVERIFY(m_credentials->shoot().isEmpty());
    QCOMPARE(shootChanged.last().at(0).toInt(), -1);
}

void VeskCaptureTest::chosenShootIsTheWorkingFileShoot_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shoot");  // the listed shoot that is chosen
    QTest::addColumn<int>("id");         // its id, -1 when it is not listed

    // Day 4 is not listed because it has no uuid, so it is given id -1; choosing it still makes it
    // the working file's shoot.
    QTest::newRow("by name, listed with uuid") << "name" << "Day 2" << 6;
    QTest::newRow("by id, listed with uuid") << "id" << "Day 2" << 6;
    QTest::newRow("as the working file's shoot, listed") << "file" << "Day 2" << 6;
    QTest::newRow("as the working file's shoot, not listed (no uuid)") << "file" << "Day 4" << -1;
}

// Whatever way a shoot is chosen, it is the working file's shoot afterwards (what the working
// file saves and the uploader is given), also after further shoot lists.
void VeskCaptureTest::chosenShootIsTheWorkingFileShoot()
{
    // "how" picks the route: by name with setShoot, by id with setShoot, or through
    // setWorkingFileShoot.
    QFETCH(QString, how);
    QFETCH(QString, shoot);
    QFETCH(int, id);

    selectProjectMid();
    // Replaces the set-up shoot days with three, where day 7 has no uuid and so is dropped from
    // the list.
    m_server.setJson(Shoots, QJsonObject{{"5", shootEntry("Day 1", "u5")},
                                         {"6", shootEntry("Day 2", "u6")},
                                         {"7", QJsonObject{{"name", "Day 4"}}}});
    m_client->requestShootDays();
    waitIdle();
    // Starting from Day 1 shows that each route really changes the working file's shoot.
    m_client->setShoot(5);
    QCOMPARE(m_client->workingFileShoot(), QStringLiteral("Day 1"));

    if (how == QLatin1String("name"))
        m_client->setShoot(shoot);
    else if (how == QLatin1String("id"))
        m_client->setShoot(id);
    else
        m_client->setWorkingFileShoot(shoot);
    QCOMPARE(m_client->workingFileShoot(), shoot);
    QCOMPARE(m_credentials->shootId(), id);
    // An unlisted shoot leaves the credentials' shoot name empty even though the working file
    // keeps it.
    QCOMPARE(m_credentials->shoot(), id == -1 ? QString() : shoot);

    // Another list of the same project keeps it.
    m_client->requestShootDays();
    waitIdle();
    // After the repeated request the working file's shoot and the chosen id are unchanged.
    QCOMPARE(m_client->workingFileShoot(), shoot);
    QCOMPARE(m_credentials->shootId(), id);
}

// QTEST_MAIN creates the application object the combo boxes need and runs every test slot; the moc
// include compiles the Q_OBJECT class declared in this file.
QTEST_MAIN(VeskCaptureTest)
#include "tst_veskcapture.moc"
