// The password and the publishing keys in the desktop keyring, never in the settings file.
//
// One program, three situations, chosen by VESK_KEYRING (set by with-keyring.sh):
// - unset: no session bus at all (a headless machine): values live for the session only;
// - "unlocked": a real Secret Service (gnome-keyring) in a private D-Bus session;
// - "locked": a Secret Service that answers reads but cannot store (no keyring it may unlock);
// - "unavailable: ...": the provider cannot run here; the test skips and says why.
// Every case greps the settings file itself for the secret texts.
#include "secretstore.h"
#include "settingskeys.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kKeyringTimeoutMs = 15000;

// The settings store of the program, in the test's private configuration directory.
std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("VeskDev"), QStringLiteral("VeskCapture"));
}

QByteArray settingsFileBytes()
{
    const auto settings = openSettings();
    settings->sync();
    QFile file(settings->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void clearSettings()
{
    const auto settings = openSettings();
    settings->clear();
    settings->sync();
}

// Loads `store` and waits until every keyring job has answered.
bool loadAndSettle(SecretStore &store)
{
    store.load();
    return QTest::qWaitFor([&] { return store.isLoaded() && !store.isBusy(); }, kKeyringTimeoutMs);
}

bool settle(SecretStore &store)
{
    return QTest::qWaitFor([&] { return !store.isBusy(); }, kKeyringTimeoutMs);
}

// What a store made afresh (as at the next start) reads.
QStringList readBack()
{
    const auto settings = openSettings();
    SecretStore store(settings.get());
    if (!loadAndSettle(store))
        return {QStringLiteral("<no answer>")};
    return {store.value(SecretStore::CloudPassword), store.value(SecretStore::ShotgunKey),
            store.value(SecretStore::FTrackApiKey)};
}

// Deletes a store while its reads and a write of `value` as the ShotgunKey are still with the
// keyring, then turns the event loop until a new store has read everything back (the older
// answers come in meanwhile and must find nothing deleted). What the new store read.
QStringList deleteWhileBusyThenReadBack(const QString &value)
{
    {
        const auto settings = openSettings();
        auto *store = new SecretStore(settings.get());
        store->load();
        store->setValue(SecretStore::ShotgunKey, value);
        if (!store->isBusy() || !store->isWriting())
            return {QStringLiteral("<store was not busy>")};
        delete store;
    }
    QStringList values = readBack();
    // And a little longer, for answers slower than the new store's.
    QTest::qWait(200);
    return values;
}

} // namespace

// A real Secret Service in a private session.
class TestSecretStoreKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearSettings(); }
    void keyNamesAreTheSettingsKeys();
    void plainValuesMoveIntoTheKeyring();
    void valuesAreWrittenToTheKeyringOnly();
    void valueSetBeforeTheKeyringAnswersWins();
    void storeDeletedWhileTheKeyringIsBusy();
};

void TestSecretStoreKeyring::keyNamesAreTheSettingsKeys()
{
    QCOMPARE(SecretStore::keyName(SecretStore::CloudPassword), QLatin1String("Password"));
    QCOMPARE(SecretStore::keyName(SecretStore::ShotgunKey), QLatin1String("ShotgunKey"));
    QCOMPARE(SecretStore::keyName(SecretStore::FTrackApiKey), QLatin1String("FTrackApiKey"));
}

// A settings file of an earlier version holds the three in clear: after one start they are in
// the keyring, gone from the file, and the next start reads them from the keyring.
void TestSecretStoreKeyring::plainValuesMoveIntoTheKeyring()
{
    {
        const auto settings = openSettings();
        settings->setValue(SettingsKeys::Password.name, QStringLiteral("plain-password-1"));
        settings->setValue(SettingsKeys::ShotgunKey.name, QStringLiteral("plain-shotgun-2"));
        settings->setValue(SettingsKeys::FTrackApiKey.name, QStringLiteral("plain-ftrack-3"));
        settings->setValue(SettingsKeys::Email.name, QStringLiteral("op@example.com"));
    }
    const auto settings = openSettings();
    SecretStore store(settings.get());
    QSignalSpy messages(&store, &SecretStore::message);
    QSignalSpy loaded(&store, &SecretStore::loaded);
    QVERIFY(loadAndSettle(store));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(messages.count(), 0);
    QVERIFY(!store.isSessionOnly());
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("plain-password-1"));
    QCOMPARE(store.value(SecretStore::ShotgunKey), QStringLiteral("plain-shotgun-2"));
    QCOMPARE(store.value(SecretStore::FTrackApiKey), QStringLiteral("plain-ftrack-3"));

    const QByteArray file = settingsFileBytes();
    QVERIFY2(!file.contains("plain-password-1"), file.constData());
    QVERIFY2(!file.contains("plain-shotgun-2"), file.constData());
    QVERIFY2(!file.contains("plain-ftrack-3"), file.constData());
    QVERIFY2(file.contains("op@example.com"), file.constData()); // only the secrets leave

    QCOMPARE(readBack(), (QStringList{"plain-password-1", "plain-shotgun-2", "plain-ftrack-3"}));
}

// Each secret under its own entry (distinct values catch a mix-up), never in the file; an
// empty value removes the entry.
void TestSecretStoreKeyring::valuesAreWrittenToTheKeyringOnly()
{
    const auto settings = openSettings();
    SecretStore store(settings.get());
    QVERIFY(loadAndSettle(store));
    QSignalSpy changed(&store, &SecretStore::valueChanged);
    store.setValue(SecretStore::CloudPassword, QStringLiteral("typed-password-A"));
    store.setValue(SecretStore::ShotgunKey, QStringLiteral("typed-shotgun-B"));
    store.setValue(SecretStore::FTrackApiKey, QStringLiteral("typed-ftrack-C"));
    store.setValue(SecretStore::FTrackApiKey, QStringLiteral("typed-ftrack-C")); // unchanged
    QCOMPARE(changed.count(), 3);
    QVERIFY(settle(store));

    const QByteArray file = settingsFileBytes();
    QVERIFY2(!file.contains("typed-"), file.constData());
    QCOMPARE(readBack(), (QStringList{"typed-password-A", "typed-shotgun-B", "typed-ftrack-C"}));

    store.setValue(SecretStore::ShotgunKey, QString());
    QVERIFY(settle(store));
    QVERIFY(!store.isSessionOnly());
    QCOMPARE(readBack(), (QStringList{"typed-password-A", "", "typed-ftrack-C"}));
}

// The operator's value, set while the keyring is still being read, is not replaced by the
// older value the read brings.
void TestSecretStoreKeyring::valueSetBeforeTheKeyringAnswersWins()
{
    {
        const auto settings = openSettings();
        SecretStore store(settings.get());
        QVERIFY(loadAndSettle(store));
        store.setValue(SecretStore::CloudPassword, QStringLiteral("older-password"));
        QVERIFY(settle(store));
    }
    const auto settings = openSettings();
    SecretStore store(settings.get());
    store.load();
    QVERIFY(!store.isLoaded());
    store.setValue(SecretStore::CloudPassword, QStringLiteral("newer-password"));
    QVERIFY(loadAndSettle(store));
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("newer-password"));
    QCOMPARE(readBack().value(0), QStringLiteral("newer-password"));
}

// The store may go at any time (the window closing): the keyring's answers to its jobs arrive
// later and find nothing deleted; the write it had started still lands.
void TestSecretStoreKeyring::storeDeletedWhileTheKeyringIsBusy()
{
    const QString value = QStringLiteral("written-by-a-deleted-store");
    QStringList values = deleteWhileBusyThenReadBack(value);
    // The write may land after the new store's read.
    QTRY_VERIFY_WITH_TIMEOUT((values = readBack()).value(1) == value, kKeyringTimeoutMs);
    QVERIFY2(!settingsFileBytes().contains(value.toUtf8()), settingsFileBytes().constData());
}

// A Secret Service that finds nothing and cannot store anything.
class TestSecretStoreLockedKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearSettings(); }
    void plainValueStaysUntilReplaced();
    void storeDeletedWhileTheKeyringIsBusy();
};

// The keyring cannot take the old plain password: it stays in the file (nothing the operator
// relied on is lost), the console hears once that secrets are kept for the session only, and a
// new password typed then is kept in memory and removes the old one from the file.
void TestSecretStoreLockedKeyring::plainValueStaysUntilReplaced()
{
    openSettings()->setValue(SettingsKeys::Password.name, QStringLiteral("plain-locked-password"));
    const auto settings = openSettings();
    SecretStore store(settings.get());
    QSignalSpy messages(&store, &SecretStore::message);
    QVERIFY(loadAndSettle(store));
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("plain-locked-password"));
    QVERIFY(store.isSessionOnly());
    QCOMPARE(messages.count(), 1);
    QVERIFY(settingsFileBytes().contains("plain-locked-password"));

    store.setValue(SecretStore::CloudPassword, QStringLiteral("typed-locked-password"));
    store.setValue(SecretStore::FTrackApiKey, QStringLiteral("typed-locked-key"));
    QVERIFY(settle(store));
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("typed-locked-password"));
    const QByteArray file = settingsFileBytes();
    QVERIFY2(!file.contains("locked-password"), file.constData());
    QVERIFY2(!file.contains("typed-locked-key"), file.constData());
    QCOMPARE(messages.count(), 1);
}

// Deleted while its jobs wait for a keyring that will refuse them: the refusals find nothing
// deleted, and nothing was stored anywhere.
void TestSecretStoreLockedKeyring::storeDeletedWhileTheKeyringIsBusy()
{
    const QString value = QStringLiteral("locked-deleted-store-key");
    QCOMPARE(deleteWhileBusyThenReadBack(value), (QStringList{"", "", ""}));
    QVERIFY(!settingsFileBytes().contains(value.toUtf8()));
}

// No session bus, hence no keyring.
class TestSecretStoreWithoutKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearSettings(); }
    void valuesLiveForTheSessionOnly();
    void storeDeletedWhileTheKeyringIsBusy();
};

void TestSecretStoreWithoutKeyring::valuesLiveForTheSessionOnly()
{
    {
        const auto settings = openSettings();
        settings->setValue(SettingsKeys::Password.name, QStringLiteral("plain-nobus-password"));
        settings->setValue(SettingsKeys::ShotgunKey.name, QStringLiteral("plain-nobus-shotgun"));
    }
    const auto settings = openSettings();
    SecretStore store(settings.get());
    QSignalSpy messages(&store, &SecretStore::message);
    QVERIFY(loadAndSettle(store));
    QVERIFY(store.isSessionOnly());
    // Three failed reads, one line.
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().contains(QLatin1String("kept for this session only")));
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("plain-nobus-password"));
    QCOMPARE(store.value(SecretStore::ShotgunKey), QStringLiteral("plain-nobus-shotgun"));
    QCOMPARE(store.value(SecretStore::FTrackApiKey), QString());

    // Setting the same value (a field left as it was) changes nothing, the file included.
    store.setValue(SecretStore::ShotgunKey, QStringLiteral("plain-nobus-shotgun"));
    QVERIFY(settingsFileBytes().contains("plain-nobus-shotgun"));

    store.setValue(SecretStore::CloudPassword, QStringLiteral("typed-nobus-password"));
    store.setValue(SecretStore::FTrackApiKey, QStringLiteral("typed-nobus-ftrack"));
    QVERIFY(settle(store));
    QCOMPARE(store.value(SecretStore::CloudPassword), QStringLiteral("typed-nobus-password"));
    QCOMPARE(store.value(SecretStore::FTrackApiKey), QStringLiteral("typed-nobus-ftrack"));
    const QByteArray file = settingsFileBytes();
    QVERIFY2(!file.contains("nobus-password"), file.constData());
    QVERIFY2(!file.contains("typed-nobus-ftrack"), file.constData());
    QVERIFY2(file.contains("plain-nobus-shotgun"), file.constData()); // untouched
    QCOMPARE(messages.count(), 1);
}

// Without a bus the jobs fail, but not at once: the failures find nothing deleted.
void TestSecretStoreWithoutKeyring::storeDeletedWhileTheKeyringIsBusy()
{
    const QString value = QStringLiteral("nobus-deleted-store-key");
    QCOMPARE(deleteWhileBusyThenReadBack(value), (QStringList{"", "", ""}));
    QVERIFY(!settingsFileBytes().contains(value.toUtf8()));
}

// The provider cannot run here: say so as a skip.
class TestSecretStoreUnavailable : public QObject
{
    Q_OBJECT

public:
    explicit TestSecretStoreUnavailable(QString reason)
        : m_reason(std::move(reason))
    {
    }

private Q_SLOTS:
    void keyringProvider() { QSKIP(qPrintable(m_reason)); }

private:
    QString m_reason;
};

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv("VESK_KEYRING");
    if (mode.isEmpty()) {
        // Never reach a session bus, and with it the keyring of whoever runs the test.
        QTemporaryDir nowhere;
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.filePath(QStringLiteral("no-bus")).toUtf8());
        qunsetenv("DISPLAY");
        QCoreApplication app(argc, argv);
        TestSecretStoreWithoutKeyring test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    if (mode == "unlocked") {
        TestSecretStoreKeyring test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "locked") {
        TestSecretStoreLockedKeyring test;
        return QTest::qExec(&test, argc, argv);
    }
    TestSecretStoreUnavailable test(QString::fromLocal8Bit(mode));
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretstore.moc"
