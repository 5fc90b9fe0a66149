#pragma once

// What both suites of the window driven like a user share: klein.xml as the
// window shows it, a fresh window with its scripted user for every test, and
// a main() that gives the test a home of its own.

#include "mainwindow/startup.h"
#include "testsupport.h"
#include "windowtest.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace xa::test {

inline const QStringList kKleinTagLines = testsupport::kleinTagLines();
inline const QStringList kKleinListing = testsupport::kleinListing(testsupport::Braces::Without);
inline const QStringList kKleinListingWithBraces = testsupport::kleinListing(testsupport::Braces::With);

// The window and its scripted user; a suite derives from it beside QObject
// and calls these from its initTestCase, init and cleanup.
class WindowSuite
{
public:
    // home: the HOME of this test process, where Qt would keep its settings.
    explicit WindowSuite(QString home) : m_home(std::move(home)) {}

protected:
    void setUpSuite()
    {
        // The user here answers Qt's own file dialogs; a desktop's native ones are out of reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // As the program starts.
        keepNoSettings();
        m_qtTexts = loadQtTranslations(*QCoreApplication::instance());
#ifndef Q_OS_WIN
        // Windows builds find Qt's texts only beside the packed program.
        QVERIFY2(m_qtTexts, "qtbase_de.qm not found");
#endif
        QVERIFY(m_tmp.isValid());
    }

    // Opens window, a plain TftMain when null, with a fresh scripted user.
    void openWindow(std::unique_ptr<TftMain> window = {})
    {
        const QString problem = m_window.open(std::move(window));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_user = std::make_unique<ScriptedUser>(m_window);
    }

    void closeWindow()
    {
        m_user.reset();
        m_window.ftMain.reset();
        QFile::remove(m_tmp.filePath(QStringLiteral("liste.txt")));
    }

    // Imports path through the open dialog; the log then holds the dialog.
    void importThroughTheDialog(const QString &path)
    {
        m_user->typePath(path);
        m_user->click(m_window.bLad);
    }

    // Answers the next box: "Enter", "Escape", "close" (its close button) or
    // the text of the button to click.
    void pressOrClose(const QString &answer)
    {
        if (answer == QLatin1String("Enter"))
            m_user->pressEnter();
        else if (answer == QLatin1String("Escape"))
            m_user->pressEscape();
        else if (answer == QLatin1String("close"))
            m_user->closeBox();
        else
            m_user->press(answer);
    }

    // The label blanks on a resize: a way to tell whether a click touched it.
    void blankTheProgressLabel()
    {
        m_window.ftMain->resize(m_window.ftMain->width() - 10, m_window.ftMain->height());
        QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));
    }

    QString m_home;
    bool m_qtTexts = false; // Qt's German texts are loaded
    QTemporaryDir m_tmp;
    Window m_window;
    std::unique_ptr<ScriptedUser> m_user;
};

// The main() of a window suite.
template<typename Suite>
int runWindowSuite(int argc, char *argv[])
{
    // A home of the test's own: whatever Qt would keep there is seen, and the
    // user's own configuration stays untouched.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    scaleInDevicePixels();
    QApplication application(argc, argv);
    // 96 dpi unless a run asks for another resolution.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        application.setAttribute(Qt::AA_Use96Dpi, true);
    Suite test(home.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace xa::test
