// The window program's entry: start-up settings, then the main window.

#include "mainwindow/startup.h"
#include "mainwindow/tftmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    xa::scaleInDevicePixels();
    xa::QtCommandLine commandLine(argc > 0 ? argv[0] : nullptr);
    QApplication application(commandLine.argc, commandLine.argv);
    xa::loadQtTranslations(application);
    xa::keepNoSettings();
    xa::TftMain ftMain;
    ftMain.show();
    return application.exec();
}
