/*
 * Unit tests of S3Credentials on its own, run without an application object. They check how
 * getPath builds a folder path from the base path and the company, project and shoot names under
 * four flags and the login state. They also check how setBasePath adds a trailing separator, which
 * names isSafeFolderName accepts, and that clearing the shoot leaves the project in place. Each
 * check builds its own record, so no state is shared between them.
 */
#include "s3credentials.h"

#include <QTest>

class S3CredentialsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getPath_data();
    void getPath();
    void setBasePath_data();
    void setBasePath();
    void safeFolderNames_data();
    void safeFolderNames();
    void clearingLeavesTheOtherLevel();
};

void S3CredentialsTest::getPath_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("flags");  // letters of the flags set: c(ompany) p(roject) s(hoot) u(nderscores)
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("shoot");
    QTest::addColumn<QString>("withShoot");
    QTest::addColumn<QString>("withoutShoot");

    // Without a login, getPath returns only the base path, whatever levels are chosen or flagged.
    QTest::newRow("no login: base path only") << false << "cpsu" << "/data/" << "" << "" << "" << "/data/" << "/data/";
    QTest::newRow("no login ignores a full choice") << false << "cpsu" << "/data/" << "Co" << "P" << "S" << "/data/" << "/data/";
    QTest::newRow("all levels, spaces converted") << true << "cpsu" << "/data/" << "My Co" << "P1" << "Day 1"
                                                  << "/data/My_Co/P1/Day_1/" << "/data/My_Co/P1/";
    QTest::newRow("spaces kept") << true << "cps" << "/data/" << "My Co" << "P1" << "Day 1"
                                 << "/data/My Co/P1/Day 1/" << "/data/My Co/P1/";
    QTest::newRow("project off and empty") << true << "csu" << "/data/" << "Co" << "" << "Day 1"
                                           << "/data/Co/Day_1/" << "/data/Co/";
    QTest::newRow("company off and empty") << true << "psu" << "/data/" << "" << "P" << "S" << "/data/P/S/" << "/data/P/";
    // A flagged level with an empty name makes the whole result empty instead of skipping the
    // level.
    QTest::newRow("missing company") << true << "cpsu" << "/data/" << "" << "P" << "S" << "" << "";
    QTest::newRow("missing project") << true << "cpsu" << "/data/" << "Co" << "" << "S" << "" << "";
    // An empty shoot only empties the path that includes the shoot.
    QTest::newRow("missing shoot only matters with the shoot") << true << "cpsu" << "/data/" << "Co" << "P" << ""
                                                               << "" << "/data/Co/P/";
    QTest::newRow("shoot level off") << true << "cpu" << "/data/" << "Co" << "P" << "" << "/data/Co/P/" << "/data/Co/P/";
    QTest::newRow("no levels at all") << true << "" << "/data/" << "" << "" << "" << "/data/" << "/data/";
    // Levels are joined with '/' even after a base path that ends in a backslash.
    QTest::newRow("slash after a backslash base") << true << "cp" << "D:\\shoots\\" << "Co" << "P"
                                                  << "" << "D:\\shoots\\Co/P/" << "D:\\shoots\\Co/P/";
    // An empty base gives a relative path that starts at the company.
    QTest::newRow("empty base") << true << "cpsu" << "" << "Co" << "P" << "S" << "Co/P/S/" << "Co/P/";
}

void S3CredentialsTest::getPath()
{
    QFETCH(bool, login);
    QFETCH(QString, flags);
    QFETCH(QString, base);
    QFETCH(QString, company);
    QFETCH(QString, project);
    QFETCH(QString, shoot);
    QFETCH(QString, withShoot);
    QFETCH(QString, withoutShoot);

    S3Credentials credentials;
    // set with a user and password is what counts as a login when the path is built.
    if (login)
        credentials.set(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    // Each flag letter present in the row turns its setting on; missing letters turn it off.
    credentials.setAppendCompany(flags.contains(QLatin1Char('c')));
    credentials.setAppendProject(flags.contains(QLatin1Char('p')));
    credentials.setAppendShoot(flags.contains(QLatin1Char('s')));
    credentials.setConvertSpaces(flags.contains(QLatin1Char('u')));
    credentials.setBasePath(base);
    credentials.setCompany(company);
    credentials.setProject(project);
    credentials.setShoot(shoot);

    // true asks for the shoot level as well, which appears only when its flag is set.
    QCOMPARE(credentials.getPath(true), withShoot);
    QCOMPARE(credentials.getPath(false), withoutShoot);
}

void S3CredentialsTest::setBasePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored");

    QTest::newRow("slash appended") << "/data" << "/data/";
    QTest::newRow("slash kept") << "/data/" << "/data/";
    // A trailing backslash already counts as a separator, so no slash is added.
    QTest::newRow("backslash kept") << "D:\\shoots\\" << "D:\\shoots\\";
    // An empty base is not turned into "/".
    QTest::newRow("empty stays empty") << "" << "";
}

void S3CredentialsTest::setBasePath()
{
    QFETCH(QString, path);
    QFETCH(QString, stored);
    S3Credentials credentials;
    credentials.setBasePath(path);
    QCOMPARE(credentials.basePath(), stored);
}

void S3CredentialsTest::safeFolderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("plain") << "Day_1" << true;
    QTest::newRow("spaces and dots inside") << "Day 1.v2" << true;
    // Dots alone are refused only as "." and ".."; "..." is accepted.
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("unicode") << QStringLiteral("Tag-\u00e9\u00e8") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("absolute") << "/etc" << false;
    QTest::newRow("climbing") << "../x" << false;
    QTest::newRow("separator inside") << "a/b" << false;
    // A backslash is refused as a separator too.
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("line break") << "a\nb" << false;
    // Control characters, such as NUL, the line break above and DEL, are refused.
    QTest::newRow("NUL") << QString(QChar(0)) << false;
    QTest::newRow("DEL") << "a\x7f" << false;
}

void S3CredentialsTest::safeFolderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(S3Credentials::isSafeFolderName(name), safe);
}

void S3CredentialsTest::clearingLeavesTheOtherLevel()
{
    S3Credentials credentials;
    credentials.setProject(QStringLiteral("P"));
    credentials.setProjectId(4);
    credentials.setShoot(QStringLiteral("S"));
    credentials.setShootId(9);

    // Clearing the shoot resets its id to -1 and empties its name, but leaves the project level
    // unchanged.
    credentials.clearShoot();
    QCOMPARE(credentials.shootId(), -1);
    QVERIFY(credentials.shoot().isEmpty());
    QCOMPARE(credentials.projectId(), 4);
    QCOMPARE(credentials.project(), QStringLiteral("P"));

    // Clearing the project resets it the same way.
    credentials.clearProject();
    QCOMPARE(credentials.projectId(), -1);
    QVERIFY(credentials.project().isEmpty());
}

QTEST_APPLESS_MAIN(S3CredentialsTest)
#include "tst_s3credentials.moc"
