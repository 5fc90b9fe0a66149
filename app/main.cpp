#include "tftmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    xa::TftMain ftMain;
    ftMain.show();
    return application.exec();
}
