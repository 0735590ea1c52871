// A Qt Test program whose functions skip or fail on request (VESK_SKIPPER_SKIP,
// VESK_SKIPPER_FAIL), for the check of how the test wrapper reports them to ctest.
#include <QTest>

class Skipper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passes() { QVERIFY(true); }
    void skipsWhenAsked()
    {
        if (qEnvironmentVariableIsSet("VESK_SKIPPER_SKIP"))
            QSKIP("asked to skip");
    }
    void failsWhenAsked()
    {
        if (qEnvironmentVariableIsSet("VESK_SKIPPER_FAIL"))
            QFAIL("asked to fail");
    }
};

QTEST_APPLESS_MAIN(Skipper)

#include "qtest_skipper.moc"
