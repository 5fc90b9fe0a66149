#include "tests/support/testsupport.h"

#include <QFile>

namespace testsupport {

QString fixture(const QString &name)
{
    return QStringLiteral(XA_FIXTURE_DIR) + u'/' + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray textFile(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

QStringList kleinTagLines()
{
    return {
        u"<events project_name=\"Kleine Anlage\">"_qs,
        u"<event_group name=\"Hof\" enabled=\"1\">"_qs,
        u"<event name=\"Tor\" enabled=\"1\">"_qs,
        u"<trigger name=\"Taste\">"_qs,
        u"<property name=\"nr\" value=\"3\"/>"_qs,
        u"</trigger>"_qs,
        u"<actions>"_qs,
        u"<action name=\"Öffnen\">"_qs,
        u"<property name=\"tür\" value=\"ü\"/>"_qs,
        u"</action>"_qs,
        u"</actions>"_qs,
        u"</event>"_qs,
        u"</event_group>"_qs,
        u"</events>"_qs,
    };
}

QStringList kleinListing(Braces braces)
{
    // The trigger's name column is "Taste" and 50 blanks, the action's
    // "Öffnen" and 49 blanks.
    const bool with = braces == Braces::With;
    return {
        u"Projekt:   Kleine Anlage"_qs,
        with ? u"Gruppe:    Hof {"_qs : u"Gruppe:    Hof"_qs,
        u"  Ereignis:  Tor"_qs,
        u"    Auslöser:  Taste"_qs + QString(50, u' ') + u"nr='3'  "_qs,
        u"    Aktion:    Öffnen"_qs + QString(49, u' ') + u"tür='ü'  "_qs,
        with ? u"}"_qs : QString(),
        u" "_qs,
        u"*** Ende ***"_qs,
    };
}

ProcessOutcome runProcess(const QString &program, const QStringList &args, const ProcessOptions &options)
{
    ProcessOutcome outcome;
    QProcess process;
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    if (options.prepare)
        options.prepare(process);
    process.start(program, args);
    outcome.started = process.waitForStarted();
    if (!outcome.started) {
        outcome.errorString = process.errorString();
        return outcome;
    }
    if (options.input) {
        process.write(*options.input);
        process.closeWriteChannel();
    }
    outcome.finished = process.waitForFinished(options.timeoutMs);
    // Read before a kill: what is left unread then is lost.
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (!outcome.finished) {
        outcome.errorString = process.errorString();
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitStatus = process.exitStatus();
    outcome.exitCode = process.exitCode();
    return outcome;
}

} // namespace testsupport
