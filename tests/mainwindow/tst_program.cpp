// The program as started: it takes no command line, so options that Qt would
// act on change nothing.

#include "testsupport.h"

#include <QTest>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void qtOptionsReachNothing_data();
    void qtOptionsReachNothing();
};

void TestProgram::qtOptionsReachNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("trace"); // what Qt would say if it took the option

    // Qt ends a program whose platform plugin cannot be found.
    QTest::newRow("-platform with a platform that does not exist")
        << QStringList{"-platform", "keine-plattform"} << "keine-plattform";
    // Qt warns about a style it does not know.
    QTest::newRow("-style with a style that does not exist, and -reverse")
        << QStringList{"-style", "kein-stil", "-reverse"} << "kein-stil";
}

void TestProgram::qtOptionsReachNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, trace);
    testsupport::ProcessOptions options;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.environment->insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt's warnings to standard error, not to the system's log.
    options.environment->insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    // Long enough for Qt to have read its options and shown the window; a
    // program still running then is ended, after what it said was read.
    options.timeoutMs = 2000;
    const testsupport::ProcessOutcome program = testsupport::runProcess(QStringLiteral(XA_PROGRAM), arguments, options);
    QVERIFY2(program.started, qPrintable(program.errorString));
    const QString said = QString::fromLocal8Bit(program.err);
    QVERIFY2(!program.finished, qPrintable(QStringLiteral("the program ended: ") + said));
    QVERIFY2(!said.contains(trace), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestProgram)

#include "tst_program.moc"
