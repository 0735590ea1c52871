/*
 * Talks to the cloud service over HTTP POST and keeps the company, project and shoot-day choice in
 * the credentials record. Each request goes through post, which adds the Basic login header, a
 * deadline and size limits, and holds a wait cursor. Every reply comes back through the manager's
 * finished signal to reply, which gives the cursor back, turns transport errors into a state text
 * and dispatches on the request URL to a replyGet/replyAdd handler. Each handler checks the whole
 * JSON shape before changing any list, then emits change signals for the boxes. The choice flows
 * downward: login requests companies, setCompany requests projects and setProject requests shoot
 * days; ids not yet listed are held as pending until the next list arrives.
 */
#include "veskcapture.h"

#include "s3credentials.h"
#include "settingskeys.h"

#include <QAuthenticator>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// Reply properties: whether the reply still holds a wait cursor, and why the client abandoned it.
constexpr char BusyProperty[] = "veskBusy";
// Set by abandon before it aborts, so errorText reports this reason instead of the abort's own
// error text.
constexpr char AbandonedProperty[] = "veskAbandoned";

// Cap on the body text put into a log message; bodyForMessage reads at most four bytes for each of
// these characters.
constexpr qsizetype MaxBodyCharsInMessage = 2000;

QUrl endpoint(QString base, const char *path)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1String(path));
}

// Ends the reply's transfer with `reason` as its error text; `finished` follows.
QString tooLargeText()
{
    // MB here is 1024*1024 bytes; the integer division rounds the figure down.
    return VeskCapture::tr("The reply is larger than %1 MB").arg(VeskCapture::MaxReplyBytes / (1024 * 1024));
}

// How a JSON value that has the wrong type is described in a message.
QString kindOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("true/false");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

QString kindOf(const QJsonDocument &document)
{
    if (document.isObject())
        return kindOf(QJsonValue(document.object()));
    if (document.isArray())
        return kindOf(QJsonValue(document.array()));
    return QStringLiteral("nothing");
}

void abandon(QNetworkReply *reply, const QString &reason)
{
    // A finished reply has nothing to abort, and a second call keeps the first reason: the
    // deadline and both size checks may fire for one reply.
    if (reply->isFinished() || reply->property(AbandonedProperty).isValid())
        return;
    reply->setProperty(AbandonedProperty, reason);
    // The abort ends the transfer with an error, and the reply still reaches `reply` through the
    // manager's finished signal.
    reply->abort();
}

} // namespace

VeskCapture::VeskCapture(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_ownCredentials(new S3Credentials(this))
    , m_credentials(m_ownCredentials)
    , m_settings(settings)
{
    // The URLs are built here and again at each login, so a changed address setting takes effect
    // at the next login.
    useAddress(configuredAddress());

    connect(m_manager, &QNetworkAccessManager::finished, this, &VeskCapture::reply);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, &VeskCapture::authenticate);
}

VeskCapture::~VeskCapture()
{
    // Replies still outstanding are deleted with the manager without reaching `reply`: give
    // their wait cursors back here.
    disconnect(m_manager, nullptr, this, nullptr);
    // One popBusy per reply still holding a cursor, so each override cursor pushed by post is
    // restored.
    while (m_busyCount > 0)
        popBusy();
}

QString VeskCapture::configuredAddress() const
{
    // Without settings the built-in default address is used; isConnectedAs compares against this
    // same value.
    return m_settings ? SettingsKeys::read(*m_settings, SettingsKeys::ServiceAddress)
                      : QString(SettingsKeys::ServiceAddress.defaultValue);
}

void VeskCapture::useAddress(const QString &base)
{
    m_address = base;
    // These four URLs are what reply matches each finished request against to pick its handler.
    m_shootsUrl = endpoint(base, "/do/api/shoots");
    m_projectsUrl = endpoint(base, "/do/api/projects");
    m_projectsNewUrl = endpoint(base, "/do/api/projects/new");
    m_companiesUrl = endpoint(base, "/do/api/companies");
}

bool VeskCapture::isConnectedAs(const QString &email, const QString &password) const
{
    // True only after a companies list was accepted, and only for this same email, password and
    // address: a changed address setting makes it false even while m_connected holds.
    return m_connected && m_credentials->email() == email && m_credentials->password() == password
           && m_address == configuredAddress();
}

void VeskCapture::setCredentials(S3Credentials *credentials)
{
    // A null record falls back to the client's own, so m_credentials is never null.
    m_credentials = credentials ? credentials : m_ownCredentials;
}

// ---- sending ----

bool VeskCapture::mayCarryLogin(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || QHostAddress(host).isLoopback();
}

QByteArray VeskCapture::formBody(const QMap<QString, QString> &fields)
{
    QByteArray body;
    // QMap iterates in key order, so the fields come out sorted by name, each key and value
    // percent-encoded. Example: {companyName: "A&B"} gives "companyName=A%26B"; an empty map gives
    // an empty body.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    return body;
}

QString VeskCapture::authHeaderData() const
{
    const QString login = m_credentials->email() + QLatin1Char(':') + m_credentials->password();
    // Basic authentication carries base64 of "email:password". Example: "a@b" and "pw" give "Basic
    // YUBiOnB3".
    return QStringLiteral("Basic ") + QString::fromLatin1(login.toLocal8Bit().toBase64());
}

QNetworkReply *VeskCapture::post(const QUrl &url, const QMap<QString, QString> &fields)
{
    // A refused address returns null before any request is made, so no cursor is pushed and no
    // reply will reach `reply`.
    if (!mayCarryLogin(url)) {
        logMessage(tr("Not sending the login to %1: the service address must begin with https:// "
                      "(plain http:// only for this computer). Check the \"%2\" setting.")
                       .arg(url.toDisplayString(), QString(SettingsKeys::ServiceAddress.name)));
        failure(tr("Insecure service address"));
        return nullptr;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Authorization", authHeaderData().toLatin1());
    // The login is in a header: a redirect must not carry it to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    qDebug() << "POST: " << url << fields;

    QNetworkReply *reply = m_manager->post(request, formBody(fields));
    // Marks that this reply holds one wait cursor, so `reply` gives it back exactly once, however
    // the reply ends.
    reply->setProperty(BusyProperty, true);
    pushBusy();

    // The timer is a child of the reply, so it dies with the reply and cannot fire for a reply
    // that is gone; on timeout the reply is aborted with the reason and finishes through `reply`.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [this, reply] {
        abandon(reply, tr("No answer within %1 seconds").arg(m_requestTimeoutMs / 1000.0));
    });
    deadline->start(m_requestTimeoutMs);
    // Reading stops once the buffer holds more than any reply may have, and the reply is
    // abandoned then; a reply that arrived whole at once is measured in `reply`. An announced
    // length is judged at once. The bytes received are counted as they arrive, for replies
    // without a length (chunked): the progress signal is rationed and may fall silent once the
    // buffer is full, so the buffer itself is measured on every arrival.
    reply->setReadBufferSize(MaxReplyBytes + 1);
    // Both checks go through abandon, which acts only once per reply, so when both fire there is
    // still a single abort with the first reason.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > MaxReplyBytes || total > MaxReplyBytes)
            abandon(reply, tooLargeText());
    });
    connect(reply, &QIODevice::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > MaxReplyBytes)
            abandon(reply, tooLargeText());
    });
    return reply;
}

void VeskCapture::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Every request already carries the login. A challenge means the service refused it:
    // answering with the same login again would only repeat the request, so the challenge is
    // left unanswered and the reply ends as refused (one request per refused login).
    Q_UNUSED(reply);
    Q_UNUSED(authenticator);
}

// ---- receiving ----

QString VeskCapture::errorText(QNetworkReply *reply)
{
    // Prefers the reason that abandon stored, so timeouts and oversized replies are named as such.
    const QVariant abandoned = reply->property(AbandonedProperty);
    return abandoned.isValid() ? abandoned.toString() : reply->errorString();
}

QString VeskCapture::bodyForMessage(const QByteArray &body)
{
    // UTF-8 uses at most four bytes per character, so 4 x 2000 bytes are enough for 2000
    // characters. Example: a 10000-byte ASCII body decodes 8000 characters, which are cut to 2000
    // and followed by "... (10000 bytes in all)".
    QString text = QString::fromUtf8(body.left(MaxBodyCharsInMessage * 4));
    if (text.size() > MaxBodyCharsInMessage || body.size() > MaxBodyCharsInMessage * 4) {
        text.truncate(MaxBodyCharsInMessage);
        text += tr("... (%1 bytes in all)").arg(body.size());
    }
    return text;
}

void VeskCapture::reply(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Deleted later rather than now, because the handlers below still read the reply; deleteLater
    // waits until control returns to the event loop.
    reply->deleteLater();
    // Checked and cleared, so each reply gives its cursor back once.
    if (reply->property(BusyProperty).toBool()) {
        reply->setProperty(BusyProperty, false);
        popBusy();
    }
    qDebug() << "Reply: " << reply->url();

    // Measured again for a reply that arrived whole before the checks in post could abandon it;
    // such a reply is treated as failed, with the size as its reason.
    const bool tooLarge = reply->bytesAvailable() > MaxReplyBytes;
    if (tooLarge && !reply->property(AbandonedProperty).isValid())
        reply->setProperty(AbandonedProperty, tooLargeText());
    if (reply->error() != QNetworkReply::NoError || tooLarge) {
        // For a refused login the service's JSON {"error": text} is shown when present; an
        // oversized body is not parsed.
        if (reply->error() == QNetworkReply::AuthenticationRequiredError) {
            const QJsonDocument document = QJsonDocument::fromJson(tooLarge ? QByteArray() : reply->readAll());
            const QJsonValue error = document.isObject() ? document.object().value(QLatin1String("error"))
                                                         : QJsonValue();
            failure(error.isString() ? tr("Error logging in: ") + error.toString()
                                     : tr("Invalid Credentials"));
        } else {
            failure(tr("Network Error"));
            logMessage(tr("Network Error.  Url: %1   Error: %2")
                           .arg(reply->request().url().toDisplayString(), errorText(reply)));
        }
        return;
    }

    // The request's address names the endpoint; a same-origin redirect does not change it.
    const QUrl url = reply->request().url().adjusted(QUrl::RemoveQuery);
    if (url == m_shootsUrl)
        replyGetShoots(reply);
    else if (url == m_projectsUrl)
        replyGetProjects(reply);
    else if (url == m_projectsNewUrl)
        replyAddProject(reply);
    else if (url == m_companiesUrl)
        replyGetCompanies(reply);
    else
        logMessage(bodyForMessage(reply->readAll()));
}

bool VeskCapture::networkMessage(QNetworkReply *reply, QJsonDocument &document)
{
    if (reply->error() != QNetworkReply::NoError) {
        logMessage(QStringLiteral("Url: %1\nError: %2").arg(reply->request().url().toDisplayString(), errorText(reply)));
        failure(tr("Error"));
        return false;
    }
    const QByteArray body = reply->readAll();
    QJsonParseError parseError;
    document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logMessage(tr("Invalid response from the server\n"));
        logMessage(tr("Url was: %1").arg(reply->request().url().toDisplayString()));
        logMessage(bodyForMessage(body));
        failure(tr("Error"));
        return false;
    }
    return true;
}

void VeskCapture::refuse(QNetworkReply *reply, const QString &what)
{
    logMessage(tr("Refused the answer of %1: %2").arg(reply->request().url().toDisplayString(), what));
    failure(tr("Error"));
}

void VeskCapture::answered()
{
    // Only a change of text is announced, so repeated answers do not repeat the "Connected"
    // message.
    if (m_state != connectedText())
        setState(connectedText());
}

QString VeskCapture::connectedText()
{
    return tr("Connected");
}

void VeskCapture::failure(const QString &text)
{
    // The wait cursor belongs to the requests: each reply gives its own back in `reply`.
    setState(text);
}

void VeskCapture::logMessage(const QString &text)
{
    Q_EMIT message(text);
}

void VeskCapture::setState(const QString &text)
{
    m_state = text;
    Q_EMIT stateChanged(text);
    // An empty state text still reaches stateChanged listeners but is not logged.
    if (!text.isEmpty())
        Q_EMIT message(text);
}

void VeskCapture::pushBusy()
{
    ++m_busyCount;
    // Only a GUI application has a cursor; otherwise only the count is kept.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void VeskCapture::popBusy()
{
    // The count never goes below zero, so an extra pop never restores a cursor that this client
    // did not set.
    if (m_busyCount <= 0)
        return;
    --m_busyCount;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

// ---- log-in and companies ----

void VeskCapture::setUser(const QString &email, const QString &password)
{
    m_credentials->set(email, password);
    Q_EMIT userChanged(email, password);
}

void VeskCapture::login()
{
    // The address may have been changed in the settings since the last log-in.
    useAddress(configuredAddress());
    logMessage(tr("Connecting as %1").arg(m_credentials->email()));
    // Empty fields end the login without a request, with the reason as the state text.
    if (m_credentials->email().isEmpty()) {
        failure(tr("Invalid username"));
        return;
    }
    if (m_credentials->password().isEmpty()) {
        failure(tr("Invalid password"));
        return;
    }
    requestCompanies();
}

void VeskCapture::requestCompanies()
{
    logMessage(tr("Requesting companies"));
    // Stays unconnected until replyGetCompanies accepts a list for this login.
    m_connected = false;
    // The old list belongs to the old login: the boxes that show it empty with it.
    if (!m_companies.isEmpty()) {
        m_companies.clear();
        Q_EMIT companiesChanged();
    }
    post(m_companiesUrl, {});
}

void VeskCapture::clearCompanies()
{
    m_connected = false;
    m_companies.clear();
    Q_EMIT companiesChanged();
}

void VeskCapture::replyGetCompanies(QNetworkReply *reply)
{
    // A reply means the service answered, so the state becomes "Connected" even if the list is
    // then refused below.
    setState(connectedText());
    logMessage(tr("Got companies"));
    QJsonDocument document;
    if (!networkMessage(reply, document))
        return;
    // A list that is not all names is refused whole: it must not clear the choice below.
    if (!document.isArray()) {
        refuse(reply, tr("%1 instead of a list of company names").arg(kindOf(document)));
        return;
    }
    const QJsonArray names = document.array();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!names.at(i).isString()) {
            refuse(reply, tr("company %1 of the list is %2, not a name").arg(i + 1).arg(kindOf(names.at(i))));
            return;
        }
    }

    QStringList companies;
    // Empty names are dropped only after the type check, so "" in the list is allowed but never
    // offered.
    for (const QJsonValue &value : names) {
        if (!value.toString().isEmpty())
            companies.append(value.toString());
    }
    m_companies = companies;
    m_connected = true;
    Q_EMIT companiesChanged();

    // A company asked for before the list arrived (by initialize, for example) is chosen now,
    // which also requests its projects. Otherwise a company already in the record is kept when
    // listed, or cleared together with its project when this login no longer has it.
    if (!m_pendingCompany.isEmpty() && m_companies.contains(m_pendingCompany)) {
        const QString pending = m_pendingCompany;
        m_pendingCompany.clear();
        setCompany(pending);
    } else if (!m_credentials->company().isEmpty()) {
        if (m_companies.contains(m_credentials->company())) {
            Q_EMIT companyChanged(m_credentials->company());
        } else {
            clearProject();
            m_credentials->setCompany(QString());
            m_credentials->clearProject();
            Q_EMIT companyChanged(QString());
        }
    }
}

void VeskCapture::setCompany(const QString &name)
{
    if (!m_companies.contains(name)) {
        // Until the companies list holds the name, it is only remembered; replyGetCompanies
        // chooses it once listed, and nothing is requested yet.
        m_pendingCompany = name;
        return;
    }
    // Another company's project must not stay chosen (its id would go with the new company).
    if (name != m_credentials->company())
        clearProject();
    m_credentials->setCompany(name);
    Q_EMIT companyChanged(name);
    // Each call reloads the projects, even when the company is unchanged.
    requestProjects();
}

void VeskCapture::clearCompany()
{
    m_credentials->setCompany(QString());
    Q_EMIT companyChanged(QString());
}

// ---- projects ----

void VeskCapture::requestProjects()
{
    // The old list is emptied and announced at once, so the project box never shows another
    // company's projects while the request runs.
    m_projects.clear();
    Q_EMIT projectsChanged();
    logMessage(tr("Requesting projects for %1").arg(m_credentials->company()));
    post(m_projectsUrl, {{QStringLiteral("companyName"), m_credentials->company()}});
}

void VeskCapture::replyGetProjects(QNetworkReply *reply)
{
    QJsonDocument document;
    if (!networkMessage(reply, document))
        return;
    logMessage(tr("Got projects list"));
    if (!document.isObject()) {
        refuse(reply, tr("%1 instead of an object of project names").arg(kindOf(document)));
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) {
            refuse(reply, tr("project \"%1\" has %2 for its name").arg(it.key(), kindOf(it.value())));
            return;
        }
    }
    answered();

    m_projects.clear();
    bool haveCandidate = false;
    int candidate = -1;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const int id = it.key().toInt();  // 0 when the key is not a number
        // A pending project id, from initialize or from a project just added, is chosen once it
        // appears; the pending id is spent on this one list whether or not it matched.
        if (m_pendingProjectId != -1 && m_pendingProjectId == id) {
            haveCandidate = true;
            candidate = id;
        }
        m_projects.append({it.value().toString(), id});
    }
    // Sorted by name for the box; stable_sort keeps projects with equal names in the object's key
    // order.
    std::stable_sort(m_projects.begin(), m_projects.end(),
                     [](const DbProject &a, const DbProject &b) { return a.name < b.name; });
    m_pendingProjectId = -1;
    Q_EMIT projectsChanged();
    if (haveCandidate)
        setProject(candidate);
}

void VeskCapture::setProject(int id)
{
    // Choosing the current project again does nothing, so its shoot days are not requested again.
    if (m_credentials->projectId() == id)
        return;
    // The old project and its shoots are cleared before the new one is taken, so the old project's
    // shoot data never stays with the new id.
    clearProject();
    clearShoot();
    m_shoots.clear();
    const auto found = std::find_if(m_projects.cbegin(), m_projects.cend(),
                                    [id](const DbProject &project) { return project.id == id; });
    if (found != m_projects.cend()) {
        m_credentials->setProjectId(found->id);
        m_credentials->setProject(found->name);
        Q_EMIT projectChanged(id);
    }
    if (id != -1)
        requestShootDays();
}

void VeskCapture::clearProject()
{
    // projectChanged(-1) and updateShoots are emitted only when a project was actually chosen, so
    // clearing twice signals once.
    const int previous = m_credentials->projectId();
    m_credentials->clearProject();
    clearShoot();
    if (previous != -1) {
        Q_EMIT projectChanged(-1);
        Q_EMIT updateShoots();
    }
}

void VeskCapture::addProject(const QString &name)
{
    post(m_projectsNewUrl,
         {{QStringLiteral("name"), name}, {QStringLiteral("companyName"), m_credentials->company()}});
}

void VeskCapture::replyAddProject(QNetworkReply *reply)
{
    QJsonDocument document;
    if (!networkMessage(reply, document))
        return;
    if (!document.isObject()) {
        logMessage(tr("Not an object while parsing add-project response\n"));
        failure(tr("Error"));
        return;
    }
    // The id may come as a number or as its decimal text; anything else is no id.
    const QJsonValue value = document.object().value(QLatin1String("id"));
    // Example: {"id": 12} and {"id": "12"} both give 12, while {"id": "x"} or a missing id fails.
    bool isId = value.isDouble();
    const int id = isId ? value.toInt() : value.toString().toInt(&isId);
    if (!isId) {
        logMessage(tr("No id returned while adding project\n"));
        failure(tr("Error"));
        return;
    }
    answered();
    // The new project is not listed yet: it becomes the pending id, and replyGetProjects chooses
    // it when the reloaded list holds that id.
    clearProject();
    m_pendingProjectId = id;
    requestProjects();
    Q_EMIT projectAdded();
}

// ---- shoot days ----

void VeskCapture::requestShootDays()
{
    // Without a chosen project there are no shoot days to ask for.
    if (m_credentials->projectId() == -1)
        return;
    logMessage(tr("Requesting shoot days for project %1 (%2)")
                   .arg(m_credentials->project())
                   .arg(m_credentials->projectId()));
    post(m_shootsUrl, {{QStringLiteral("projectId"), QString::number(m_credentials->projectId())}});
}

void VeskCapture::replyGetShoots(QNetworkReply *reply)
{
    QJsonDocument document;
    if (!networkMessage(reply, document))
        return;
    if (!document.isObject()) {
        refuse(reply, tr("%1 instead of an object of shoot days").arg(kindOf(document)));
        return;
    }
    // Entries without a name or a uuid are left out; entries of the wrong shape make the
    // answer wrong as a whole, and the list stays as it was.
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject()) {
            refuse(reply, tr("shoot day \"%1\" is %2, not an object").arg(it.key(), kindOf(it.value())));
            return;
        }
        const QJsonObject entry = it.value().toObject();
        // "name" and "uuid" may each be missing but, when present, must be text.
        for (const QLatin1String member : {QLatin1String("name"), QLatin1String("uuid")}) {
            const QJsonValue value = entry.value(member);
            if (!value.isUndefined() && !value.isString()) {
                refuse(reply, tr("shoot day \"%1\" has %2 for its %3").arg(it.key(), kindOf(value), member));
                return;
            }
        }
    }
    answered();

    m_shoots.clear();
    // An explicit pending choice is newer than the working file's shoot and wins over it.
    int pendingCandidate = -1;
    int fileCandidate = -1;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue name = entry.value(QLatin1String("name"));
        const QJsonValue uuid = entry.value(QLatin1String("uuid"));
        if (!name.isString() || !uuid.isString())
            continue;
        const int id = it.key().toInt();
        const QString shootName = name.toString();
        // Example: with the pending name "Day 2" and the working file's shoot "Day 1" both listed,
        // "Day 2" is chosen. When several entries match, the last in key order wins.
        if ((!m_pendingShootName.isEmpty() && m_pendingShootName == shootName)
            || (m_pendingShootId != -1 && m_pendingShootId == id))
            pendingCandidate = id;
        else if (!m_workingFileShoot.isEmpty() && m_workingFileShoot == shootName)
            fileCandidate = id;
        m_shoots.append({shootName, id, uuid.toString()});
    }
    // Pending choices serve one list only and are cleared whether or not they matched.
    m_pendingShootId = -1;
    m_pendingShootName.clear();
    logMessage(tr("Found %1 shoot days").arg(m_shoots.size()));
    Q_EMIT updateShoots();
    const int candidate = pendingCandidate != -1 ? pendingCandidate : fileCandidate;
    if (candidate != -1)
        setShoot(candidate);
}

void VeskCapture::setShoot(int id)
{
    m_pendingShootId = -1;
    // Choosing the current shoot again does nothing.
    if (m_credentials->shootId() == id)
        return;
    if (id == -1) {
        clearShoot();
        return;
    }
    // Any other negative id only unsets the record's shoot id, keeping the shoot list and the
    // shoot name.
    if (id < 0) {
        m_credentials->setShootId(-1);
        Q_EMIT shootChanged(-1);
        return;
    }
    const auto found = std::find_if(m_shoots.cbegin(), m_shoots.cend(),
                                    [id](const DbShoot &shoot) { return shoot.id == id; });
    // A shoot that is not listed yet becomes pending, and replyGetShoots chooses it when its id
    // appears.
    if (found == m_shoots.cend())
        m_pendingShootId = id;
    else
        chooseShoot(*found);
}

void VeskCapture::setShoot(const QString &name)
{
    m_pendingShootId = -1;
    const auto found = std::find_if(m_shoots.cbegin(), m_shoots.cend(),
                                    [&name](const DbShoot &shoot) { return shoot.name == name; });
    if (found == m_shoots.cend())
        m_pendingShootName = name;
    else
        chooseShoot(*found);
}

void VeskCapture::chooseShoot(const DbShoot &shoot)
{
    m_pendingShootName.clear();
    // The chosen shoot is the working file's shoot from now on (saved as "shoot", given to
    // the uploader).
    m_workingFileShoot = shoot.name;
    m_credentials->setShootId(shoot.id);
    m_credentials->setShoot(shoot.name);
    Q_EMIT shootChanged(shoot.id);
}

void VeskCapture::clearShoot()
{
    // Emits shootChanged(-1) every time, even when no shoot was chosen.
    m_shoots.clear();
    m_credentials->clearShoot();
    Q_EMIT shootChanged(-1);
}

void VeskCapture::setWorkingFileShoot(const QString &name)
{
    // Kept even when the shoot is not listed, so replyGetShoots can choose it from the next list
    // unless a pending choice wins.
    m_workingFileShoot = name;
    const auto found = std::find_if(m_shoots.cbegin(), m_shoots.cend(),
                                    [&name](const DbShoot &shoot) { return shoot.name == name; });
    if (found != m_shoots.cend()) {
        if (m_credentials->shootId() != found->id)
            chooseShoot(*found);
    } else if (m_credentials->shootId() != -1 && m_credentials->shoot() != name) {
        // Another shoot than the listed one that was chosen: the record must not keep that one.
        m_credentials->clearShoot();
        Q_EMIT shootChanged(-1);
    }
}

// ---- restoring a choice ----

void VeskCapture::initialize(const QString &company, int projectId, int shootId)
{
    // Restores a saved choice in order: the company now, or once companies arrive; then the
    // project and shoot ids as pending, each chosen when its list arrives.
    m_pendingProjectId = projectId;
    m_pendingShootId = shootId;
    setCompany(company);
}
