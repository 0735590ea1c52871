#include "secretstore.h"

#include "settingskeys.h"

#include <QSettings>

#include <qt6keychain/keychain.h>

SecretStore::SecretStore(QSettings *settings, const QString &service, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_service(service)
{
}

SecretStore::~SecretStore() = default;

template<typename OnFinished>
void SecretStore::startJob(QKeychain::Job *job, OnFinished onFinished)
{
    ++m_pendingJobs;
    // No parent: a job deleted before the keyring has answered is called back all the same
    // (the keyring library keeps a pointer to it), so it must outlive the store. It deletes
    // itself after finished(); with the store as the connection's context, a store deleted
    // first hears nothing.
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, onFinished);
    job->start();
}

QLatin1String SecretStore::keyName(Secret secret)
{
    switch (secret) {
    case CloudPassword:
        return SettingsKeys::Password.name;
    case ShotgunKey:
        return SettingsKeys::ShotgunKey.name;
    case FTrackApiKey:
        return SettingsKeys::FTrackApiKey.name;
    }
    Q_UNREACHABLE();
}

void SecretStore::load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    m_pendingReads = SecretCount;
    for (int index = 0; index < SecretCount; ++index) {
        const auto secret = Secret(index);
        const QString key = keyName(secret);
        // A plain value left in the file by an earlier version.
        const QString plain = m_settings->contains(key) ? m_settings->value(key).toString() : QString();
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        startJob(job, [this, secret, plain](QKeychain::Job *done) { onReadFinished(secret, plain, done); });
    }
}

void SecretStore::onReadFinished(Secret secret, const QString &plain, QKeychain::Job *job)
{
    --m_pendingReads;
    const QKeychain::Error error = job->error();
    if (!m_setHere[secret]) {
        if (!plain.isEmpty()) {
            // The file's value is the one the operator last saved: it wins over an older
            // keyring entry, and moves there.
            m_values[secret] = plain;
            if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
                write(secret, plain, true);
        } else if (error == QKeychain::NoError) {
            m_values[secret] = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        }
    }
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        fallBackToSession(job->errorString());
    if (m_pendingReads == 0)
        Q_EMIT loaded();
    jobDone();
}

void SecretStore::setValue(Secret secret, const QString &value)
{
    // Unchanged: nothing to do; in particular a field left as it was before the keyring has
    // answered must not hide the keyring's value.
    if (m_values[secret] == value)
        return;
    m_setHere[secret] = true;
    m_values[secret] = value;
    // Whatever happens to the keyring, the file never keeps a secret in clear from now on.
    removePlainValue(secret);
    Q_EMIT valueChanged(secret, value);
    if (!m_sessionOnly)
        write(secret, value, false);
}

void SecretStore::write(Secret secret, const QString &value, bool migrating)
{
    QKeychain::Job *job;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(m_service);
    } else {
        auto *writeJob = new QKeychain::WritePasswordJob(m_service);
        writeJob->setTextData(value);
        job = writeJob;
    }
    job->setKey(keyName(secret));
    ++m_pendingWrites;
    startJob(job, [this, secret, value, migrating](QKeychain::Job *done) {
        onWriteFinished(secret, value, migrating, done);
    });
}

void SecretStore::onWriteFinished(Secret secret, const QString &value, bool migrating, QKeychain::Job *job)
{
    const QKeychain::Error error = job->error();
    // Removing an entry that is not there is no failure.
    if (error == QKeychain::NoError || (value.isEmpty() && error == QKeychain::EntryNotFound)) {
        // The keyring holds the migrated value now; the file's copy goes, unless the operator
        // has set another value meanwhile (which removed it already).
        if (migrating && !m_setHere[secret])
            removePlainValue(secret);
    } else {
        fallBackToSession(job->errorString());
    }
    if (--m_pendingWrites == 0)
        Q_EMIT written();
    jobDone();
}

void SecretStore::removePlainValue(Secret secret)
{
    const QString key = keyName(secret);
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    // At once: the file should not hold the secret a moment longer than needed.
    m_settings->sync();
}

void SecretStore::fallBackToSession(const QString &reason)
{
    if (m_sessionOnly)
        return;
    m_sessionOnly = true;
    Q_EMIT message(tr("The desktop keyring is not available (%1): the cloud password and the ShotGrid "
                      "and ftrack keys are kept for this session only.")
                       .arg(reason));
}

void SecretStore::jobDone()
{
    if (--m_pendingJobs == 0)
        Q_EMIT idle();
}
