// A shot sheet loaded through the package's hook inside the program's interpreter: the sheet is
// read on a Python thread, and the shot list is cleared and filled through `cmd` on the main
// thread, so that the widget is safe even when its slots are connected directly.
#include "../scripting/pythontestenv.h"

#include "python_cmd.h"
#include "python_module.h"
#include "pythonhooks.h"
#include "shotlist.h"
#include "shotlisttable.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class ShotSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sheetIsReadOffTheMainThreadAndFilledOnIt();

private:
    PythonTestEnvironment m_env;
    VeskPythonModule *m_host = nullptr;
    VeskPython *m_api = nullptr;
    QString m_output;
};

void ShotSheetTest::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(QFile::link(QStringLiteral(VESK_APP_DIR "/python/vesk"), m_env.path() + QStringLiteral("/python/vesk")));
    m_host = new VeskPythonModule();
    m_host->setApplicationDirectory(m_env.path());
    m_host->Init();
    QVERIFY2(!m_host->error, qPrintable(m_host->errorText));
    m_api = new VeskPython();
    QVERIFY(m_host->bindCmd(m_api));
    // The console appends from any thread; so does this.
    connect(m_api, &VeskPython::doWrite, this, [this](const QString &text) { m_output += text; },
            Qt::QueuedConnection);
    m_host->RunCommand(PythonHooks::redirectOutput());
}

void ShotSheetTest::cleanupTestCase()
{
    delete m_host;
    delete m_api;
}

void ShotSheetTest::sheetIsReadOffTheMainThreadAndFilledOnIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("day 1 \"plan\".csv"));
    QFile sheet(path);
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("Name,Description\n");
    for (int row = 1; row <= 2500; ++row)
        sheet.write(QByteArray("S") + QByteArray::number(row) + ",shot " + QByteArray::number(row) + "\n");
    sheet.close();

    ShotList list;
    list.setFields(QString());
    // Direct connections, the least forgiving kind: a signal emitted on a Python thread would
    // run the widget's slots there.
    connect(m_api, &VeskPython::doClearShotList, &list, &ShotList::clear, Qt::DirectConnection);
    connect(m_api, &VeskPython::doAddShot, &list, &ShotList::addShot, Qt::DirectConnection);
    QList<QThread *> emittedOn;
    connect(m_api, &VeskPython::doClearShotList, this, [&] { emittedOn << QThread::currentThread(); },
            Qt::DirectConnection);
    connect(m_api, &VeskPython::doAddShot, this, [&] { emittedOn << QThread::currentThread(); },
            Qt::DirectConnection);

    m_host->RunCommand(PythonHooks::shotlistLoad(path, QStringLiteral("Shots (*.xlsx)")));
    // The hook has returned; the list is filled only when the main thread's event loop runs.
    QCOMPARE(emittedOn.size(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(m_output.contains(QStringLiteral("2500 shots loaded from day 1 \"plan\".csv")), 20000);
    QCOMPARE(emittedOn.size(), 1 + 2500);
    for (QThread *thread : std::as_const(emittedOn))
        QCOMPARE(thread, QThread::currentThread());
    const ShotListTable *table = list.table();
    QCOMPARE(table->rowCount(), 2500);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("S1"));
    QCOMPARE(table->item(2499, 1)->text(), QStringLiteral("shot 2500"));
    // Printed from the reading thread.
    QVERIFY(m_output.contains(QStringLiteral("rows so far")));
}

QTEST_MAIN(ShotSheetTest)
#include "tst_shotsheet.moc"
