/*
 * Table-driven tests of two start-up decisions: which translation Startup::chooseTranslation loads
 * for a list of preferred languages, and whether Startup::crashReportingConsent asks its question
 * and what it stores. Each row builds its own temporary directory or settings file, calls the
 * function, and checks both the result and its side effects; the consent test calls it a second
 * time to check that the answer persists.
 */
#include "startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

class StartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translationChoice_data();
    void translationChoice();
    void crashReportingConsent_data();
    void crashReportingConsent();

private:
    static bool copyTranslation(const QString &applicationDirectory, const QString &tag);
};

bool StartupTest::copyTranslation(const QString &applicationDirectory, const QString &tag)
{
    QDir().mkpath(applicationDirectory + QStringLiteral("/translations"));
    // Every present tag gets a copy of the same fixture, so whichever tag wins, the loaded
    // translator returns the fixture's German strings.
    return QFile::copy(QStringLiteral(TRANSLATION_FIXTURE),
                       Startup::translationFile(applicationDirectory, tag));
}

void StartupTest::translationChoice_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("present");     // translation files that load
    QTest::addColumn<QStringList>("unloadable");  // translation files that exist but are broken
    QTest::addColumn<QString>("chosen");

    // The walk goes through the languages in order. A missing or unloadable file moves on to the
    // next tag, and an English tag with no file of its own stops the walk with no translation, as
    // in the fr-FR, en-US, de-DE row.
    QTest::newRow("en-US first stops the walk")
        << QStringList{"en-US", "de-DE"} << QStringList{"de-DE"} << QStringList{} << QString();
    QTest::newRow("plain en stops the walk")
        << QStringList{"en", "de-DE"} << QStringList{"de-DE"} << QStringList{} << QString();
    QTest::newRow("en-GB missing, German present")
        << QStringList{"en-GB", "de-DE"} << QStringList{"de-DE"} << QStringList{} << QStringLiteral("de-DE");
    QTest::newRow("en-GB present wins over German")
        << QStringList{"en-GB", "de-DE"} << QStringList{"en-GB", "de-DE"} << QStringList{} << QStringLiteral("en-GB");
    QTest::newRow("unloadable file moves on")
        << QStringList{"en-GB", "de-DE"} << QStringList{"de-DE"} << QStringList{"en-GB"} << QStringLiteral("de-DE");
    QTest::newRow("English after a missing file stops")
        << QStringList{"fr-FR", "en-US", "de-DE"} << QStringList{"de-DE"} << QStringList{} << QString();
    QTest::newRow("nothing matches")
        << QStringList{"fr-FR", "it-IT"} << QStringList{"de-DE"} << QStringList{} << QString();
}

void StartupTest::translationChoice()
{
    QFETCH(QStringList, languages);
    QFETCH(QStringList, present);
    QFETCH(QStringList, unloadable);
    QFETCH(QString, chosen);

    QTemporaryDir applicationDirectory;
    for (const QString &tag : present)
        QVERIFY(copyTranslation(applicationDirectory.path(), tag));
    for (const QString &tag : unloadable) {
        QDir().mkpath(applicationDirectory.path() + QStringLiteral("/translations"));
        // These files exist at the expected path but hold plain text, so loading them fails.
        QFile broken(Startup::translationFile(applicationDirectory.path(), tag));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is not a translation file");
    }

    QTranslator translator;
    QCOMPARE(Startup::chooseTranslation(languages, applicationDirectory.path(), translator), chosen);
    // The translator holds content exactly when a tag was chosen.
    QCOMPARE(translator.isEmpty(), chosen.isEmpty());
    if (!chosen.isEmpty()) {
        QCOMPARE(translator.translate("CrashReporter", "Could not initialize crash reporting"),
                 QStringLiteral("Absturzberichte konnten nicht gestartet werden"));
    }
}

void StartupTest::crashReportingConsent_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("expectQuestion");
    QTest::addColumn<bool>("expectEnabled");

    // An invalid stored value means the key is absent; only then is the question asked, and its
    // answer becomes the result.
    QTest::newRow("first start, answered No") << QVariant() << false << true << false;
    QTest::newRow("first start, answered Yes") << QVariant() << true << true << true;
    QTest::newRow("stored true") << QVariant(true) << false << false << true;
    QTest::newRow("stored false") << QVariant(false) << true << false << false;
    // A stored text "true" reads as enabled, since QVariant converts it with toBool.
    QTest::newRow("stored as text") << QVariant(QStringLiteral("true")) << false << false << true;
}

void StartupTest::crashReportingConsent()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, answer);
    QFETCH(bool, expectQuestion);
    QFETCH(bool, expectEnabled);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        // Each QSettings lives in its own scope, so its writes reach the file before the next
        // object reads the same path.
        QSettings settings(path, QSettings::IniFormat);
        if (stored.isValid())
            settings.setValue(QStringLiteral("crashreporting"), stored);
    }

    // Counts calls to the ask callback, which always returns the row's answer.
    int asked = 0;
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    {
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(Startup::crashReportingConsent(settings, ask), expectEnabled);
    }
    // The question is asked at most once, and only for rows with nothing stored.
    QCOMPARE(asked, expectQuestion ? 1 : 0);

    // The next start asks nothing and gives the same answer.
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(Startup::crashReportingConsent(settings, ask), expectEnabled);
    QCOMPARE(asked, expectQuestion ? 1 : 0);
    // The stored value now reads as the result, so a first-start answer was written back.
    QCOMPARE(settings.value(QStringLiteral("crashreporting")).toBool(), expectEnabled);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
