#pragma once

#include <QObject>
#include <QString>

// What the program knows about where a shoot belongs and where its files go: the cloud
// service's login, the chosen company, project and shoot day, and the rules that turn that
// choice into a folder below a local root directory.
//
// One record per program, created by the main window and lent to the cloud client, which keeps
// the current choice in it. Plain data with accessors: no signals, main thread only.
class S3Credentials : public QObject
{
    Q_OBJECT

public:
    explicit S3Credentials(QObject *parent = nullptr);

    // Stores the login and marks it as set. The password is held in memory only.
    void set(const QString &email, const QString &password);
    bool isLoginSet() const { return m_loginSet; }
    QString email() const { return m_email; }
    QString password() const { return m_password; }

    QString company() const { return m_company; }
    void setCompany(const QString &company) { m_company = company; }

    QString project() const { return m_project; }
    void setProject(const QString &project) { m_project = project; }
    // -1 for none.
    int projectId() const { return m_projectId; }
    void setProjectId(int id) { m_projectId = id; }
    // Project id -1, project name empty.
    void clearProject();

    QString shoot() const { return m_shoot; }
    void setShoot(const QString &shoot) { m_shoot = shoot; }
    // -1 for none.
    int shootId() const { return m_shootId; }
    void setShootId(int id) { m_shootId = id; }
    // Shoot id -1, shoot name empty.
    void clearShoot();

    // Which names are levels of the shoot path, and whether spaces in them become underscores.
    bool appendCompany() const { return m_appendCompany; }
    void setAppendCompany(bool on) { m_appendCompany = on; }
    bool appendProject() const { return m_appendProject; }
    void setAppendProject(bool on) { m_appendProject = on; }
    bool appendShoot() const { return m_appendShoot; }
    void setAppendShoot(bool on) { m_appendShoot = on; }
    bool convertSpaces() const { return m_convertSpaces; }
    void setConvertSpaces(bool on) { m_convertSpaces = on; }

    // The local root of all shoots. A non-empty path is stored ending with "/" (or with the
    // "\\" it already ends with).
    QString basePath() const { return m_basePath; }
    void setBasePath(const QString &path);

    // The shoot folder: the base path followed by the company, project and (when withShoot)
    // shoot levels that the append flags ask for, each ending with "/". Without a login the base
    // path alone. Empty when a level that is asked for has no name: the choice is incomplete.
    QString getPath(bool withShoot) const;

    // A name as it becomes one level of the shoot path (spaces to underscores when asked).
    QString levelName(const QString &name) const;

    // Whether `name` may be made into a folder directly inside another: not empty, not "." or
    // "..", and no "/", "\\" or control character, so it can never reach outside its parent.
    static bool isSafeFolderName(const QString &name);

private:
    QString m_email;
    QString m_password;
    QString m_company;
    QString m_shoot;
    int m_shootId = -1;
    QString m_project;
    int m_projectId = -1;
    bool m_appendCompany = true;
    bool m_appendProject = true;
    bool m_appendShoot = true;
    bool m_convertSpaces = true;
    QString m_basePath;
    bool m_loginSet = false;
};
