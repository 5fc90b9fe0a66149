#include "clirun.h"

#include "clickhandlers.h"
#include "conversion.h"
#include "errors.h"
#include "filechecks.h"
#include "listingsave.h"
#include "tagimport.h"

#include <QCommandLineParser>

namespace xa::cli {

namespace {

enum ExitStatus { Success = 0, Unusable = 1, WrongUsage = 2 };

const char kUsageLine[] =
    "Aufruf: xml-auswerter-cli [-k|--klammern] [-r|--roh] [-o|--ausgabe DATEI] EREIGNISDATEI\n";

const char kHelp[] =
    "\n"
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

void say(QIODevice &err, const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    err.write(text.toUtf8() + '\n');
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

} // namespace

int run(const QStringList &args, QIODevice &out, QIODevice &err, bool showProgress)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption braces({QStringLiteral("k"), QStringLiteral("klammern")}, {});
    const QCommandLineOption raw({QStringLiteral("r"), QStringLiteral("roh")}, {});
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("ausgabe")}, {},
                                    QStringLiteral("DATEI"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("hilfe"), QStringLiteral("help")}, {});
    const QCommandLineOption version(QStringLiteral("version"), {});
    parser.addOptions({braces, raw, output, help, version});
    parser.addPositionalArgument(QStringLiteral("EREIGNISDATEI"), {});

    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty())
            {
            const QString name = parser.unknownOptionNames().constFirst();
            return usageError(err, QStringLiteral("Unbekannte Option: %1%2").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        if (parser.errorText().startsWith(QLatin1String("Missing value")))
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

    if (!FileExists(eventFile)) {
        say(err, QStringLiteral("Datei nicht gefunden!"));
        return Unusable;
    }
    if (!HasXmlExtension(eventFile)) {
        say(err, QStringLiteral("Keine XML-Datei ausgewählt!"));
        return Unusable;
    }

    TerminalProgress progress(err, showProgress);
    Listing listing;
    try {
        progress.setTask("Einlesen");
        progress.ResetProgress();
        const bool complete = ImportTagLines(eventFile, listing, [&progress](int percent) {
            progress.ShowProgress(percent, ProgressOrder::RememberAfterEvents);
        });
        progress.FinishProgress();
        if (!complete) {
            say(err, QStringLiteral("Beim Einlesen ist ein Fehler aufgetreten!"));
            return Unusable;
        }
        if (!parser.isSet(raw)) {
            progress.setTask("Umwandeln");
            const bool bracesOn = parser.isSet(braces);
            ConvertListing(listing, [bracesOn] { return bracesOn; }, progress);
        }
        if (target.isEmpty() || target == u"-") {
            if (!WriteListing(out, listing, SystemAnsiCodePage()))
                throw SaveError(QStringLiteral("Stream-Schreibfehler"));
        } else {
            SaveListing(target, listing);
        }
    } catch (const LoadError &error) {
        progress.FinishProgress();
        say(err, error.text(u"\n"));
        return Unusable;
    } catch (const EngineError &error) {
        progress.FinishProgress();
        say(err, error.message());
        return Unusable;
    }
    return Success;
}

} // namespace xa::cli
