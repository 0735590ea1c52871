#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QSettings;

// The keyring as the secret store uses it: the desktop's (through QtKeychain) unless another is
// put in its place, as tests do to have a keyring that answers when they say.
class SecretKeyring
{
public:
    enum class Outcome { Done, NotFound, Failed };
    struct Answer
    {
        Outcome outcome = Outcome::Failed;
        QString text;   // what a read found
        QString error;  // why it failed
    };
    using Callback = std::function<void(const Answer &answer)>;

    virtual ~SecretKeyring() = default;
    // Each request is answered once through `done`, later, from the event loop (never inside the
    // call), and also when whoever asked is gone by then. Main thread only.
    virtual void read(const QString &service, const QString &key, Callback done) = 0;
    // An empty `text` removes the entry.
    virtual void write(const QString &service, const QString &key, const QString &text, Callback done) = 0;

    // The desktop's keyring.
    static std::shared_ptr<SecretKeyring> desktop();
};

// The secrets among the settings (the cloud password, the ShotGrid and ftrack keys and the remote
// control's access token), kept in the desktop keyring (Secret Service or KWallet, through
// QtKeychain) instead of the settings file.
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
    enum Secret { CloudPassword, ShotgunKey, FTrackApiKey, RemoteToken };
    Q_ENUM(Secret)
    static constexpr int SecretCount = 4;

    // `settings` is shared, not owned, and must outlive the store. `service` names the
    // program's entries in the keyring.
    explicit SecretStore(QSettings *settings, const QString &service = QStringLiteral("VeskCapture"),
                         QObject *parent = nullptr);
    ~SecretStore() override;

    // The keyring that stores made from now on use: the desktop's unless replaced (tests; an
    // empty pointer puts the desktop's back).
    static void setKeyring(std::shared_ptr<SecretKeyring> keyring);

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
    void onReadFinished(Secret secret, const QString &plain, const SecretKeyring::Answer &answer);
    void write(Secret secret, const QString &value, bool migrating);
    void onWriteFinished(Secret secret, const QString &value, bool migrating, const SecretKeyring::Answer &answer);
    void removePlainValue(Secret secret);
    void fallBackToSession(const QString &reason);
    // A keyring callback that runs `onAnswer` unless the store is gone by then.
    template<typename OnAnswer>
    SecretKeyring::Callback whileAlive(OnAnswer onAnswer);
    void jobDone();

    QSettings *m_settings;
    QString m_service;
    std::shared_ptr<SecretKeyring> m_keyring;
    std::array<QString, SecretCount> m_values;
    // Set by setValue(): a read answering later must not overwrite the operator's value.
    std::array<bool, SecretCount> m_setHere{};
    bool m_loadStarted = false;
    int m_pendingReads = 0;
    int m_pendingJobs = 0;
    int m_pendingWrites = 0;
    bool m_sessionOnly = false;
};
