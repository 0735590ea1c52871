/*
 * Serves the remote API over HTTP and the event stream over WebSocket, on the guarded TCP server
 * that start() binds. handleRequest checks each request in order: the rate limit per client
 * address, the static page for paths outside /api/v1/, the Origin against Host, then either the
 * WebSocket upgrade or the bearer token. route and routeTakes turn an authorised request into a
 * Reply. Every answer, refusal or success, is stored in m_refusal and written as JSON by
 * missingHandler. Backend signals and a once-a-second timecode become events that m_events
 * broadcasts to logged-in stream clients.
 */
#include "remoteserver.h"

#include "connectionguard.h"
#include "eventstream.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

using Status = QHttpServerResponder::StatusCode;

namespace {

const QString kApiPrefix = QStringLiteral("/api/v1/");
constexpr int kTimecodeEventMs = 1000;
constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 500;
// 24 random bytes fill six 32-bit words and encode to 32 base64url characters.
constexpr int kTokenBytes = 24;

// Headers of every answer: nothing cached, nothing sniffed, no framing by other sites. No
// Access-Control-Allow-Origin: other origins get no CORS access.
#define VESK_COMMON_HEADERS                                                                          \
    {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}, \
    {"Referrer-Policy", "no-referrer"}

QJsonObject errorBody(const QString &error, const QString &field = QString())
{
    QJsonObject body{{QStringLiteral("error"), error}};
    if (!field.isEmpty())
        body.insert(QStringLiteral("field"), field);
    return body;
}

QByteArray bearerToken(const QHttpServerRequest &request)
{
    // The scheme is matched case-sensitively; any other header gives an empty token, which
    // checkToken refuses.
    static const QByteArray prefix = QByteArrayLiteral("Bearer ");
    const QByteArray header = request.value("Authorization");
    return header.startsWith(prefix) ? header.mid(prefix.size()).trimmed() : QByteArray();
}

// The request's body as a JSON object; an empty body is an empty object.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request, QString *error, Status *status)
{
    const QByteArray body = request.body();
    // An empty or whitespace-only body is accepted without a Content-Type, so parameterless
    // actions can post nothing.
    if (body.trimmed().isEmpty())
        return QJsonObject();
    // Parameters are cut and case is ignored: "Application/JSON; charset=utf-8" passes.
    const QByteArray type = request.value("Content-Type").split(';').first().trimmed().toLower();
    if (type != "application/json") {
        *status = Status::UnsupportedMediaType;
        *error = QStringLiteral("the body must be application/json");
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is an array or scalar gets "must be a JSON object" rather than a parse
    // error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *status = Status::BadRequest;
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("malformed JSON: %1").arg(parseError.errorString())
                     : QStringLiteral("the body must be a JSON object");
        return std::nullopt;
    }
    return document.object();
}

// A text field of `body`: missing gives nothing (and `present` false), a value of another type
// an error naming the field.
bool textField(const QJsonObject &body, const QString &name, std::optional<QString> &value, QString *error)
{
    const auto it = body.constFind(name);
    // A missing field leaves `value` untouched and is no error.
    if (it == body.constEnd())
        return true;
    if (!it->isString()) {
        *error = QStringLiteral("%1 must be a string").arg(name);
        return false;
    }
    value = it->toString();
    return true;
}

Status statusOf(int code)
{
    // The backend's numeric status is used as is, so a Refusal's default 409 answers as Conflict.
    return Status(code);
}

} // namespace

RemoteServer::RemoteServer(RemoteBackend *backend, const RemoteConfig &config, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_backend(backend)
    , m_config(config)
    , m_limiter(config.requestsPerSecond, config.requestBurst)
{
    // The stream gets its own copy of the config, checks tokens through this server's checkToken
    // and builds its hello state from the backend.
    m_events = new EventStream(
        m_config, [this](const QByteArray &token) { return checkToken(token); },
        [this] { return m_backend->state(); }, this);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RemoteServer::acceptWebSockets);
    connectBackend();
    // QPointer makes the callback answer false once the stream is deleted, since the backend keeps
    // the callback after the destructor removes m_events.
    m_backend->setAudience([events = QPointer<EventStream>(m_events)] { return events && events->loggedInCount() > 0; });
}

RemoteServer::~RemoteServer()
{
    // The stream's sockets go before the listening socket they came from.
    delete m_events;
    m_events = nullptr;
}

bool RemoteServer::start(QString *error)
{
    // An empty token stops the server on any address; only the message differs between loopback
    // and a reachable address.
    if (m_config.token.isEmpty()) {
        *error = m_config.isLoopback()
                     ? tr("The remote server has no access token: set one in Settings > Remote Control.")
                     : tr("The remote server would listen on %1, which other computers can reach, without an "
                          "access token: it was not started. Set a token in Settings > Remote Control.")
                           .arg(m_config.address.toString());
        return false;
    }
    if (m_config.address.isNull()) {
        *error = tr("The remote server's listen address is not an IP address.");
        return false;
    }
    m_tcp = new GuardedTcpServer(m_config, this);
    if (!m_tcp->listen(m_config.address, m_config.port)) {
        *error = tr("The remote server could not listen on %1 port %2: %3")
                     .arg(m_config.address.toString())
                     .arg(m_config.port)
                     .arg(m_tcp->errorString());
        // On failure the server is deleted and m_tcp reset, so a later start builds a new one.
        delete m_tcp;
        m_tcp = nullptr;
        return false;
    }
    // The actual bound port, which differs from the configured one when that is 0.
    m_port = m_tcp->serverPort();
    bind(m_tcp);
    return true;
}

bool RemoteServer::checkToken(const QByteArray &token) const
{
    // An empty configured token never matches, not even an empty presented one.
    const QByteArray expected = m_config.token.toUtf8();
    if (expected.isEmpty())
        return false;
    // Constant time over the expected token's length.
    unsigned char difference = token.size() == expected.size() ? 0 : 1;
    // The loop always runs over the expected length and the size mismatch is folded in: expected
    // "abcd" against "abc" XORs 'd' with 0 and leaves difference 1.
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected.at(i) ^ (i < token.size() ? token.at(i) : 0));
    return difference == 0;
}

QString RemoteServer::generateToken()
{
    QByteArray bytes(kTokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kTokenBytes / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void RemoteServer::connectBackend()
{
    // Adds the event's name under "event" before broadcasting; every backend connection below
    // shares this lambda.
    const auto send = [this](const QString &name, QJsonObject event) {
        event.insert(QStringLiteral("event"), name);
        m_events->broadcast(event);
    };
    connect(m_backend, &RemoteBackend::recordingChanged, this, [send](bool recording, const QString &takeName) {
        send(recording ? QStringLiteral("record") : QStringLiteral("stop"),
             {{QStringLiteral("recording"), recording}, {QStringLiteral("takeName"), takeName}});
    });
    connect(m_backend, &RemoteBackend::takeAdded, this,
            [send](const QJsonObject &take) { send(QStringLiteral("takeAdded"), {{QStringLiteral("take"), take}}); });
    connect(m_backend, &RemoteBackend::takeChanged, this, [send](const QJsonObject &take) {
        send(QStringLiteral("takeChanged"), {{QStringLiteral("take"), take}});
    });
    connect(m_backend, &RemoteBackend::deviceChanged, this, [send](const QJsonObject &device) {
        send(QStringLiteral("device"), {{QStringLiteral("device"), device}});
    });
    connect(m_backend, &RemoteBackend::timecodeHealthChanged, this,
            [send](const QString &source, const QString &state) {
                send(QStringLiteral("timecodeHealth"),
                     {{QStringLiteral("source"), source}, {QStringLiteral("state"), state}});
            });
    // The timecode once a second, only while someone listens.
    m_timecodeTimer = new QTimer(this);
    m_timecodeTimer->setInterval(kTimecodeEventMs);
    connect(m_timecodeTimer, &QTimer::timeout, this, [this, send] {
        // The timer always runs, but the backend's timecode is only read while a client is logged
        // in.
        if (m_events->loggedInCount() == 0)
            return;
        send(QStringLiteral("timecode"), m_backend->timecode());
    });
    m_timecodeTimer->start();
}

void RemoteServer::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // Only the event stream speaks WebSocket.
        if (socket->requestUrl().path() != kApiPrefix + QLatin1String("events")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            // deleteLater destroys the socket once control returns to the event loop rather than
            // inside this loop.
            socket.release()->deleteLater();
            continue;
        }
        // Each accepted upgrade takes a second token from its address's bucket, after the one
        // handleRequest took.
        if (!m_limiter.allow(socket->peerAddress().toString())) {
            socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many requests"));
            socket.release()->deleteLater();
            continue;
        }
        m_events->addClient(std::move(socket));
    }
}

bool RemoteServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    // Only an Upgrade header equal to "websocket", in any case, counts as an upgrade request.
    const bool upgrade = request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    // The HTTP server upgrades a WebSocket request when this returns true having written
    // nothing; a refused one returns false and missingHandler() answers it.
    const auto refuse = [this, upgrade, &request, socket](Status status, const QJsonObject &body,
                                                          bool authenticate = false) {
        m_refusal = Reply{status, body};
        m_refusalAuthenticate = authenticate;
        if (upgrade)
            return false;
        missingHandler(request, socket);
        return true;
    };

    // This check comes first, so page requests and requests without a valid token also spend the
    // address's tokens.
    if (!m_limiter.allow(request.remoteAddress().toString()))
        return refuse(Status::TooManyRequests, errorBody(QStringLiteral("too many requests")));
    if (!path.startsWith(kApiPrefix)) {
        // Non-API GETs may be a page asset; an upgrade on such a path falls straight to the 404.
        if (!upgrade) {
            QHttpServerResponder responder = makeResponder(request, socket);
            if (servePage(request, responder))
                return true;
            // The responder wrote nothing: the refusal is answered through a new one.
        }
        return refuse(Status::NotFound, errorBody(QStringLiteral("not found")));
    }
    // A browser page of another origin: no access, whatever it sends.
    const QByteArray origin = request.value("Origin");
    if (!origin.isEmpty() && QUrl(QString::fromLatin1(origin)).authority() != QString::fromLatin1(request.value("Host")))
        return refuse(Status::Forbidden, errorBody(QStringLiteral("origin not allowed")));
    if (upgrade) {
        if (path != kApiPrefix + QLatin1String("events"))
            return refuse(Status::NotFound, errorBody(QStringLiteral("not found")));
        // A token it brings must be right; a browser's page logs in with its first message.
        if (!request.value("Authorization").isEmpty() && !checkToken(bearerToken(request)))
            return refuse(Status::Unauthorized, errorBody(QStringLiteral("missing or wrong access token")), true);
        // Returning true without writing lets the server upgrade; without an Authorization header
        // the stream client must log in with its first message.
        return true;
    }
    if (!checkToken(bearerToken(request)))
        return refuse(Status::Unauthorized, errorBody(QStringLiteral("missing or wrong access token")), true);
    // Successes go the same way as refusals: the reply is stored and missingHandler writes it.
    m_refusal = route(request);
    m_refusalAuthenticate = false;
    missingHandler(request, socket);
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Without a stored reply the answer is a 404.
    const Reply reply = m_refusal.value_or(Reply{Status::NotFound, errorBody(QStringLiteral("not found"))});
    // Cleared before writing, so a stored reply never answers a later request.
    m_refusal.reset();
    QHttpServerResponder responder = makeResponder(request, socket);
    if (m_refusalAuthenticate) {
        responder.write(QJsonDocument(reply.body),
                        {{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}, VESK_COMMON_HEADERS},
                        reply.status);
    } else {
        responder.write(QJsonDocument(reply.body), {{"Content-Type", "application/json"}, VESK_COMMON_HEADERS},
                        reply.status);
    }
    m_refusalAuthenticate = false;
}

RemoteServer::Reply RemoteServer::route(const QHttpServerRequest &request)
{
    // "/api/v1/takes/12" leaves "takes/12".
    const QString rest = request.url().path().mid(kApiPrefix.size());
    const auto method = request.method();
    const bool get = method == QHttpServerRequest::Method::Get;
    const bool post = method == QHttpServerRequest::Method::Post;

    if (rest.startsWith(QLatin1String("takes")))
        return routeTakes(request, rest);
    if (rest == QLatin1String("events"))
        return {Status::UpgradeRequired, errorBody(QStringLiteral("the event stream is a WebSocket"))};
    if (rest == QLatin1String("openapi.json")) {
        if (!get)
            return {Status::MethodNotAllowed, errorBody(QStringLiteral("use GET"))};
        QFile file(QStringLiteral(":/remote/openapi.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {Status::InternalServerError, errorBody(QStringLiteral("the API document is missing"))};
        return {Status::Ok, QJsonDocument::fromJson(file.readAll()).object()};
    }
    if (rest == QLatin1String("state")) {
        if (!get)
            return {Status::MethodNotAllowed, errorBody(QStringLiteral("use GET"))};
        return {Status::Ok, m_backend->state()};
    }

    // Actions: POST with an optional JSON object.
    static const QStringList actions{QStringLiteral("record"), QStringLiteral("stop"), QStringLiteral("mark"),
                                     QStringLiteral("shot"), QStringLiteral("shot/next"), QStringLiteral("shot/previous")};
    // An unknown path is 404 before any method check, so it never answers 405.
    if (!actions.contains(rest))
        return {Status::NotFound, errorBody(QStringLiteral("not found"))};
    if (!post)
        return {Status::MethodNotAllowed, errorBody(QStringLiteral("use POST"))};
    QString error;
    Status status = Status::BadRequest;
    // The body is parsed for every action, even one that ignores it, so a malformed body refuses
    // "record" before it runs.
    const std::optional<QJsonObject> body = jsonBody(request, &error, &status);
    if (!body)
        return {status, errorBody(error)};

    RemoteBackend::Outcome outcome;
    if (rest == QLatin1String("record")) {
        outcome = m_backend->record();
    } else if (rest == QLatin1String("stop")) {
        outcome = m_backend->stop();
    } else if (rest == QLatin1String("mark")) {
        std::optional<QString> name;
        if (!textField(*body, QStringLiteral("name"), name, &error))
            return {Status::BadRequest, errorBody(error, QStringLiteral("name"))};
        // A missing name marks with an empty string.
        outcome = m_backend->mark(name.value_or(QString()));
    } else if (rest == QLatin1String("shot")) {
        std::optional<QString> shot;
        if (!textField(*body, QStringLiteral("shot"), shot, &error))
            return {Status::BadRequest, errorBody(error, QStringLiteral("shot"))};
        if (!shot || shot->trimmed().isEmpty())
            return {Status::BadRequest, errorBody(QStringLiteral("shot is required"), QStringLiteral("shot"))};
        outcome = m_backend->setShot(*shot);
    } else if (rest == QLatin1String("shot/next")) {
        outcome = m_backend->nextShot();
    } else {
        outcome = m_backend->previousShot();
    }
    // A refusal keeps the backend's status and text; success answers with the fresh state.
    if (outcome)
        return {statusOf(outcome->status), errorBody(outcome->error)};
    return {Status::Ok, m_backend->state()};
}

RemoteServer::Reply RemoteServer::routeTakes(const QHttpServerRequest &request, const QString &rest)
{
    const auto method = request.method();
    if (rest == QLatin1String("takes")) {
        if (method != QHttpServerRequest::Method::Get)
            return {Status::MethodNotAllowed, errorBody(QStringLiteral("use GET"))};
        const QUrlQuery query = request.query();
        int since = 0;
        int limit = kDefaultPage;
        if (query.hasQueryItem(QStringLiteral("since"))) {
            bool ok = false;
            // Text that is not a number, or a negative one, is refused.
            since = query.queryItemValue(QStringLiteral("since")).toInt(&ok);
            if (!ok || since < 0)
                return {Status::BadRequest, errorBody(QStringLiteral("since must be a take id"), QStringLiteral("since"))};
        }
        if (query.hasQueryItem(QStringLiteral("limit"))) {
            bool ok = false;
            limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
            if (!ok || limit < 1 || limit > kMaxPage)
                return {Status::BadRequest,
                        errorBody(QStringLiteral("limit must be 1 to %1").arg(kMaxPage), QStringLiteral("limit"))};
        }
        // Ids grow in log order: the page starts after the last take with an id up to `since`.
        const int count = m_backend->takeCount();
        // Scans back from the end while ids exceed `since`: ids 3, 5, 8, 9 with since=5 stop at
        // the 5 and give first=2, so the page is 8, 9; with limit 1 it is 8 and "more" is true.
        int first = count;
        while (first > 0 && m_backend->takeAt(first - 1).value(QStringLiteral("id")).toInt() > since)
            --first;
        QJsonArray takes;
        int row = first;
        for (; row < count && takes.size() < limit; ++row)
            takes.append(m_backend->takeAt(row));
        return {Status::Ok, {{QStringLiteral("takes"), takes}, {QStringLiteral("more"), row < count}}};
    }
    if (!rest.startsWith(QLatin1String("takes/")))
        return {Status::NotFound, errorBody(QStringLiteral("not found"))};
    bool ok = false;
    // Skips "takes/"; "takes/abc" fails toInt and gives 404, as does an id the backend does not
    // know.
    const int id = rest.mid(6).toInt(&ok);
    const int row = ok ? m_backend->rowOfId(id) : -1;
    if (row < 0)
        return {Status::NotFound, errorBody(QStringLiteral("no such take"))};
    if (method == QHttpServerRequest::Method::Get)
        return {Status::Ok, m_backend->takeAt(row)};
    if (method != QHttpServerRequest::Method::Patch)
        return {Status::MethodNotAllowed, errorBody(QStringLiteral("use GET or PATCH"))};

    QString error;
    Status status = Status::BadRequest;
    const std::optional<QJsonObject> body = jsonBody(request, &error, &status);
    if (!body)
        return {status, errorBody(error)};
    RemoteBackend::TakeEdit edit;
    // Each editable field must be a string when present; the error names the field.
    for (const auto &[name, field] : {std::pair{QStringLiteral("notes"), &edit.notes},
                                      std::pair{QStringLiteral("description"), &edit.description},
                                      std::pair{QStringLiteral("select"), &edit.select}}) {
        if (!textField(*body, name, *field, &error))
            return {Status::BadRequest, errorBody(error, name)};
    }
    // Any other key is refused rather than ignored: {"notes": "x", "id": 4} gives "id cannot be
    // changed".
    for (auto it = body->constBegin(); it != body->constEnd(); ++it) {
        if (it.key() != QLatin1String("notes") && it.key() != QLatin1String("description")
            && it.key() != QLatin1String("select"))
            return {Status::BadRequest, errorBody(QStringLiteral("%1 cannot be changed").arg(it.key()), it.key())};
    }
    // A 400 from the backend while "select" was given is attributed to the "select" field.
    if (const RemoteBackend::Outcome outcome = m_backend->editTake(id, edit)) {
        QJsonObject body = errorBody(outcome->error);
        if (outcome->status == 400 && edit.select)
            body.insert(QStringLiteral("field"), QStringLiteral("select"));
        return {statusOf(outcome->status), body};
    }
    // The row is looked up again after the edit rather than reusing the earlier one.
    return {Status::Ok, m_backend->takeAt(m_backend->rowOfId(id))};
}

bool RemoteServer::servePage(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    // Only GET serves assets; any other method returns false and gets the 404.
    if (request.method() != QHttpServerRequest::Method::Get)
        return false;
    struct Asset
    {
        const char *path;
        const char *file;
        const char *type;
    };
    static const Asset assets[] = {
        {"/", ":/remote/page/index.html", "text/html; charset=utf-8"},
        {"/stage.js", ":/remote/page/stage.js", "text/javascript; charset=utf-8"},
        {"/stage.css", ":/remote/page/stage.css", "text/css; charset=utf-8"},
    };
    const QString path = request.url().path();
    for (const Asset &asset : assets) {
        if (path != QLatin1String(asset.path))
            continue;
        QFile file(QString::fromLatin1(asset.file));
        // An asset missing from the resources returns false, which answers 404.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        responder.write(file.readAll(),
                   {{"Content-Type", asset.type},
                    // Scripts and styles from this server only; no inline script, no plug-ins.
                    {"Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                     "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
                    VESK_COMMON_HEADERS});
        return true;
    }
    return false;
}
