#include "secretstore.h"

#include "settingskeys.h"

#include <QPointer>
#include <QSettings>

#include <qt6keychain/keychain.h>

namespace {

// The desktop keyring through QtKeychain.
class DesktopKeyring : public SecretKeyring
{
public:
    void read(const QString &service, const QString &key, Callback done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        start(job, std::move(done));
    }

    void write(const QString &service, const QString &key, const QString &text, Callback done) override
    {
        QKeychain::Job *job;
        if (text.isEmpty()) {
            job = new QKeychain::DeletePasswordJob(service);
        } else {
            auto *writeJob = new QKeychain::WritePasswordJob(service);
            writeJob->setTextData(text);
            job = writeJob;
        }
        job->setKey(key);
        start(job, std::move(done));
    }

private:
    static void start(QKeychain::Job *job, Callback done)
    {
        // No parent: a job deleted before the keyring has answered is called back all the same
        // (the keyring library keeps a pointer to it), so it must outlive whoever asked. It
        // deletes itself after finished().
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            Answer answer;
            switch (finished->error()) {
            case QKeychain::NoError:
                answer.outcome = Outcome::Done;
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    answer.text = read->textData();
                break;
            case QKeychain::EntryNotFound:
                answer.outcome = Outcome::NotFound;
                break;
            default:
                answer.outcome = Outcome::Failed;
                answer.error = finished->errorString();
                break;
            }
            done(answer);
        });
        job->start();
    }
};

std::shared_ptr<SecretKeyring> &keyringInUse()
{
    static std::shared_ptr<SecretKeyring> keyring;
    return keyring;
}

} // namespace

std::shared_ptr<SecretKeyring> SecretKeyring::desktop()
{
    static const std::shared_ptr<SecretKeyring> keyring = std::make_shared<DesktopKeyring>();
    return keyring;
}

SecretStore::SecretStore(QSettings *settings, const QString &service, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_service(service)
    , m_keyring(keyringInUse() ? keyringInUse() : SecretKeyring::desktop())
{
}

SecretStore::~SecretStore() = default;

void SecretStore::setKeyring(std::shared_ptr<SecretKeyring> keyring)
{
    keyringInUse() = std::move(keyring);
}

template<typename OnAnswer>
SecretKeyring::Callback SecretStore::whileAlive(OnAnswer onAnswer)
{
    ++m_pendingJobs;
    // A store deleted before the keyring has answered hears nothing.
    return [store = QPointer<SecretStore>(this), onAnswer](const SecretKeyring::Answer &answer) {
        if (store)
            onAnswer(answer);
    };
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
    case RemoteToken:
        return SettingsKeys::RemoteToken.name;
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
        m_keyring->read(m_service, key, whileAlive([this, secret, plain](const SecretKeyring::Answer &answer) {
            onReadFinished(secret, plain, answer);
        }));
    }
}

void SecretStore::onReadFinished(Secret secret, const QString &plain, const SecretKeyring::Answer &answer)
{
    using Outcome = SecretKeyring::Outcome;
    --m_pendingReads;
    if (!m_setHere[secret]) {
        if (!plain.isEmpty()) {
            // The file's value is the one the operator last saved: it wins over an older
            // keyring entry, and moves there.
            m_values[secret] = plain;
            if (answer.outcome != Outcome::Failed)
                write(secret, plain, true);
        } else if (answer.outcome == Outcome::Done) {
            m_values[secret] = answer.text;
        }
    }
    if (answer.outcome == Outcome::Failed)
        fallBackToSession(answer.error);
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
    ++m_pendingWrites;
    m_keyring->write(m_service, keyName(secret), value,
                     whileAlive([this, secret, value, migrating](const SecretKeyring::Answer &answer) {
                         onWriteFinished(secret, value, migrating, answer);
                     }));
}

void SecretStore::onWriteFinished(Secret secret, const QString &value, bool migrating,
                                  const SecretKeyring::Answer &answer)
{
    using Outcome = SecretKeyring::Outcome;
    // Removing an entry that is not there is no failure.
    if (answer.outcome == Outcome::Done || (value.isEmpty() && answer.outcome == Outcome::NotFound)) {
        // The keyring holds the migrated value now; the file's copy goes, unless the operator
        // has set another value meanwhile (which removed it already).
        if (migrating && !m_setHere[secret])
            removePlainValue(secret);
    } else {
        fallBackToSession(answer.error);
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
