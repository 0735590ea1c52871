/*
 * Stores the login, the choice and the path rules in plain fields, and builds the shoot folder
 * from them on request. getPath joins the base path with each level that an append flag asks for,
 * naming each level through levelName. It returns an empty path when a wanted level has no name,
 * so callers can tell an incomplete choice from a real folder.
 */
#include "s3credentials.h"

S3Credentials::S3Credentials(QObject *parent)
    : QObject(parent)
{
}

void S3Credentials::set(const QString &email, const QString &password)
{
    m_loginSet = true;
    m_email = email;
    m_password = password;
}

void S3Credentials::clearProject()
{
    m_projectId = -1;
    m_project.clear();
}

void S3Credentials::clearShoot()
{
    m_shootId = -1;
    m_shoot.clear();
}

void S3Credentials::setBasePath(const QString &path)
{
    m_basePath = path;
    // Example: "/data" becomes "/data/", while "C:\\shoots\\" stays as it is; an empty path stays
    // empty rather than becoming "/".
    if (!m_basePath.isEmpty() && !m_basePath.endsWith(QLatin1Char('/'))
        && !m_basePath.endsWith(QLatin1Char('\\')))
        m_basePath += QLatin1Char('/');
}

QString S3Credentials::levelName(const QString &name) const
{
    if (!m_convertSpaces)
        return name;
    QString level = name;
    level.replace(QLatin1Char(' '), QLatin1Char('_'));
    return level;
}

QString S3Credentials::getPath(bool withShoot) const
{
    if (!m_loginSet)
        return m_basePath;

    QString path = m_basePath;
    // Returns false only for a wanted level with an empty name; a level that is not wanted is
    // skipped and counts as fine.
    const auto appendLevel = [&](bool wanted, const QString &name) {
        if (!wanted)
            return true;
        if (name.isEmpty())
            return false;
        path += levelName(name) + QLatin1Char('/');
        return true;
    };
    // Example: base "/data/", company "Acme Co", project "Spot", shoot "Day 1", with every flag on
    // and spaces converted, gives "/data/Acme_Co/Spot/Day_1/".
    if (!appendLevel(m_appendCompany, m_company) || !appendLevel(m_appendProject, m_project))
        return {};
    if (!withShoot)
        return path;
    if (!appendLevel(m_appendShoot, m_shoot))
        return {};
    return path;
}

bool S3Credentials::isSafeFolderName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}
