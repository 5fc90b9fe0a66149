// The program's start: Qt's command line, German texts, no stored settings.

#include "mainwindow/startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace xa {

QtCommandLine::QtCommandLine(char *programName) : argv{programName, nullptr}
{
    static char fallback[] = "xml-auswerter";
    if (!argv[0])
        argv[0] = fallback;
}

void scaleInDevicePixels()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

bool loadQtTranslations(QCoreApplication &application)
{
    // The program speaks German, so do Qt's own texts; on Windows the file
    // comes along in translations/ (qt.conf).
    auto *translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void keepNoSettings()
{
    // The resource system is read-only: reading finds nothing, writing fails
    // without a word.
    const QString nowhere = QStringLiteral(":/keine-einstellungen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, nowhere);
}

} // namespace xa
