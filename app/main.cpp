#include "mainwindow/startup.h"
#include "mainwindow/tftmain.h"

#include <QApplication>

#include <clocale>

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    std::setlocale(LC_ALL, ""); // the system's error texts in the user's language
#endif
    xa::scaleInDevicePixels();
    xa::QtCommandLine commandLine(argc > 0 ? argv[0] : nullptr);
    QApplication application(commandLine.argc, commandLine.argv);
    xa::loadQtTranslations(application);
    xa::keepNoSettings();
    xa::TftMain ftMain;
    ftMain.show();
    return application.exec();
}
