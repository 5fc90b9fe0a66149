// The program as started: it takes no command line, so options that Qt would
// act on change nothing.

#include <QProcess>
#include <QTest>

class TstProgram : public QObject
{
    Q_OBJECT

private slots:
    void qtOptionsReachNothing_data();
    void qtOptionsReachNothing();
};

void TstProgram::qtOptionsReachNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("trace");  // what Qt would say if it took the option

    // Qt ends a program whose platform plugin cannot be found.
    QTest::newRow("-platform with a platform that does not exist")
        << QStringList{"-platform", "keine-plattform"} << "keine-plattform";
    // Qt warns about a style it does not know.
    QTest::newRow("-style with a style that does not exist, and -reverse")
        << QStringList{"-style", "kein-stil", "-reverse"} << "kein-stil";
}

void TstProgram::qtOptionsReachNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, trace);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt's warnings to standard error, not to the system's log.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(XA_PROGRAM), arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Long enough for Qt to have read its options and shown the window.
    const bool ended = program.waitForFinished(2000);
    // Read before the program is ended: what is left unread then is lost.
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    program.kill();
    program.waitForFinished();
    QVERIFY2(!ended, qPrintable(QStringLiteral("the program ended: ") + said));
    QVERIFY2(!said.contains(trace), qPrintable(said));
}

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
