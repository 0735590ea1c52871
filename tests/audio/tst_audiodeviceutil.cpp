#include "audioDeviceUtil.h"

#include <QMediaDevices>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <limits>

// Device lists and lookups against the private PulseAudio server of the test run (null sink
// "NullOut", sources "LtcIn" and "AuxIn8"), and the decibel helpers.
class TestAudioDeviceUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decibels_data();
    void decibels();
    void listsAreSortedByCodeUnit();
    void sharedDescriptionLooksUpTheFirstDevice();
    void missingDevices();
};

namespace {

bool loadNullSink(const QString &name, const QString &description)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                 QStringLiteral("sink_name=") + name,
                 QStringLiteral("sink_properties=device.description=") + description});
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit
        && pactl.exitCode() == 0;
}

} // namespace

// Outputs whose descriptions differ only in case and order, and two that share one.
void TestAudioDeviceUtil::initTestCase()
{
    QVERIFY(loadNullSink(QStringLiteral("twin1"), QStringLiteral("Twin")));
    QVERIFY(loadNullSink(QStringLiteral("lower"), QStringLiteral("alpha")));
    QVERIFY(loadNullSink(QStringLiteral("twin2"), QStringLiteral("Twin")));
    QVERIFY(loadNullSink(QStringLiteral("upper"), QStringLiteral("Zulu")));
    // Qt learns about new devices from the server's notifications.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioOutputs().size(), 5, 10000);
}

void TestAudioDeviceUtil::decibels_data()
{
    QTest::addColumn<float>("result");
    QTest::addColumn<float>("expected");

    QTest::newRow("normdb at the floor") << VeskUtil::normdb(-60, -60) << 0.0f;
    QTest::newRow("normdb at 0 dB") << VeskUtil::normdb(0, -60) << 1.0f;
    QTest::newRow("normdb halfway") << VeskUtil::normdb(-30, -60) << 0.5f;
    QTest::newRow("normdb below the floor") << VeskUtil::normdb(-90, -60) << 0.0f;
    QTest::newRow("normdb above 0 dB") << VeskUtil::normdb(6, -60) << 1.0f;
    QTest::newRow("normdb of silence") << VeskUtil::normdb(VeskUtil::db(0), -60) << 0.0f;
    QTest::newRow("db of full scale") << VeskUtil::db(1) << 0.0f;
    QTest::newRow("db of half scale") << VeskUtil::db(0.5f) << -6.0206f;
    QTest::newRow("db of silence") << VeskUtil::db(0) << -std::numeric_limits<float>::infinity();
}

void TestAudioDeviceUtil::decibels()
{
    QFETCH(float, result);
    QFETCH(float, expected);
    if (std::isinf(expected))
        QCOMPARE(result, expected);
    else
        QVERIFY2(std::abs(result - expected) < 1e-4f, qPrintable(QString::number(result)));
}

// Plain code-unit order: upper case before lower case, no locale.
void TestAudioDeviceUtil::listsAreSortedByCodeUnit()
{
    QCOMPARE(VeskUtil::audioOutputDevices(),
             (QStringList{"NullOut", "Twin", "Twin", "Zulu", "alpha"}));
    QCOMPARE(VeskUtil::audioInputDevices(), (QStringList{"AuxIn8", "LtcIn"}));
}

void TestAudioDeviceUtil::sharedDescriptionLooksUpTheFirstDevice()
{
    QByteArray first;
    for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
        if (device.description() == QLatin1String("Twin")) {
            first = device.id();
            break;
        }
    }
    QVERIFY(!first.isEmpty());
    QCOMPARE(VeskUtil::audioOutputDevice(QStringLiteral("Twin")).id(), first);
    QCOMPARE(VeskUtil::audioInputDevice(QStringLiteral("LtcIn")).id(), QByteArray("ltcin"));
}

// A missing input is reported as a null device; a missing output falls back to the default.
void TestAudioDeviceUtil::missingDevices()
{
    QVERIFY(VeskUtil::audioInputDevice(QStringLiteral("ltcin")).isNull()); // case counts
    QVERIFY(VeskUtil::audioInputDevice(QStringLiteral("Nowhere")).isNull());
    const QAudioDevice output = VeskUtil::audioOutputDevice(QStringLiteral("Nowhere"));
    QVERIFY(!output.isNull());
    QCOMPARE(output.id(), QMediaDevices::defaultAudioOutput().id());
}

QTEST_GUILESS_MAIN(TestAudioDeviceUtil)
#include "tst_audiodeviceutil.moc"
