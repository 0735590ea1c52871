/*
 * Converts a ShootIdentity to and from the JSON object kept in a working file, one member per
 * ShootIdentityKeys key. fromJson reads the same nine keys that toJson writes, so a round trip
 * returns an equal identity.
 */
#include "shootidentity.h"

QJsonObject ShootIdentity::toJson() const
{
    using namespace ShootIdentityKeys;
    QJsonObject json;
    json.insert(Company, company);
    json.insert(ProjectId, projectId);
    json.insert(Shoot, shoot);
    json.insert(Project, project);
    json.insert(AppendCompany, appendCompany);
    json.insert(AppendProject, appendProject);
    json.insert(AppendShoot, appendShoot);
    json.insert(UseUnderscores, useUnderscores);
    json.insert(LocalRoot, localRoot);
    return json;
}

ShootIdentity ShootIdentity::fromJson(const QJsonObject &json)
{
    using namespace ShootIdentityKeys;
    ShootIdentity identity;
    identity.company = json.value(Company).toString();
    // toInt gives 0 for a missing key or for a value that is not a whole number, like the other
    // defaults.
    identity.projectId = json.value(ProjectId).toInt();
    identity.shoot = json.value(Shoot).toString();
    identity.project = json.value(Project).toString();
    identity.appendCompany = json.value(AppendCompany).toBool();
    identity.appendProject = json.value(AppendProject).toBool();
    identity.appendShoot = json.value(AppendShoot).toBool();
    identity.useUnderscores = json.value(UseUnderscores).toBool();
    identity.localRoot = json.value(LocalRoot).toString();
    return identity;
}
