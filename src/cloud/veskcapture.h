#pragma once

#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class S3Credentials;

struct DbProject
{
    QString name;
    int id = -1;
};

struct DbShoot
{
    QString name;
    int id = -1;
    QString uuid;
};

// The client of the cloud service that organises recorded material as companies, their
// projects and each project's shoot days.
//
// It logs in, lists the user's companies, the chosen company's projects and the chosen
// project's shoot days, and adds projects. The current choice lives in the credentials record;
// the client moves it along as lists arrive (a company requests its projects, a project its
// shoot days) and keeps "pending" choices that the next matching list completes. Progress and
// failures are reported as `message` lines and a `stateChanged` text; nothing here throws or
// shows a box.
//
// Every request is a form POST carrying the login as HTTP Basic authorisation. The login is only
// sent to an https:// address or to http:// on this computer. Each request has a deadline
// (`setRequestTimeoutMs`) and a size limit for its reply; the wait cursor is shown while any
// request is outstanding and taken away exactly once per request, whatever way it ends.
//
// Main thread only.
class VeskCapture : public QObject
{
    Q_OBJECT

public:
    // The service's address is read from the settings (`SettingsKeys::ServiceAddress`) here and
    // again at each login().
    explicit VeskCapture(QSettings *settings, QObject *parent = nullptr);
    ~VeskCapture() override;

    // The record that holds login and choice; not owned. Until one is attached (or after
    // nullptr) the client uses a private empty record.
    void setCredentials(S3Credentials *credentials);
    S3Credentials *credentials() const { return m_credentials; }

    void setUser(const QString &email, const QString &password);
    void requestCompanies();
    void setCompany(const QString &name);
    void clearCompany();
    void requestProjects();
    void setProject(int id);
    void addProject(const QString &name);
    void clearProject();
    void requestShootDays();
    void setShoot(int id);
    void setShoot(const QString &name);
    void clearShoot();
    // Restores a choice read from a working file: the ids wait for their lists, the company
    // for the next company list when it is not listed yet.
    void initialize(const QString &company, int projectId, int shootId);

    // Empties the company list (the service was switched off) and emits `companiesChanged`.
    void clearCompanies();

    // Whether the latest company request, sent with this login to the address now in the
    // settings, was answered with a list: logging in again would change nothing.
    bool isConnectedAs(const QString &email, const QString &password) const;
    // Whether the latest company request was answered with a list (the login is good).
    bool isConnected() const { return m_connected; }
    // The last state text sent with `stateChanged`.
    QString state() const { return m_state; }

    const QStringList &companies() const { return m_companies; }
    // Sorted by name.
    const QList<DbProject> &projects() const { return m_projects; }
    // In the order of the reply.
    const QList<DbShoot> &shoots() const { return m_shoots; }

    // The shoot of the working file: saved in it as "shoot" and given to the uploader. Choosing
    // a listed shoot makes it that shoot's name; setting it selects the listed shoot of that
    // name at once or when a shoot list holding it arrives (and drops a chosen shoot of
    // another name from the record).
    QString workingFileShoot() const { return m_workingFileShoot; }
    void setWorkingFileShoot(const QString &name);

    // Endpoint addresses, built from the service address in the constructor.
    QUrl companiesUrl() const { return m_companiesUrl; }
    QUrl projectsUrl() const { return m_projectsUrl; }
    QUrl projectsNewUrl() const { return m_projectsNewUrl; }
    QUrl shootsUrl() const { return m_shootsUrl; }

    // How long a request may take in all before it is abandoned; 20 s unless changed.
    void setRequestTimeoutMs(int timeoutMs) { m_requestTimeoutMs = timeoutMs; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }
    // Largest reply body accepted, announced or not; a longer one is abandoned as a network
    // error as soon as more has arrived.
    static constexpr qint64 MaxReplyBytes = 8 * 1024 * 1024;

    // Requests sent and not yet answered (each holds one wait cursor).
    int busyCount() const { return m_busyCount; }

    // Whether the login may travel to `url`: https, or http to a loopback address.
    static bool mayCarryLogin(const QUrl &url);

    // The POST body for `fields`: "key=value" pairs in ascending key order joined by "&", each
    // key and value UTF-8 and percent-encoded, so no value can add or change a field.
    static QByteArray formBody(const QMap<QString, QString> &fields);

Q_SIGNALS:
    void message(QString text);
    void stateChanged(QString state);
    void userChanged(QString email, QString password);
    void companyChanged(QString company);
    void companiesChanged();
    void projectChanged(int id);
    void projectsChanged();
    void projectAdded();
    void updateShoots();
    void shootChanged(int id);

public Q_SLOTS:
    void login();
    void authenticate(QNetworkReply *reply, QAuthenticator *authenticator);
    void reply(QNetworkReply *reply);
    void replyGetProjects(QNetworkReply *reply);
    void replyAddProject(QNetworkReply *reply);
    void replyGetShoots(QNetworkReply *reply);
    void replyGetCompanies(QNetworkReply *reply);

private:
    QNetworkReply *post(const QUrl &url, const QMap<QString, QString> &fields);
    QString authHeaderData() const;
    bool networkMessage(QNetworkReply *reply, QJsonDocument &document);
    // A well-formed answer of the wrong shape: one message naming the endpoint and `what` was
    // wrong, and the "Error" state.
    void refuse(QNetworkReply *reply, const QString &what);
    // A usable answer: the state says "Connected" again after a failure.
    void answered();
    static QString connectedText();
    void failure(const QString &text);
    void logMessage(const QString &text);
    void setState(const QString &text);

    // Makes a listed shoot the chosen one.
    void chooseShoot(const DbShoot &shoot);

    QString configuredAddress() const;
    void useAddress(const QString &base);

    void pushBusy();
    void popBusy();
    // The reply's error text: the reason the client abandoned it, or Qt's.
    static QString errorText(QNetworkReply *reply);
    // Reply bodies shown in messages are cut to a readable length.
    static QString bodyForMessage(const QByteArray &body);

    QNetworkAccessManager *m_manager = nullptr;
    QString m_address;
    QUrl m_shootsUrl;
    QUrl m_projectsUrl;
    QUrl m_projectsNewUrl;
    QUrl m_companiesUrl;

    QString m_pendingCompany;
    int m_pendingProjectId = -1;
    QString m_pendingShootName;
    int m_pendingShootId = -1;
    QString m_workingFileShoot;

    QList<DbShoot> m_shoots;
    QList<DbProject> m_projects;
    QStringList m_companies;

    S3Credentials *m_ownCredentials = nullptr;
    S3Credentials *m_credentials = nullptr;
    QSettings *m_settings = nullptr;

    QString m_state;
    bool m_connected = false;
    int m_requestTimeoutMs = 20000;
    int m_busyCount = 0;
};
