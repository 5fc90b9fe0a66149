#include "tftmain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    std::setlocale(LC_ALL, "");  // the system's error texts in the user's language
#endif
    QApplication application(argc, argv);
    // The program speaks German, so do Qt's own texts (context menus, Qt's
    // dialogs); on Windows the file comes along in translations/ (qt.conf).
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    xa::TftMain ftMain;
    ftMain.show();
    return application.exec();
}
