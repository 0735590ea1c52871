#pragma once

#include <QJsonObject>
#include <QString>

// Which cloud shoot a working file belongs to and how its storage paths are formed: the
// "VeskCapture" object of the working file. The main window fills it from the credentials
// record and the cloud client when saving, and hands it back to them after reading a file.
struct ShootIdentity
{
    QString company;
    int projectId = 0;
    // The cloud client's working-file shoot.
    QString shoot;
    QString project;
    bool appendCompany = false;
    bool appendProject = false;
    bool appendShoot = false;
    bool useUnderscores = false;
    // The storage base path.
    QString localRoot;

    QJsonObject toJson() const;
    // Missing or mistyped members read as empty text, 0 or false.
    static ShootIdentity fromJson(const QJsonObject &json);

    bool operator==(const ShootIdentity &other) const = default;
};

// Keys of the "VeskCapture" object: a stored format, never translated or renamed.
namespace ShootIdentityKeys {
inline constexpr QLatin1String Company("company");
inline constexpr QLatin1String ProjectId("projectId");
inline constexpr QLatin1String Shoot("shoot");
inline constexpr QLatin1String Project("project");
inline constexpr QLatin1String AppendCompany("appendCompany");
inline constexpr QLatin1String AppendProject("appendProject");
inline constexpr QLatin1String AppendShoot("appendShoot");
inline constexpr QLatin1String UseUnderscores("useUnderscores");
inline constexpr QLatin1String LocalRoot("localRoot");
} // namespace ShootIdentityKeys
