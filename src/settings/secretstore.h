#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>

#include <array>

class QSettings;
namespace QKeychain {
class Job;
}

// The secrets among the settings (the cloud password and the ShotGrid and ftrack keys), kept in
// the desktop keyring (Secret Service or KWallet, through QtKeychain) instead of the settings
// file.
//
// load() reads all of them asynchronously; loaded() says when every read has answered, and
// value() is empty until then. setValue() keeps the value at once and writes it to the keyring
// in the background. A plain value found in the settings file under the secret's key (written
// by an earlier version) is used, written to the keyring and removed from the file once the
// keyring holds it.
//
// Where no keyring answers (no session bus, no Secret Service, a locked keyring that cannot
// ask), the values are kept for this session only and nothing is written anywhere; message()
// says so once. A plain value already in the file is then left there, unused for writing, so
// that nothing the operator relied on is lost; a new value replaces it in memory and removes it
// from the file.
//
// The store may be deleted at any time, keyring jobs still running or not: the jobs are not its
// children and live on until the keyring has answered (the keyring library calls them back
// then, whatever became of their owner); what they bring after the store is gone is dropped. A
// write or removal still running then still reaches the keyring, as long as the event loop
// turns (see isWriting()).
//
// Main thread only.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    // The keyring entries are named as the settings keys they replace.
    enum Secret { CloudPassword, ShotgunKey, FTrackApiKey };
    Q_ENUM(Secret)
    static constexpr int SecretCount = 3;

    // `settings` is shared, not owned, and must outlive the store. `service` names the
    // program's entries in the keyring.
    explicit SecretStore(QSettings *settings, const QString &service = QStringLiteral("VeskCapture"),
                         QObject *parent = nullptr);
    ~SecretStore() override;

    // Starts reading every secret (once; later calls do nothing).
    void load();
    // Every read has answered (found, missing or failed).
    bool isLoaded() const { return m_pendingReads == 0 && m_loadStarted; }
    // No keyring could be used: values live for this session only.
    bool isSessionOnly() const { return m_sessionOnly; }
    // A keyring job is still running (a read, a write or a removal).
    bool isBusy() const { return m_pendingJobs > 0; }
    // A write or removal is still running: the keyring does not hold every value yet.
    bool isWriting() const { return m_pendingWrites > 0; }

    QString value(Secret secret) const { return m_values.at(secret); }
    // When `value` differs from value(): keeps it, stores it in the keyring (an empty value
    // removes the entry), removes a plain value of the same secret from the settings file and
    // emits valueChanged(). A value set before the keyring has answered wins over the answer.
    void setValue(Secret secret, const QString &value);

    // The settings key, and keyring entry, of a secret.
    static QLatin1String keyName(Secret secret);

Q_SIGNALS:
    // Every read has answered; value() holds what was found.
    void loaded();
    void valueChanged(SecretStore::Secret secret, const QString &value);
    // A line for the script console (without line break); sent at most once, when the keyring
    // turns out not to be usable.
    void message(const QString &line);
    // No keyring job is running any more.
    void idle();
    // No write or removal is running any more.
    void written();

private:
    void onReadFinished(Secret secret, const QString &plain, QKeychain::Job *job);
    void write(Secret secret, const QString &value, bool migrating);
    void onWriteFinished(Secret secret, const QString &value, bool migrating, QKeychain::Job *job);
    void removePlainValue(Secret secret);
    void fallBackToSession(const QString &reason);
    // Runs `job`, which calls `onFinished` with itself when the keyring answers, unless the store
    // is gone by then.
    template<typename OnFinished>
    void startJob(QKeychain::Job *job, OnFinished onFinished);
    void jobDone();

    QSettings *m_settings;
    QString m_service;
    std::array<QString, SecretCount> m_values;
    // Set by setValue(): a read answering later must not overwrite the operator's value.
    std::array<bool, SecretCount> m_setHere{};
    bool m_loadStarted = false;
    int m_pendingReads = 0;
    int m_pendingJobs = 0;
    int m_pendingWrites = 0;
    bool m_sessionOnly = false;
};
