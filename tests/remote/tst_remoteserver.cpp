// The remote server against a scripted backend: what reaches the backend and what does not
// (the security table), paging, the body cap at its boundary, timeouts, the rate limit, the
// stage page's headers and the event stream (login, 200 clients, a client that never reads).
#include "eventstream.h"
#include "fakebackend.h"
#include "eventclient.h"
#include "httpclient.h"
#include "oscsurface.h"
#include "remoteserver.h"
#include "takeidmap.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {
// The one token every server in this file is started with. Several rows of the security table are
// near misses of it: the same text with its last character changed, or only its first ten
// characters.
const QByteArray kToken = QByteArrayLiteral("test-token-0123456789");
}

// Each test gets a fresh FakeBackend holding takes 1 and 2, and a server started from a default
// RemoteConfig. A test that needs other limits calls startServer again, which replaces m_server
// with a server on a new port.
class RemoteServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void refusedRequestsDoNothing_data();
    void refusedRequestsDoNothing();
    void actionsReachTheBackendInOrder();
    void takesArePagedSinceAnId();
    void hostileNotesAreStoredAsSent();
    void bodyCapIsExactAndAppliedBeforeReading();
    void slowAndIdleClientsAreClosed();
    void rateLimitAnswers429AndDoesNothing();
    void startRefusesAnOpenAddressWithoutToken_data();
    void startRefusesAnOpenAddressWithoutToken();
    void stagePageLoadsWithoutTokenUnderAStrictPolicy();
    void eventStreamNeedsTheTokenFirst();
    void twoHundredClientsGetTheTakeAndANonReaderIsDropped();
    void takeIdsAreNeverReused();
    void oscHearsOnlyTheHostsAllowed_data();
    void oscHearsOnlyTheHostsAllowed();

private:
    // Copies the given config but always forces port 0 and kToken. Every server therefore binds a
    // free port and takes the same bearer token, whatever else the test sets.
    void startServer(const RemoteConfig &config);
    // Sends one raw request to the port of whichever server m_server holds now, so it follows a
    // server replaced by startServer.
    HttpReply send(const QByteArray &raw) { return sendRaw(m_server->port(), raw); }

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<RemoteServer> m_server;
};

void RemoteServerTest::startServer(const RemoteConfig &base)
{
    RemoteConfig config = base;
    // Port 0 lets the system pick a free port; the check below confirms the server then reports
    // the port it really bound.
    config.port = 0;
    config.token = QString::fromLatin1(kToken);
    m_server = std::make_unique<RemoteServer>(m_backend.get(), config);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    QVERIFY(m_server->port() != 0);
}

void RemoteServerTest::init()
{
    // The two takes get ids 1 and 2. Later tests rely on these: the state reports shot_001, and
    // since=2 pages from id 3.
    m_backend = std::make_unique<FakeBackend>();
    m_backend->addTake(1, QStringLiteral("shot_001"));
    m_backend->addTake(2, QStringLiteral("shot_002"));
    startServer(RemoteConfig());
}

void RemoteServerTest::cleanup()
{
    // The server goes first because it was built with a raw pointer to the backend and must not
    // outlive it.
    m_server.reset();
    m_backend.reset();
}

// One row per refused request. The columns are the raw bytes sent, the status expected, and the
// name the error body must give in "field", empty when the refusal concerns no single field.
void RemoteServerTest::refusedRequestsDoNothing_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("field");

    const QByteArray shot = R"({"shot":"A"})";
    QTest::newRow("no token") << httpRequest("POST", "/api/v1/record", {}) << 401 << QString();
    // This differs from kToken only in its last character ('8' for '9'), so a comparison that
    // stops early would let it in.
    QTest::newRow("wrong token") << httpRequest("POST", "/api/v1/record", "test-token-0123456788") << 401 << QString();
    // A proper prefix of kToken; it must be refused, so a prefix match is not enough.
    QTest::newRow("token prefix only") << httpRequest("POST", "/api/v1/record", "test-token") << 401 << QString();
    // The right token, but base64-encoded under the Basic scheme; only a bearer token counts.
    QTest::newRow("basic scheme")
        << httpRequest("POST", "/api/v1/shot", {}, shot, "Authorization: Basic " + kToken.toBase64() + "\r\n") << 401
        << QString();
    QTest::newRow("no token, state") << httpRequest("GET", "/api/v1/state", {}) << 401 << QString();
    QTest::newRow("no token, take") << httpRequest("GET", "/api/v1/takes/1", {}) << 401 << QString();
    QTest::newRow("no token, edit")
        << httpRequest("PATCH", "/api/v1/takes/1", {}, R"({"notes":"x"})") << 401 << QString();
    QTest::newRow("no token, api document") << httpRequest("GET", "/api/v1/openapi.json", {}) << 401 << QString();
    // 70000 'x' plus the 12 bytes of {"notes":"..."} makes 70012 bytes. That is over the
    // 65536-byte cap checked exactly in bodyCapIsExactAndAppliedBeforeReading.
    QTest::newRow("body over the cap")
        << httpRequest("PATCH", "/api/v1/takes/1", kToken, "{\"notes\":\"" + QByteArray(70000, 'x') + "\"}") << 413
        << QString();
    // A chunked body with no Content-Length is answered 411, even though the token is right and
    // the path exists.
    QTest::newRow("chunked body")
        << QByteArray("POST /api/v1/mark HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken
                      + "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
        << 411 << QString();
    // A truncated object and a JSON array are both 400. Neither names a field, because the body as
    // a whole is at fault.
    QTest::newRow("malformed JSON") << httpRequest("POST", "/api/v1/shot", kToken, R"({"shot":)") << 400 << QString();
    QTest::newRow("JSON array") << httpRequest("POST", "/api/v1/shot", kToken, R"(["A"])") << 400 << QString();
    // A well-formed body under a non-JSON content type is refused as an unsupported media type
    // (415) before it is parsed.
    QTest::newRow("not JSON") << httpRequest("POST", "/api/v1/shot", kToken, "shot=A", {}, "application/x-www-form-urlencoded")
                              << 415 << QString();
    // Type and presence errors name the offending key in "field", so a client can point at it.
    QTest::newRow("shot a number") << httpRequest("POST", "/api/v1/shot", kToken, R"({"shot":5})") << 400
                                   << QStringLiteral("shot");
    QTest::newRow("shot missing") << httpRequest("POST", "/api/v1/shot", kToken, R"({"name":"A"})") << 400
                                  << QStringLiteral("shot");
    QTest::newRow("mark name an object") << httpRequest("POST", "/api/v1/mark", kToken, R"({"name":{}})") << 400
                                         << QStringLiteral("name");
    QTest::newRow("notes a list") << httpRequest("PATCH", "/api/v1/takes/1", kToken, R"({"notes":["a"]})") << 400
                                  << QStringLiteral("notes");
    QTest::newRow("select null") << httpRequest("PATCH", "/api/v1/takes/1", kToken, R"({"select":null})") << 400
                                 << QStringLiteral("select");
    QTest::newRow("select not an option") << httpRequest("PATCH", "/api/v1/takes/1", kToken, R"({"select":"best"})")
                                          << 400 << QStringLiteral("select");
    // takeName is readable but not editable through PATCH, so it is refused as an unknown field.
    QTest::newRow("unknown field") << httpRequest("PATCH", "/api/v1/takes/1", kToken, R"({"takeName":"x"})") << 400
                                   << QStringLiteral("takeName");
    QTest::newRow("unknown take") << httpRequest("PATCH", "/api/v1/takes/99", kToken, R"({"notes":"x"})") << 404
                                  << QString();
    // A non-numeric id is treated as a take that does not exist (404), not as a bad request.
    QTest::newRow("take id not a number") << httpRequest("GET", "/api/v1/takes/abc", kToken) << 404 << QString();
    // Bad paging parameters are a 400 that names the parameter; 100000 is above whatever limit the
    // server allows.
    QTest::newRow("since not a number") << httpRequest("GET", "/api/v1/takes?since=x", kToken) << 400
                                        << QStringLiteral("since");
    QTest::newRow("limit too large") << httpRequest("GET", "/api/v1/takes?limit=100000", kToken) << 400
                                     << QStringLiteral("limit");
    // A valid token does not help a request whose Origin is another site: it is answered 403.
    QTest::newRow("other origin")
        << httpRequest("POST", "/api/v1/record", kToken, {}, "Origin: http://evil.example\r\n") << 403 << QString();
    QTest::newRow("record by GET") << httpRequest("GET", "/api/v1/record", kToken) << 405 << QString();
    // A CORS preflight from another origin is also 403. The test below checks that no
    // Access-Control-Allow-Origin header is ever sent.
    QTest::newRow("preflight") << httpRequest("OPTIONS", "/api/v1/record", kToken, {},
                                              "Origin: http://evil.example\r\n") << 403 << QString();
    QTest::newRow("unknown path") << httpRequest("POST", "/api/v1/delete-everything", kToken) << 404 << QString();
}

// For every row, the request must leave no trace. The status and field must match, an error text
// must be present, no CORS header may be sent, the backend must log no call, and the takes and
// recording state must stay as they were.
void RemoteServerTest::refusedRequestsDoNothing()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, field);
    // Snapshot taken before sending, so the comparison below catches any edit the refused request
    // might have made.
    const QList<QJsonObject> takesBefore = m_backend->takes;
    const HttpReply reply = send(raw);
    QCOMPARE(reply.status, status);
    QVERIFY2(!reply.json().value(QStringLiteral("error")).toString().isEmpty(), reply.body.constData());
    QCOMPARE(reply.json().value(QStringLiteral("field")).toString(), field);
    QVERIFY(reply.header("Access-Control-Allow-Origin").isEmpty());
    // On failure, the message lists the calls that leaked through, joined by commas.
    QVERIFY2(m_backend->calls.isEmpty(), qPrintable(m_backend->calls.join(QLatin1Char(','))));
    QCOMPARE(m_backend->takes, takesBefore);
    QCOMPARE(m_backend->recording, false);
}

void RemoteServerTest::actionsReachTheBackendInOrder()
{
    QSignalSpy spy(m_backend.get(), &RemoteBackend::takeChanged);
    // Bodies vary on purpose: the bare actions carry no body at all, while previous carries an
    // empty object. The shot name holds escaped quotes.
    const QList<std::pair<QByteArray, QByteArray>> requests{
        {"/api/v1/record", {}},
        {"/api/v1/mark", R"({"name":"clap"})"},
        {"/api/v1/stop", {}},
        {"/api/v1/shot", R"({"shot":"Scene \"9\""})"},
        {"/api/v1/shot/next", {}},
        {"/api/v1/shot/previous", "{}"},
    };
    for (const auto &[path, body] : requests) {
        const HttpReply reply = send(httpRequest("POST", path, kToken, body));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().contains(QStringLiteral("recording")));
    }
    // FakeBackend logs each action as "name" or "name:argument". The quotes escaped in the JSON
    // arrive as plain quotes, and the order is the order of sending.
    QCOMPARE(m_backend->calls, QStringList({"record", "mark:clap", "stop", "shot:Scene \"9\"", "next", "previous"}));

    const HttpReply state = send(httpRequest("GET", "/api/v1/state", kToken));
    QCOMPARE(state.status, 200);
    // Reading the state adds nothing to calls. The take name is the first take from init.
    QCOMPARE(state.json().value(QStringLiteral("takeName")).toString(), QStringLiteral("shot_001"));
}

// Takes 3 to 6 are added next to init's 1 and 2. since=2&limit=3 gives 3,4,5 with more=true.
// since=5 gives only 6 with more=false. With no parameters all six come back, so the default page
// holds at least six.
void RemoteServerTest::takesArePagedSinceAnId()
{
    for (int id = 3; id <= 6; ++id)
        m_backend->addTake(id, QStringLiteral("shot_%1").arg(id));
    const auto ids = [](const HttpReply &reply) {
        QList<int> list;
        for (const QJsonValue &take : reply.json().value(QStringLiteral("takes")).toArray())
            list << take.toObject().value(QStringLiteral("id")).toInt();
        return list;
    };
    HttpReply reply = send(httpRequest("GET", "/api/v1/takes?since=2&limit=3", kToken));
    QCOMPARE(ids(reply), QList<int>({3, 4, 5}));
    QCOMPARE(reply.json().value(QStringLiteral("more")).toBool(), true);
    reply = send(httpRequest("GET", "/api/v1/takes?since=5&limit=3", kToken));
    QCOMPARE(ids(reply), QList<int>({6}));
    QCOMPARE(reply.json().value(QStringLiteral("more")).toBool(), false);
    reply = send(httpRequest("GET", "/api/v1/takes", kToken));
    QCOMPARE(ids(reply), QList<int>({1, 2, 3, 4, 5, 6}));
    // A removed take's id still marks the place.
    m_backend->takes.removeAt(3);
    reply = send(httpRequest("GET", "/api/v1/takes?since=4", kToken));
    QCOMPARE(ids(reply), QList<int>({5, 6}));
    reply = send(httpRequest("GET", "/api/v1/takes/5", kToken));
    QCOMPARE(reply.json().value(QStringLiteral("takeName")).toString(), QStringLiteral("shot_5"));
}

// Markup and U+2028 must come back and be stored byte for byte, with no escaping or stripping.
// Only take 2 (index 1) changes; take 1's notes stay empty.
void RemoteServerTest::hostileNotesAreStoredAsSent()
{
    const QString notes = QStringLiteral("<script>alert(1)</script> \"><img src=x onerror=alert(2)> \u00e9\u2028");
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("notes"), notes},
                                                      {QStringLiteral("select"), QStringLiteral("good")}})
                                .toJson(QJsonDocument::Compact);
    const HttpReply reply = send(httpRequest("PATCH", "/api/v1/takes/2", kToken, body));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value(QStringLiteral("notes")).toString(), notes);
    QCOMPARE(m_backend->takes.at(1).value(QStringLiteral("notes")).toString(), notes);
    QCOMPARE(m_backend->takes.at(1).value(QStringLiteral("select")).toString(), QStringLiteral("good"));
    QCOMPARE(m_backend->takes.at(0).value(QStringLiteral("notes")).toString(), QString());
}

void RemoteServerTest::bodyCapIsExactAndAppliedBeforeReading()
{
    // {"notes":"xxx..."}: 12 bytes around the text.
    const auto bodyOf = [](qint64 size) { return "{\"notes\":\"" + QByteArray(size - 12, 'x') + "\"}"; };
    QCOMPARE(bodyOf(100).size(), 100);
    // 64*1024 = 65536 bytes, exactly at the cap, is accepted. One byte more is 413, and calls
    // shows that only the first edit reached the backend.
    HttpReply reply = send(httpRequest("PATCH", "/api/v1/takes/1", kToken, bodyOf(64 * 1024)));
    QCOMPARE(reply.status, 200);
    reply = send(httpRequest("PATCH", "/api/v1/takes/1", kToken, bodyOf(64 * 1024 + 1)));
    QCOMPARE(reply.status, 413);
    QCOMPARE(m_backend->calls, QStringList({"edit:1"}));

    // A huge body announced: refused on its headers, without waiting for (or reading) the body.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(2000));
    // A Content-Length of 1000000000 is announced and only the start of a body is sent. The 413
    // must arrive within 2 s, and the server must then close the connection rather than wait for
    // the rest.
    socket.write("PATCH /api/v1/takes/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken
                 + "\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n{\"notes\":\"");
    QElapsedTimer clock;
    clock.start();
    reply = readReply(socket, 3000);
    QCOMPARE(reply.status, 413);
    QVERIFY(clock.elapsed() < 2000);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 2000);

    // Headers that never end.
    reply = send("GET /api/v1/state HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'a'));
    QCOMPARE(reply.status, 431);
}

// requestTimeoutMs is 300 ms. A connection holding half a request and a kept-alive connection that
// went quiet after its answer must both be closed well within the 3 s allowed. Neither may cause a
// backend call.
void RemoteServerTest::slowAndIdleClientsAreClosed()
{
    RemoteConfig config;
    config.requestTimeoutMs = 300;
    startServer(config);

    // Half a request, then nothing.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(slow.waitForConnected(2000));
    slow.write("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Kept alive after an answer, then idle.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(idle.waitForConnected(2000));
    idle.write(httpRequest("GET", "/api/v1/state", kToken));
    QCOMPARE(readReply(idle).status, 200);
    // Still connected right after the 200 shows the idle close is a timeout, not a close that
    // follows every answer.
    QCOMPARE(idle.state(), QAbstractSocket::ConnectedState);

    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(m_backend->calls.isEmpty());
}

void RemoteServerTest::rateLimitAnswers429AndDoesNothing()
{
    RemoteConfig config;
    // At 0.01 per second, refill takes 100 s, so nothing refills during the test. A burst of 3
    // lets the first three marks through and answers the rest 429. Only those three reach the
    // backend.
    config.requestsPerSecond = 0.01;
    config.requestBurst = 3;
    startServer(config);
    QList<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses << send(httpRequest("POST", "/api/v1/mark", kToken, R"({"name":"m"})")).status;
    QCOMPARE(statuses, QList<int>({200, 200, 200, 429, 429}));
    QCOMPARE(m_backend->calls.size(), 3);
}

void RemoteServerTest::startRefusesAnOpenAddressWithoutToken_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("starts");
    QTest::newRow("any address, no token") << QStringLiteral("0.0.0.0") << QString() << false;
    QTest::newRow("loopback, no token") << QStringLiteral("127.0.0.1") << QString() << false;
    QTest::newRow("any address, token") << QStringLiteral("0.0.0.0") << QStringLiteral("t") << true;
    QTest::newRow("loopback, token") << QStringLiteral("127.0.0.1") << QStringLiteral("t") << true;
}

void RemoteServerTest::startRefusesAnOpenAddressWithoutToken()
{
    QFETCH(QString, address);
    QFETCH(QString, token);
    QFETCH(bool, starts);
    RemoteConfig config;
    config.address = QHostAddress(address);
    config.port = 0;
    config.token = token;
    RemoteServer server(m_backend.get(), config);
    QString error;
    QCOMPARE(server.start(&error), starts);
    // An error text is set exactly when start fails, and then it must mention the token.
    QCOMPARE(error.isEmpty(), starts);
    if (!starts)
        QVERIFY2(error.contains(QLatin1String("token")), qPrintable(error));
}

// The page and its two assets are served with no token. Each carries a CSP of default-src 'none'
// and no CORS header. Paths outside those files, including one climbing with "..", are 404. The
// API document needs the token and lists /record.
void RemoteServerTest::stagePageLoadsWithoutTokenUnderAStrictPolicy()
{
    for (const QByteArray path : {"/", "/stage.js", "/stage.css"}) {
        const HttpReply reply = send(httpRequest("GET", path, {}));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("Content-Security-Policy").contains("default-src 'none'"));
        QVERIFY(reply.header("Access-Control-Allow-Origin").isEmpty());
    }
    QCOMPARE(send(httpRequest("GET", "/etc/passwd", {})).status, 404);
    QCOMPARE(send(httpRequest("GET", "/../stage.js", {})).status, 404);
    const HttpReply document = send(httpRequest("GET", "/api/v1/openapi.json", kToken));
    QCOMPARE(document.status, 200);
    QVERIFY(document.json().value(QStringLiteral("paths")).toObject().contains(QStringLiteral("/record")));
}


// Four clients exercise the login rules. good logs in with a token message. wrong sends a bad
// token. silent sends nothing. header authenticates with an Authorization header at the upgrade.
void RemoteServerTest::eventStreamNeedsTheTokenFirst()
{
    EventClient good;
    EventClient wrong;
    EventClient silent;
    EventClient header;
    good.open(m_server->port());
    wrong.open(m_server->port());
    silent.open(m_server->port());
    QTRY_VERIFY(good.socket.state() == QAbstractSocket::ConnectedState
                && wrong.socket.state() == QAbstractSocket::ConnectedState
                && silent.socket.state() == QAbstractSocket::ConnectedState);
    // Before any login an event goes to nobody.
    m_backend->addTake(3, QStringLiteral("before"));
    header.open(m_server->port(), "Bearer " + kToken);
    good.socket.sendTextMessage(QStringLiteral("{\"token\":\"%1\"}").arg(QString::fromLatin1(kToken)));
    wrong.socket.sendTextMessage(QStringLiteral("{\"token\":\"nope\"}"));
    QTRY_COMPARE(good.names(), QStringList({"hello"}));
    QTRY_VERIFY(wrong.closed);
    // A wrong token closes the socket with code 4401, and the client gets no events.
    QCOMPARE(wrong.closeCode, 4401);
    QTRY_VERIFY(!header.names().isEmpty());
    QCOMPARE(header.names(), QStringList({"hello"}));
    QCOMPARE(good.events.first().value(QStringLiteral("state")).toObject().value(QStringLiteral("takeName")).toString(),
             QStringLiteral("shot_001"));

    m_backend->addTake(4, QStringLiteral("after"));
    QTRY_COMPARE(good.names(), QStringList({"hello", "takeAdded"}));
    QTRY_COMPARE(header.names(), QStringList({"hello", "takeAdded"}));
    QCOMPARE(good.events.last().value(QStringLiteral("take")).toObject().value(QStringLiteral("takeName")).toString(),
             QStringLiteral("after"));
    QVERIFY(wrong.events.isEmpty());
    QVERIFY(silent.events.isEmpty());
    // The timecode once a second.
    QTRY_VERIFY_WITH_TIMEOUT(good.names().contains(QStringLiteral("timecode")), 2500);
    QVERIFY(silent.events.isEmpty());

    // A page of another origin: refused (403) before the upgrade even with the token; the same
    // origin is let in.
    EventClient foreign(QStringLiteral("http://evil.example"));
    foreign.open(m_server->port(), "Bearer " + kToken);
    EventClient own(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
    own.open(m_server->port(), "Bearer " + kToken);
    QTRY_COMPARE(own.names(), QStringList({"hello"}));
    QTRY_VERIFY(foreign.socket.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(!foreign.connected);
    QVERIFY(foreign.events.isEmpty());
}

void RemoteServerTest::twoHundredClientsGetTheTakeAndANonReaderIsDropped()
{
    // The backlog per client is 256 KiB = 262144 bytes. requestBurst is raised well above the 201
    // connections opened here.
    RemoteConfig config;
    config.maxEventBacklogBytes = 256 * 1024;
    config.requestBurst = 1000;
    startServer(config);
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<EventClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<EventClient>());
        clients.back()->open(m_server->port(), "Bearer " + kToken);
    }
    const auto allHeard = [&clients](int count) {
        return std::all_of(clients.cbegin(), clients.cend(),
                           [count](const auto &client) { return client->events.size() >= count; });
    };
    // Each client has heard at least "hello", so all 200 are logged in before the stuck one joins.
    QTRY_VERIFY_WITH_TIMEOUT(allHeard(1), 20000);

    // A client that completed the handshake and then never reads.
    QTcpSocket stuck;
    // With a 1 KiB read buffer, this socket takes in little. Once the system buffers fill, the
    // server's unsent data for it can only grow.
    stuck.setReadBufferSize(1024);
    stuck.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(stuck.waitForConnected(2000));
    // The upgrade is written by hand with a fixed key and the token in a header, so login needs no
    // message from this socket.
    stuck.write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->port())
                + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " + kToken + "\r\n\r\n");
    QTRY_COMPARE(m_server->events()->loggedInCount(), kClients + 1);

    // Ten readers stay. Large events until the stuck client is far enough behind; the event
    // loop runs between them, as it does in the window.
    clients.resize(10);
    QTRY_COMPARE(m_server->events()->loggedInCount(), 11);
    // Each event carries 20000 characters of notes. More than thirteen of them unsent exceed the
    // 262144-byte backlog, but the system buffers absorb some first. The loop therefore runs until
    // a drop, with 2000 events as its limit.
    const QString big(20000, QLatin1Char('n'));
    int sent = 0;
    while (m_server->events()->droppedCount() == 0 && sent < 2000) {
        QJsonObject take{{QStringLiteral("id"), 1}, {QStringLiteral("notes"), big}};
        Q_EMIT m_backend->takeChanged(take);
        ++sent;
        QTest::qWait(2);
    }
    // Exactly one client, the stuck one, was dropped; all ten readers remain.
    QCOMPARE(m_server->events()->droppedCount(), 1);
    QCOMPARE(m_server->events()->loggedInCount(), 10);
    // Every reading client still gets every event.
    QTRY_VERIFY_WITH_TIMEOUT(allHeard(1 + sent), 30000);
}

void RemoteServerTest::takeIdsAreNeverReused()
{
    // Rows get ids 1 and 2. After row 0 goes, id 1 finds nothing and id 2 is now row 0. The next
    // row gets 3, not the freed 1.
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("a")));
    model.appendRow(new QStandardItem(QStringLiteral("b")));
    TakeIdMap ids(&model);
    QCOMPARE(ids.idOfRow(0), 1);
    QCOMPARE(ids.idOfRow(1), 2);
    model.removeRow(0);
    QCOMPARE(ids.rowOfId(1), -1);
    QCOMPARE(ids.rowOfId(2), 0);
    model.appendRow(new QStandardItem(QStringLiteral("c")));
    QCOMPARE(ids.idOfRow(1), 3);
    // A reset (a file read) numbers anew: old ids find nothing.
    model.clear();
    model.appendRow(new QStandardItem(QStringLiteral("d")));
    QCOMPARE(ids.rowOfId(2), -1);
    QCOMPARE(ids.idOfRow(0), 4);
}

void RemoteServerTest::oscHearsOnlyTheHostsAllowed_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("heard");
    QTest::newRow("loopback, this computer") << "127.0.0.1" << "" << "127.0.0.1" << true;
    QTest::newRow("loopback, listed host still not") << "127.0.0.1" << "10.0.0.5" << "10.0.0.5" << false;
    QTest::newRow("any, listed host") << "0.0.0.0" << "10.0.0.5, 10.0.0.6" << "10.0.0.6" << true;
    QTest::newRow("any, listed host as mapped IPv6") << "0.0.0.0" << "10.0.0.5" << "::ffff:10.0.0.5" << true;
    QTest::newRow("any, neighbour of a listed host") << "0.0.0.0" << "10.0.0.5" << "10.0.0.50" << false;
    QTest::newRow("any, nobody listed") << "0.0.0.0" << "" << "10.0.0.5" << false;
    QTest::newRow("any, this computer") << "0.0.0.0" << "" << "127.0.0.1" << true;
    QTest::newRow("any, garbage in the list") << "0.0.0.0" << "panel.local; 10.0.0.7" << "10.0.0.7" << true;
}

void RemoteServerTest::oscHearsOnlyTheHostsAllowed()
{
    QFETCH(QString, listen);
    QFETCH(QString, hosts);
    QFETCH(QString, sender);
    QFETCH(bool, heard);
    OscConfig config;
    config.address = QHostAddress(listen);
    QStringList invalid;
    config.allowedHosts = OscSurface::parseHosts(hosts, &invalid);
    QCOMPARE(OscSurface::senderAllowed(config, QHostAddress(sender)), heard);
    // parseHosts reports "panel.local" as invalid exactly in the row that lists it.
    QCOMPARE(invalid.contains(QStringLiteral("panel.local")), hosts.contains(QLatin1String("panel.local")));
}

// No window is needed here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(RemoteServerTest)
#include "tst_remoteserver.moc"
