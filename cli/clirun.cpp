// The batch tool as a function: options, checks, the run through the engine and
// its German messages and exit codes.

#include "cli/clirun.h"

#include "engine/batchlisting.h"
#include "engine/errors.h"
#include "engine/filechecks.h"
#include "engine/filenames.h"
#include "engine/messages.h"
#include "engine/progress.h"

#include <QCommandLineParser>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace xa::cli {

namespace {

enum ExitStatus { Success = 0, Unusable = 1, WrongUsage = 2 };

const char kUsageLine[] = "Aufruf: xml-auswerter-cli [-k|--klammern] [-r|--roh] [-o|--ausgabe DATEI] EREIGNISDATEI\n";

const char kHelp[] = "\n"
                     "Liest eine Ereignisdatei (*.xml) des Rangierkontors ein, wandelt sie in die\n"
                     "lesbare Liste um und schreibt diese als Textdatei: jede Zeile mit CR LF, in\n"
                     "der ANSI-Codepage des Systems (Windows-1252 außerhalb von Windows).\n"
                     "\n"
                     "Optionen:\n"
                     "  -k, --klammern        Ereignisgruppen in Strukturklammern { } setzen\n"
                     "  -r, --roh             nicht umwandeln, die eingelesenen Tag-Zeilen schreiben\n"
                     "  -o, --ausgabe DATEI   in DATEI schreiben (ersetzt sie ohne Rückfrage);\n"
                     "                        ohne -o oder mit \"-o -\" auf die Standardausgabe\n"
                     "  -h, --hilfe, --help   diese Hilfe anzeigen\n"
                     "      --version         die Version anzeigen\n"
                     "\n"
                     "Exit-Status: 0 Erfolg, 1 Ereignisdatei unbrauchbar oder Ausgabe nicht\n"
                     "geschrieben, 2 falscher Aufruf.\n";

// Lines for abortMessage, which must not need memory to be shown.
const char kOutOfMemory[] = "Nicht genügend Arbeitsspeicher!\n";
const char kInternalError[] = "Interner Fehler, die Verarbeitung wurde abgebrochen!\n";

void say(QIODevice &err, const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    err.write(text.toUtf8() + '\n');
}

// True when the parse stopped at option with its value missing at the end of
// the command line: the parser took a value each time it found the option,
// but for the last.
bool valueMissing(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList found = parser.optionNames();
    const QStringList names = option.names();
    const auto times
        = std::count_if(found.cbegin(), found.cend(), [&names](const QString &name) { return names.contains(name); });
    return times > parser.values(option).size();
}

int usageError(QIODevice &err, const QString &message)
{
    say(err, message);
    err.write(kUsageLine);
    err.write("Mehr mit: xml-auswerter-cli --hilfe\n");
    return WrongUsage;
}

// A bar on standard error for terminals: "Einlesen [#####.....]  50 %".
class TerminalProgress : public RisingProgress
{
public:
    TerminalProgress(QIODevice &err, bool enabled) : m_err(err), m_enabled(enabled) {}
    void setTask(const char *task) { m_task = task; }

protected:
    void showPercent(int percent) override
    {
        if (!m_enabled)
            return;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        const QByteArray bar = QByteArray(filled, '#') + QByteArray(kWidth - filled, '.');
        m_err.write("\r" + QByteArray(m_task).leftJustified(10) + '[' + bar + "] "
                    + QByteArray::number(percent).rightJustified(3) + " %");
    }
    void processPendingEvents() override {}
    void showFinished() override
    {
        if (m_enabled)
            m_err.write("\r\x1b[K");
    }

private:
    QIODevice &m_err;
    bool m_enabled;
    const char *m_task = "";
};

// Text from outside (a line of the event file, a file name) as a message
// shows it, so that it cannot set the terminal's title or colours: C0
// controls (TAB too) and DEL become \xHH, C1 controls \u0080 to \u009f, a
// kept byte of a name \x80 to \xff, a lone surrogate \uHHHH, hex in lower
// case. Backslashes stay as they are, as in Windows paths, but for a run
// right before such an escape, which is doubled.
QString printable(QStringView text)
{
    QString shown;
    qsizetype backslashes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        QString piece;
        if (c < 0x20 || c == 0x7F) {
            piece = QStringLiteral("\\x") + QString::number(c, 16).rightJustified(2, u'0');
        } else if (c >= 0x80 && c <= 0x9F) {
            piece = QStringLiteral("\\u00") + QString::number(c, 16);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            piece = text.sliced(i, 2).toString();
            ++i;
        } else if (const int kept = keptByteAt(text, i); kept >= 0) {
            piece = QStringLiteral("\\x") + QString::number(kept, 16);
        } else if (QChar::isSurrogate(c)) {
            piece = QStringLiteral("\\u") + QString::number(c, 16);
        } else {
            piece = QChar(c);
        }
        // A backslash right before an escape written here would join it.
        const bool escape = piece.size() > 1 && piece.front() == u'\\';
        shown += QString(escape ? 2 * backslashes : backslashes, u'\\');
        backslashes = 0;
        shown += piece;
    }
    shown += QString(backslashes, u'\\');
    return shown;
}

int runCommand(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption braces({QStringLiteral("k"), QStringLiteral("klammern")}, {});
    const QCommandLineOption raw({QStringLiteral("r"), QStringLiteral("roh")}, {});
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("ausgabe")}, {}, QStringLiteral("DATEI"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("hilfe"), QStringLiteral("help")}, {});
    const QCommandLineOption version(QStringLiteral("version"), {});
    parser.addOptions({braces, raw, output, help, version});
    parser.addPositionalArgument(QStringLiteral("EREIGNISDATEI"), {});

    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            return usageError(err,
                              QStringLiteral("Unbekannte Option: %1%2")
                                  .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), printable(name)));
        }
        if (valueMissing(parser, output))
            return usageError(err, QStringLiteral("Bei -o/--ausgabe fehlt der Dateiname."));
        return usageError(err, QStringLiteral("Diese Option nimmt keinen Wert."));
    }
    if (parser.isSet(help)) {
        out.write(kUsageLine);
        out.write(kHelp);
        return Success;
    }
    if (parser.isSet(version)) {
        out.write("xml-auswerter-cli " XA_VERSION "\n");
        return Success;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError(err, QStringLiteral("Keine Ereignisdatei angegeben."));
    if (files.size() > 1)
        return usageError(err, QStringLiteral("Nur eine Ereignisdatei auf einmal."));
    const QString eventFile = files.constFirst();
    const QString target = parser.value(output);
    if (parser.isSet(output) && target.isEmpty())
        return usageError(err, QStringLiteral("Bei -o/--ausgabe fehlt der Dateiname."));

    if (const EventFileCheck check = checkEventFile(eventFile); check != EventFileCheck::Passed) {
        say(err, eventFileWarning(check).toString());
        return Unusable;
    }

    TerminalProgress progress(err, showProgress);
    try {
        BatchJob job;
        job.eventFile = eventFile;
        job.convert = !parser.isSet(raw);
        job.braces = parser.isSet(braces);
        job.progress = [&progress](int percent) { progress.ShowProgress(percent, ProgressOrder::RememberAfterEvents); };
        progress.setTask("Einlesen");
        progress.ResetProgress();
        if (target.isEmpty() || target == u"-") {
            const bool written = writeBatchListing(job, out);
            progress.FinishProgress();
            if (!written)
                throw SaveError(kStreamWriteError.toString());
        } else {
            saveBatchListing(job, target);
            progress.FinishProgress();
        }
    } catch (const LoadError &error) {
        progress.FinishProgress();
        say(err, loadErrorText(error, u"\n", printable));
        return Unusable;
    } catch (const EngineError &error) {
        progress.FinishProgress();
        say(err, printable(error.message()));
        return Unusable;
    } catch (...) {
        progress.FinishProgress();
        throw;
    }
    return Success;
}

// Whatever escapes the work ends it with a German message, never with the
// runtime's abort; an output file is replaced only at the very end, so an
// earlier one stays as it was.
template<typename Work>
int guarded(QIODevice &err, Work work)
{
    try {
        return work();
    } catch (...) {
        const char *message = abortMessage(std::current_exception());
        try {
            err.write(message);
        } catch (...) {
            // Nothing more can be shown; the status still tells.
        }
    }
    return Unusable;
}

} // namespace

const char *abortMessage(const std::exception_ptr &error) noexcept
{
    if (!error)
        return kInternalError;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return kOutOfMemory;
    } catch (const std::length_error &) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
}

int run(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress)
{
    return guarded(err, [&] { return runCommand(args, out, err, showProgress); });
}

int run(const QList<QByteArray> &args, QIODevice &out, QIODevice &err, bool showProgress)
{
    return guarded(err, [&] {
        QStringList names;
        for (const QByteArray &arg : args)
            names << fileNameFromBytes(arg);
        return runCommand(names, out, err, showProgress);
    });
}

} // namespace xa::cli
