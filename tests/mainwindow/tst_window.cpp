// The window driven like a user: real clicks on the buttons, the real file
// dialogs and message boxes answered as they appear, clicks that land while
// an import or a conversion lets events through, and the list as a run
// changes it.

#include "engine/tagimport.h"
#include "mainwindow/startup.h"
#include "tests/mainwindow/windowtest.h"
#include "tests/support/testsupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

using namespace xa;
using namespace xa::test;
using namespace testsupport;
using namespace Qt::StringLiterals;

namespace {

const QStringList kKleinTagLines = kleinTagLines();
const QStringList kKleinListing = kleinListing(Braces::Without);
const QStringList kKleinListingWithBraces = kleinListing(Braces::With);

// The load error of kaputt.xml: the reason, the line number and the first 40
// characters of that line.
const QString kKaputtLoadError
    = u"Das Endtag „Überlänge_der_Straßenbahngruppe_und_mehr“ passt nicht zum Starttag „event_group“\r\n"
      u"Zeile: 4\r\n"
      u"    </Überlänge_der_Straßenbahngruppe_un"_s;

// The confirmation box's icon: the system's task dialog asks with the
// information icon, Qt's box with the question mark.
#ifdef Q_OS_WIN
const QString kConfirmationIcon = u"Information"_s;
#else
const QString kConfirmationIcon = u"Question"_s;
#endif

constexpr int kGroups = 15;
constexpr int kEventsPerGroup = 200;

// An event file of groups groups of kEventsPerGroup events each; with
// kGroups large enough that a run shows many rises of its percentage.
QByteArray largeEventFile(int groups = kGroups)
{
    EventFileBuilder file("Gro\xC3\x9F");
    for (int g = 1; g <= groups; ++g) {
        file.openGroup("G" + QByteArray::number(g).rightJustified(2, '0'));
        for (int e = 1; e <= kEventsPerGroup; ++e) {
            file.event({.name = "E" + QByteArray::number(g * 1000 + e),
                        .trigger = "Kontakt",
                        .triggerProperty = {{"nr", QByteArray::number(e)}},
                        .action = "Halt",
                        .actionProperty = {{"zug", "RB"}}});
        }
        file.closeGroup();
    }
    return file.finish();
}

// Pixels of image that differ from background: zero for a blank view.
int inkIn(const QImage &image, const QColor &background)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background)
                ++ink;
        }
    }
    return ink;
}

// Calls onPaint at every paint of a widget.
class PaintProbeFor : public QObject
{
public:
    PaintProbeFor(QWidget *widget, std::function<void()> onPaint) : m_widget(widget), m_onPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_onPaint();
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void()> m_onPaint;
};

#ifndef Q_OS_WIN
// Qt's boxes, read from their widgets; on Windows the boxes are the system's.

// The label that shows a message box's text to the user, or null.
QLabel *shownText(QMessageBox *box)
{
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == box->text())
            return label;
    }
    return nullptr;
}

// Pixels clearly darker than the background: the cores of drawn glyphs.
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++dark;
        }
    }
    return dark;
}

// The dark pixels of text drawn in font line by line, with room to spare.
int darkPixelsOfText(const QString &text, const QFont &font, qreal ratio)
{
    const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    QImage image(QSize(width + 20, metrics.lineSpacing() * int(lines.size()) + 20) * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(10, 10 + metrics.ascent() + metrics.lineSpacing() * i), lines[i]);
    painter.end();
    return darkPixels(image);
}

// The height the box's label needs for text at its present width.
int labelHeight(QLabel *label, const QString &text)
{
    const QString shown = label->text();
    label->setText(text);
    const int height = label->heightForWidth(label->width());
    label->setText(shown);
    return height;
}
#endif

#ifdef Q_OS_WIN
// Wine gives itself away by a function of its own in ntdll.
bool runsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// A desktop's order of dialog buttons, as its style reports it.
class ButtonLayoutStyle : public QProxyStyle
{
public:
    ButtonLayoutStyle(QStyle *base, int layout) : QProxyStyle(base), m_layout(layout) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonLayout)
            return m_layout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_layout;
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The user path
    void importShowsTagLinesAndPreparesTheSaveDialog();
    void refusedChoiceChangesNothing_data();
    void refusedChoiceChangesNothing();
    void convertAndSave_data();
    void convertAndSave();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void confirmationButtonsStayInOrderOnEveryDesktop_data();
    void confirmationButtonsStayInOrderOnEveryDesktop();
    void loadErrorGoesToTheDefaultErrorDisplay();
    void saveErrorGoesToTheDefaultErrorDisplay();
    void saveBeforeAnyImportWritesTheEmptyListingAsTyped();

    // Clicks while a run lets events through
    void braceToggleDuringConversionChangesLaterGroups();
    void secondImportDuringImport();
    void importDuringConversionLeavesItNothingToConvert();
    void saveDuringImportWritesTheLinesSoFar();
    void closeRequestWaitsForTheRun_data();
    void closeRequestWaitsForTheRun();

    // The list while a run changes it
    void rowsAreShownAtEveryProgressStep_data();
    void rowsAreShownAtEveryProgressStep();
    void conversionKeepsSelectionAndTopLine_data();
    void conversionKeepsSelectionAndTopLine();
    void windowStaysLiveWhileTheFileIsParsed();
    void clickDuringTheParseWaitsForTheFirstProgressStep();

    // Dialogs and boxes
    void messageBoxesShowPlainTextCentredOnTheScreen_data();
    void messageBoxesShowPlainTextCentredOnTheScreen();
    void longNamesWrapInsideTheBox_data();
    void longNamesWrapInsideTheBox();
    void qtDialogsSpeakGerman();
    void dialogsLeaveNothingInTheUsersConfiguration();

private:
    // Imports path through the open dialog; the log then holds the dialog.
    void importThroughTheDialog(const QString &path);
    void pressOrClose(const QString &answer);
    // The label blanks on a resize: a way to tell whether a click touched it.
    void blankTheProgressLabel();

public:
    // home: the HOME of this test process, where Qt would keep its settings.
    explicit TestWindow(QString home) : m_home(std::move(home)) {}

private:
    QString m_home;
    bool m_qtTexts = false; // Qt's German texts are loaded
    QTemporaryDir m_tmp;
    QString m_large;
    QString m_huge; // big enough that its parse takes a while
    QStringList m_largeTagLines;
    Window m_window;
    std::unique_ptr<ScriptedUser> m_user;
};

void TestWindow::initTestCase()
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
    m_large = m_tmp.filePath(QStringLiteral("gross.xml"));
    QVERIFY(writeFile(m_large, largeEventFile()));
    m_huge = m_tmp.filePath(QStringLiteral("riesig.xml"));
    QVERIFY(writeFile(m_huge, largeEventFile(20 * kGroups)));
    Listing listing;
    QVERIFY(ImportTagLines(m_large, listing, [](int) {}));
    for (qsizetype i = 0; i < listing.count(); ++i)
        m_largeTagLines << listing.at(i);
}

void TestWindow::init()
{
    const QString problem = m_window.open();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_user = std::make_unique<ScriptedUser>(m_window);
}

void TestWindow::cleanup()
{
    m_user.reset();
    m_window.ftMain.reset();
    QFile::remove(m_tmp.filePath(QStringLiteral("liste.txt")));
}

void TestWindow::importThroughTheDialog(const QString &path)
{
    m_user->typePath(path);
    m_user->click(m_window.bLad);
}

// Answers the next box: "Enter", "Escape", "close" (its close button) or
// the text of the button to click.
void TestWindow::pressOrClose(const QString &answer)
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

void TestWindow::blankTheProgressLabel()
{
    m_window.ftMain->resize(m_window.ftMain->width() - 10, m_window.ftMain->height());
    QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));
}

void TestWindow::importShowsTagLinesAndPreparesTheSaveDialog()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    QCOMPARE(m_window.lines(), kKleinTagLines);
    QCOMPARE(m_window.viewLines(), kKleinTagLines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(m_window.sPrz->width(), 0);

    // The save dialog opens in the event file's folder with its name and ".txt".
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::refusedChoiceChangesNothing_data()
{
    QTest::addColumn<QString>("path"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("label");

    QTest::newRow("a missing file is refused with a warning")
        << QStringLiteral("fehlt.xml") << QStringLiteral("OK")
        << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                        "Warnung (Warning): Datei nicht gefunden! [OK*]"})
        << QStringLiteral("Fertig");
    QTest::newRow("another extension behind .xml is refused; Escape closes the warning")
        << QStringLiteral("ereignisse.xml.bak") << QStringLiteral("Escape")
        << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                        "Warnung (Warning): Keine XML-Datei ausgewählt! [OK*]"})
        << QStringLiteral("Fertig");
    QTest::newRow("Enter closes the warning") << QStringLiteral("fehlt.xml") << QStringLiteral("Enter")
                                              << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                                                              "Warnung (Warning): Datei nicht gefunden! [OK*]"})
                                              << QStringLiteral("Fertig");
    QTest::newRow("the close button closes the warning")
        << QStringLiteral("ereignisse.xml.bak") << QStringLiteral("close")
        << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                        "Warnung (Warning): Keine XML-Datei ausgewählt! [OK*]"})
        << QStringLiteral("Fertig");
    QTest::newRow("a cancelled dialog changes nothing, not even the label")
        << QString() << QString() << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml"))})
        << QStringLiteral(" ");
}

void TestWindow::refusedChoiceChangesNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(QStringList, shown);
    QFETCH(QString, label);
    QVERIFY(writeFile(m_tmp.filePath(QStringLiteral("ereignisse.xml.bak")), readFile(fixture("klein.xml"))));
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    blankTheProgressLabel();
    m_user->m_log.clear();

    if (path.isEmpty()) {
        m_user->cancelDialog();
    } else {
        m_user->typePath(m_tmp.filePath(path));
        pressOrClose(answer);
    }
    m_user->click(m_window.bLad);
    QCOMPARE(m_user->m_log, shown);
    QCOMPARE(m_window.lines(), kKleinTagLines);
    QCOMPARE(m_window.viewLines(), kKleinTagLines);
    QCOMPARE(m_window.lPrz->text(), label);

    // The save dialog keeps what the last accepted file prepared.
    m_user->m_log.clear();
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, QStringList({"dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
}

void TestWindow::convertAndSave_data()
{
    QTest::addColumn<bool>("braces");
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<bool>("keys"); // full paths typed key by key, the import twice

    QTest::newRow("without braces the group closes with an empty line") << false << kKleinListing << false;
    QTest::newRow("Strukturklammern down puts braces around the group") << true << kKleinListingWithBraces << false;
    QTest::newRow("full paths typed into both dialogs, the second time over the proposal")
        << false << kKleinListing << true;
}

void TestWindow::convertAndSave()
{
    QFETCH(bool, braces);
    QFETCH(QStringList, listing);
    QFETCH(bool, keys);
    const QString eventFile = fixture(QStringLiteral("klein.xml"));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QStringList dialogs{"dLad"};
    if (keys) {
        for (int time = 0; time < 2; ++time) {
            m_user->typeKeys(QDir::toNativeSeparators(eventFile));
            m_user->click(m_window.bLad);
        }
        dialogs = QStringList{"dLad", "typed " + QDir::toNativeSeparators(eventFile) + " (accept enabled)",
                              "dLad proposing " + eventFile,
                              "typed " + QDir::toNativeSeparators(eventFile) + " (accept enabled)"};
        QCOMPARE(m_user->m_log, dialogs);
    } else {
        importThroughTheDialog(eventFile);
    }
    if (braces)
        m_user->click(m_window.bBrk);
    QCOMPARE(m_window.bBrk->Down(), braces);

    m_user->click(m_window.bCnv);
    QCOMPARE(m_window.lines(), listing);
    QCOMPARE(m_window.viewLines(), listing);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));

    // A new file: nothing is asked.
    dialogs << "dSav proposing " + fixture(QStringLiteral("klein.txt"));
    if (keys) {
        m_user->typeKeys(QDir::toNativeSeparators(target));
        dialogs << "typed " + QDir::toNativeSeparators(target) + " (accept enabled)";
    } else {
        m_user->typePath(target);
    }
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, dialogs);
    QCOMPARE(readFile(target), textFile(listing));
}

void TestWindow::overwriteQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("overwritten");

    QTest::newRow("&Ja overwrites the file") << QStringLiteral("&Ja") << true;
    QTest::newRow("&Nein keeps the file") << QStringLiteral("&Nein") << false;
    QTest::newRow("Enter overwrites the file: &Ja is the default") << QStringLiteral("Enter") << true;
    QTest::newRow("Escape keeps the file") << QStringLiteral("Escape") << false;
    QTest::newRow("the close button keeps the file") << QStringLiteral("close") << false;
}

void TestWindow::overwriteQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, overwritten);
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(target, "alt\r\n"));
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));

    m_user->typePath(target);
    pressOrClose(answer);
    m_user->click(m_window.bSav);
    // The path as the system writes it: with backslashes on Windows.
    QCOMPARE(m_user->m_log,
             QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt")),
                          "Bestätigen (" + kConfirmationIcon + "): " + QDir::toNativeSeparators(target)
                              + "\r\nexisitiert bereits. Überschreiben? [&Ja*, &Nein]"}));
    QCOMPARE(readFile(target), overwritten ? textFile(kKleinTagLines) : QByteArray("alt\r\n"));
    QCOMPARE(m_window.lines(), kKleinTagLines);
}

void TestWindow::confirmationButtonsStayInOrderOnEveryDesktop_data()
{
    QTest::addColumn<int>("layout");

    QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
    QTest::newRow("macOS") << int(QDialogButtonBox::MacLayout);
    QTest::newRow("KDE") << int(QDialogButtonBox::KdeLayout);
    QTest::newRow("GNOME") << int(QDialogButtonBox::GnomeLayout);
    QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
}

void TestWindow::confirmationButtonsStayInOrderOnEveryDesktop()
{
    QFETCH(int, layout);
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new ButtonLayoutStyle(QStyleFactory::create(styleName), layout));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(target, "alt\r\n"));

    m_user->typePath(target);
    m_user->press(QStringLiteral("&Nein"));
    m_user->click(m_window.bSav);
    QApplication::setStyle(QStyleFactory::create(styleName));
    QCOMPARE(m_user->m_log,
             QStringList({"dSav",
                          "Bestätigen (" + kConfirmationIcon + "): " + QDir::toNativeSeparators(target)
                              + "\r\nexisitiert bereits. Überschreiben? [&Ja*, &Nein]"}));
    QCOMPARE(readFile(target), QByteArray("alt\r\n"));
}

void TestWindow::loadErrorGoesToTheDefaultErrorDisplay()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    blankTheProgressLabel();
    m_user->m_log.clear();

    m_user->typePath(fixture(QStringLiteral("kaputt.xml")));
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bLad);
    // The caption is the executable's name; the text ends in a letter and gets a ".".
    QCOMPARE(m_user->m_log,
             QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                          "tst_window (Critical): " + kKaputtLoadError + ". [OK*]"}));
    QCOMPARE(m_window.lines(), QStringList());
    QCOMPARE(m_window.viewLines(), QStringList());
    QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));

    // The window goes on working, with the save dialog prepared for the broken file.
    m_user->m_log.clear();
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, QStringList({"dSav proposing " + fixture(QStringLiteral("kaputt.txt"))}));
}

void TestWindow::saveErrorGoesToTheDefaultErrorDisplay()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    const QString target = m_tmp.filePath(QStringLiteral("fehlt/liste.txt"));
    m_user->typePath(target);
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bSav);

    QCOMPARE(m_user->m_log.size(), 3);
    // The operating system's words for the failure are its own; they end in a letter.
    const QString shown = m_user->m_log.at(2);
    // The path is shown as the system writes it: with backslashes on Windows.
    const QString start
        = "tst_window (Critical): Datei \"" + QDir::toNativeSeparators(target) + "\" kann nicht erstellt werden. ";
    QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 8 && shown.endsWith(QStringLiteral(". [OK*]")),
             qPrintable(shown));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(m_window.lines(), kKleinTagLines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
}

void TestWindow::saveBeforeAnyImportWritesTheEmptyListingAsTyped()
{
    const QString target = m_tmp.filePath(QStringLiteral("leer"));
    m_user->typePath(target);
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, QStringList({"dSav"}));
    QCOMPARE(readFile(target), QByteArray());
    // No extension is added to the typed name.
    QVERIFY(!QFile::exists(target + QStringLiteral(".txt")));
    QVERIFY(QFile::remove(target));
}

void TestWindow::braceToggleDuringConversionChangesLaterGroups()
{
    importThroughTheDialog(m_large);
    QCOMPARE(m_window.lines(), m_largeTagLines);
    m_user->duringRun(QStringLiteral("click bBrk"), [this] { QTest::mouseClick(m_window.bBrk, Qt::LeftButton); });
    m_user->click(m_window.bCnv);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: click bBrk"}));
    QVERIFY(m_window.bBrk->Down());
    // The first rise comes within the first group, whose line was written
    // before the click; every later group line asks afresh.
    QStringList groups;
    QStringList expectedGroups{QStringLiteral("Gruppe:    G01")};
    for (int g = 2; g <= kGroups; ++g)
        expectedGroups << QStringLiteral("Gruppe:    G%1 {").arg(g, 2, 10, QLatin1Char('0'));
    const QStringList lines = m_window.lines();
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Gruppe:")))
            groups << line;
    }
    QCOMPARE(groups, expectedGroups);
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    QCOMPARE(m_window.viewLines(), lines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::secondImportDuringImport()
{
    m_user->typePath(m_large);
    m_user->duringRun(QStringLiteral("import klein.xml"), [this] {
        m_user->typePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(m_window.bLad, Qt::LeftButton);
    });
    m_user->click(m_window.bLad);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The nested import replaced what the first had read so far; the first
    // then appended the rest of its lines behind it.
    const QStringList lines = m_window.lines();
    QCOMPARE(lines.mid(0, kKleinTagLines.size()), kKleinTagLines);
    const QStringList rest = lines.mid(kKleinTagLines.size());
    QVERIFY(!rest.isEmpty() && rest.size() < m_largeTagLines.size());
    QCOMPARE(rest, m_largeTagLines.mid(m_largeTagLines.size() - rest.size()));
    QCOMPARE(m_window.viewLines(), lines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::importDuringConversionLeavesItNothingToConvert()
{
    importThroughTheDialog(m_large);
    m_user->duringRun(QStringLiteral("import klein.xml"), [this] {
        m_user->typePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(m_window.bLad, Qt::LeftButton);
    });
    m_user->click(m_window.bCnv);

    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The conversion goes on at its own position, which now lies behind the
    // last of the new lines, so it only appends its closing lines.
    QCOMPARE(m_window.lines(), kKleinTagLines + QStringList({" ", "*** Ende ***"}));
    QCOMPARE(m_window.viewLines(), m_window.lines());
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::saveDuringImportWritesTheLinesSoFar()
{
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    m_user->typePath(m_large);
    m_user->duringRun(QStringLiteral("save"), [&] {
        m_user->typePath(target);
        QTest::mouseClick(m_window.bSav, Qt::LeftButton);
    });
    m_user->click(m_window.bLad);

    QCOMPARE(
        m_user->m_log,
        QStringList({"dLad", "during the run: save", "dSav proposing " + m_tmp.filePath(QStringLiteral("gross.txt"))}));
    QStringList saved = QString::fromLatin1(readFile(target)).split(QStringLiteral("\r\n"));
    QCOMPARE(saved.takeLast(), QString());
    QVERIFY(!saved.isEmpty() && saved.size() < m_largeTagLines.size());
    QCOMPARE(saved, m_largeTagLines.mid(0, saved.size()));
    // The import went on to its end after the save.
    QCOMPARE(m_window.lines(), m_largeTagLines);
}

void TestWindow::closeRequestWaitsForTheRun_data()
{
    QTest::addColumn<QString>("run"); // "import", "conversion" or "" for none
    QTest::addColumn<bool>("viaEnde");

    QTest::newRow("Ende with nothing running closes at once") << QString() << true;
    QTest::newRow("Ende during an import closes after it") << QStringLiteral("import") << true;
    QTest::newRow("the window's close button during an import closes after it") << QStringLiteral("import") << false;
    QTest::newRow("Ende during a conversion closes after it") << QStringLiteral("conversion") << true;
    QTest::newRow("the window's close button during a conversion closes after it")
        << QStringLiteral("conversion") << false;
}

void TestWindow::closeRequestWaitsForTheRun()
{
    QFETCH(QString, run);
    QFETCH(bool, viaEnde);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    bool visibleAfterRequest = false;
    const auto request = [&] {
        if (viaEnde)
            QTest::mouseClick(m_window.bEnd, Qt::LeftButton);
        else
            m_window.ftMain->windowHandle()->close();
        visibleAfterRequest = m_window.ftMain->isVisible();
    };

    if (run.isEmpty()) {
        m_user->click(m_window.bEnd);
        QVERIFY(!m_window.ftMain->isVisible());
        return;
    }
    m_user->duringRun(QStringLiteral("close request"), request);
    if (run == QLatin1String("import")) {
        m_user->typePath(m_large);
        m_user->click(m_window.bLad);
    } else {
        m_user->click(m_window.bCnv);
    }
    QCOMPARE(m_user->m_log, QStringList({"dLad", "during the run: close request"}));
    QVERIFY2(visibleAfterRequest, "the window left the screen while the run was going on");
    QVERIFY(!m_window.ftMain->isVisible());
    // The run went on to its end.
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    if (run == QLatin1String("import")) {
        QCOMPARE(m_window.lines(), m_largeTagLines);
    } else {
        const QStringList lines = m_window.lines();
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    }
}

void TestWindow::rowsAreShownAtEveryProgressStep_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("conversion") << QStringLiteral("conversion");
}

void TestWindow::rowsAreShownAtEveryProgressStep()
{
    QFETCH(QString, run);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    QStringList problems;
    int steps = 0;
    QString lastLabel;
    m_user->m_everyTick = [&] {
        const QString label = m_window.lPrz->text();
        if (!label.endsWith(QStringLiteral(" %")) || label == lastLabel)
            return;
        lastLabel = label;
        ++steps;
        // What the view shows at the top, and whether its rows are drawn at all.
        const QModelIndex top = m_window.lTxt->indexAt(QPoint(1, 1));
        if (!top.isValid()) {
            problems << label + QStringLiteral(": no row at the top");
            return;
        }
        if (top.data().toString() != m_window.ftMain->listing().at(top.row()))
            problems << label + QStringLiteral(": the top row shows another line");
        const QColor base = m_window.lTxt->viewport()->palette().color(QPalette::Base);
        if (inkIn(m_window.lTxt->viewport()->grab().toImage(), base) == 0)
            problems << label + QStringLiteral(": the view is blank");
    };
    if (run == QLatin1String("import")) {
        m_user->typePath(m_large);
        m_user->click(m_window.bLad);
    } else {
        m_user->click(m_window.bCnv);
    }
    m_user->m_everyTick = {};
    QVERIFY2(steps >= 20, qPrintable(QStringLiteral("only %1 progress steps").arg(steps)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::conversionKeepsSelectionAndTopLine_data()
{
    // Lines named by an event and how many lines behind its tag line they
    // stand: 0 the event, 2 its trigger's property, 8 its "</actions>".
    QTest::addColumn<int>("topEvent");
    QTest::addColumn<int>("topOffset");
    QTest::addColumn<int>("selectedEvent");
    QTest::addColumn<int>("selectedOffset");
    // The line at the top afterwards: this converted line and how many lines behind it.
    QTest::addColumn<QString>("topAfter");
    QTest::addColumn<int>("topAfterOffset");
    QTest::addColumn<QString>("selectedAfter"); // empty: nothing selected

    QTest::newRow("lines that are converted stay at the top and selected")
        << 5050 << 0 << 5052 << 0 << "  Ereignis:  E5050" << 0 << "  Ereignis:  E5052";
    // Behind "</actions>" the "</event>" line becomes the blank line that ends
    // the event, after its trigger and action lines.
    QTest::newRow("a removed top line hands over to the next line kept; a removed selection goes")
        << 5050 << 8 << 5052 << 2 << "  Ereignis:  E5050" << 3 << "";
}

void TestWindow::conversionKeepsSelectionAndTopLine()
{
    QFETCH(int, topEvent);
    QFETCH(int, topOffset);
    QFETCH(int, selectedEvent);
    QFETCH(int, selectedOffset);
    QFETCH(QString, topAfter);
    QFETCH(int, topAfterOffset);
    QFETCH(QString, selectedAfter);
    importThroughTheDialog(m_large);
    const auto rowOf = [this](int event, int offset) {
        const QString tag = QStringLiteral("<event name=\"E%1\"").arg(event);
        for (qsizetype i = 0; i < m_largeTagLines.size(); ++i) {
            if (m_largeTagLines[i].startsWith(tag))
                return int(i) + offset;
        }
        return -1;
    };
    const int topRow = rowOf(topEvent, topOffset);
    const int selectedRow = rowOf(selectedEvent, selectedOffset);
    QVERIFY(topRow >= 0 && selectedRow > topRow);

    // The user scrolls and clicks a line.
    m_window.lTxt->verticalScrollBar()->setValue(topRow);
    QCOMPARE(m_window.lTxt->indexAt(QPoint(1, 1)).row(), topRow);
    const QModelIndex selected = m_window.lTxt->model()->index(selectedRow, 0);
    QVERIFY(m_window.lTxt->viewport()->rect().contains(m_window.lTxt->visualRect(selected).center()));
    QTest::mouseClick(m_window.lTxt->viewport(), Qt::LeftButton, {}, m_window.lTxt->visualRect(selected).center());
    QCOMPARE(m_window.lTxt->selectionModel()->selectedIndexes(), QModelIndexList({selected}));

    QSignalSpy resets(m_window.lTxt->model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removals(m_window.lTxt->model(), &QAbstractItemModel::rowsRemoved);
    m_user->click(m_window.bCnv);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(resets.count(), 0);
    QVERIFY(removals.count() > 0);
    QCOMPARE(m_window.viewLines(), m_window.lines());

    const QStringList lines = m_window.lines();
    QVERIFY(lines.contains(topAfter));
    QCOMPARE(m_window.lTxt->indexAt(QPoint(1, 1)).row(), lines.indexOf(topAfter) + topAfterOffset);
    const QModelIndexList selection = m_window.lTxt->selectionModel()->selectedIndexes();
    if (selectedAfter.isEmpty()) {
        QCOMPARE(selection, QModelIndexList());
    } else {
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.first().data().toString(), selectedAfter);
        QCOMPARE(m_window.lTxt->currentIndex(), selection.first());
    }
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

void TestWindow::windowStaysLiveWhileTheFileIsParsed()
{
    // While the file is parsed, the listing is empty and the label shows no
    // percentage yet; no dialog is open any more.
    int parsingTicks = 0;
    int timerRuns = 0;
    int paints = 0;
    bool repaintAsked = false;
    const auto parsing = [&] {
        return m_user->m_log.contains(QStringLiteral("dLad")) && m_window.ftMain->listing().isEmpty()
            && !m_window.lPrz->text().endsWith(QStringLiteral(" %"));
    };
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&] {
        if (parsing())
            ++timerRuns;
    });
    PaintProbeFor paintProbe(m_window.pTxt, [&] {
        if (parsing() && repaintAsked)
            ++paints;
    });
    m_user->m_everyTick = [&] {
        if (!parsing())
            return;
        ++parsingTicks;
        if (!repaintAsked) {
            repaintAsked = true;
            m_window.pTxt->update();
        }
    };
    timer.start();
    m_user->typePath(m_huge);
    m_user->click(m_window.bLad);
    timer.stop();
    m_user->m_everyTick = {};
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY(!m_window.ftMain->listing().isEmpty());
    QVERIFY2(parsingTicks > 0, "no posted event was delivered during the parse");
    QVERIFY2(timerRuns > 0, "no timer ran during the parse");
    QVERIFY2(paints > 0, "nothing was painted during the parse");
}

void TestWindow::clickDuringTheParseWaitsForTheFirstProgressStep()
{
#ifdef Q_OS_WIN
    QSKIP("the click comes from the X server through xdotool");
#else
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs xdotool (werkzeuge/einrichten.sh) and an X server");
    // Long enough to parse that the click surely arrives meanwhile.
    const QString file = m_tmp.filePath(QStringLiteral("sehr-gross.xml"));
    QVERIFY(writeFile(file, largeEventFile(60 * kGroups)));
    const QPoint target = m_window.bBrk->mapToGlobal(m_window.bBrk->rect().center());

    bool clicked = false;
    bool stillParsing = false;
    QString downAt; // the label when the click took effect
    m_user->m_everyTick = [&] {
        const bool parsing = m_user->m_log.contains(QStringLiteral("dLad")) && m_window.ftMain->listing().isEmpty()
            && !m_window.lPrz->text().endsWith(QStringLiteral(" %"));
        if (m_window.bBrk->Down() && downAt.isEmpty())
            downAt = parsing ? QStringLiteral("during the parse") : m_window.lPrz->text();
        if (!parsing || clicked)
            return;
        clicked = true;
        // A real click through the X server, as the user's hand gives it.
        QProcess::execute(xdotool,
                          {QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
                           QStringLiteral("click"), QStringLiteral("1")});
        // Time for the click to reach this program's queue, where it must
        // stay; meanwhile events go on as the parse lets them.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        stillParsing = m_window.ftMain->listing().isEmpty();
    };
    m_user->typePath(file);
    m_user->click(m_window.bLad);
    m_user->m_everyTick = {};
    QFile::remove(file);
    QVERIFY(clicked);
    QVERIFY2(stillParsing, "the parse ended before the click could arrive");
    QVERIFY(m_window.bBrk->Down());
    QVERIFY2(downAt.endsWith(QStringLiteral(" %")), qPrintable(QStringLiteral("the click took effect ") + downAt));
#endif
}

void TestWindow::messageBoxesShowPlainTextCentredOnTheScreen_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("the warning box") << QStringLiteral("warning");
    QTest::newRow("the confirmation box: markup in the path, CR LF") << QStringLiteral("confirmation");
    QTest::newRow("the default error display: markup in the path") << QStringLiteral("save error");
    QTest::newRow("the default error display: an end tag in the excerpt, CR LF") << QStringLiteral("load error");
}

void TestWindow::messageBoxesShowPlainTextCentredOnTheScreen()
{
    QFETCH(QString, box);
    // Markup in the path stays text; each line break of the message is one line break.
#ifdef Q_OS_WIN
    // Windows allows no < and > in file names, but "&".
    const QString markup = QStringLiteral("Müller & Söhne");
#else
    const QString markup = QStringLiteral("<i>kursiv &amp; <br>umbrochen");
#endif
    QString target = fixture(QStringLiteral("kaputt.xml"));
    if (box == QLatin1String("warning")) {
        target = m_tmp.filePath(QStringLiteral("fehlt.xml"));
    } else if (box != QLatin1String("load error")) {
        const QString folder = m_tmp.filePath(markup);
        QVERIFY(QDir().mkpath(folder));
        target = folder
            + (box == QLatin1String("save error") ? QStringLiteral("/fehlt/liste.txt") : QStringLiteral("/liste.txt"));
    }
    if (box == QLatin1String("confirmation"))
        QVERIFY(writeFile(target, "alt\r\n"));
    // Away from the screen's centre, so that centring over the window shows.
    m_window.ftMain->move(0, 0);
    QTRY_COMPARE(m_window.ftMain->pos(), QPoint(0, 0));

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList breaks;
    QPoint centre;
    m_user->typePath(target);
#ifdef Q_OS_WIN
    // The system's box shows the message in its text control as it is.
    format = Qt::PlainText;
    QPoint screenCentre;
    QString input = QStringLiteral("no box");
    m_user->answerNative([&](const NativeBox &messageBox) {
        // The box belongs to the main window, which takes no input meanwhile.
        const auto mainWindow = reinterpret_cast<HWND>(m_window.ftMain->winId());
        if (GetWindow(messageBox.window(), GW_OWNER) != mainWindow)
            input = QStringLiteral("the box does not belong to the main window");
        else
            input = IsWindowEnabled(mainWindow) ? QStringLiteral("the main window takes input") : QString();
        text = messageBox.text();
        centre = messageBox.frame().center();
        screenCentre = NativeBox::workingAreaOf(m_window.ftMain.get()).center();
        return messageBox.press(messageBox.buttons().constLast().text);
    });
#else
    m_user->answer([&](QWidget *modal) {
        auto *messageBox = qobject_cast<QMessageBox *>(modal);
        QLabel *label = messageBox ? shownText(messageBox) : nullptr;
        if (!label)
            return false;
        text = messageBox->text();
        format = label->textFormat();
        // As many lines as with "\n" for each "\r\n", and fewer than with two.
        QString single = text;
        single.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString doubled = text;
        doubled.replace(QStringLiteral("\r\n"), QStringLiteral("\n\n"));
        const int shown = labelHeight(label, text);
        if (shown != labelHeight(label, single))
            breaks << QStringLiteral("CR LF is not one line break");
        if (text.contains(QStringLiteral("\r\n")) && shown >= labelHeight(label, doubled))
            breaks << QStringLiteral("CR LF is no line break at all");
        centre = messageBox->frameGeometry().center();
        QTest::mouseClick(messageBox->buttons().constLast(), Qt::LeftButton);
        return true;
    });
    const QPoint screenCentre = m_window.ftMain->screen()->availableGeometry().center();
#endif
    m_user->click(box == QLatin1String("load error") || box == QLatin1String("warning") ? m_window.bLad
                                                                                        : m_window.bSav);

    if (box == QLatin1String("confirmation")) {
        QCOMPARE(text, QDir::toNativeSeparators(target) + QStringLiteral("\r\nexisitiert bereits. Überschreiben?"));
        QCOMPARE(readFile(target), QByteArray("alt\r\n"));
    } else if (box == QLatin1String("load error")) {
        QCOMPARE(text, kKaputtLoadError + u'.');
    } else if (box == QLatin1String("warning")) {
        QCOMPARE(text, QStringLiteral("Datei nicht gefunden!"));
    } else {
        QVERIFY2(text.startsWith(
                     QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(QDir::toNativeSeparators(target))),
                 qPrintable(text));
    }
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(breaks.isEmpty(), qPrintable(breaks.join(QStringLiteral(", "))));
#ifdef Q_OS_WIN
    QVERIFY2(input.isEmpty(), qPrintable(input));
#endif
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centred at %1,%2, the screen's working area at %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}

void TestWindow::longNamesWrapInsideTheBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("name"); // of the file, in folders of such names when it holds blanks
    const QString word = QString(196, u'a') + QStringLiteral(".txt");
    const QString words = QStringLiteral("ein Ordner mit einem recht langen Namen aus vielen kurzen Wörtern");
    QTest::newRow("the overwrite question") << QStringLiteral("confirmation") << word;
    QTest::newRow("the create error") << QStringLiteral("save error") << word;
    QTest::newRow("the overwrite question, many words") << QStringLiteral("confirmation") << words;
    QTest::newRow("the create error, many words") << QStringLiteral("save error") << words;
}

void TestWindow::longNamesWrapInsideTheBox()
{
    QFETCH(QString, box);
    QFETCH(QString, name);
    QString folder = m_tmp.path();
    if (name.contains(u' ')) {
        folder += u'/' + name + u'/' + name;
        QVERIFY(QDir().mkpath(folder));
    }
    QString target = folder + u'/' + name;
    if (box == QLatin1String("confirmation"))
        QVERIFY(writeFile(target, "alt\r\n"));
    else
        target = folder + QStringLiteral("/fehlt/") + name;

    QString problem = QStringLiteral("no message box");
    m_user->typePath(target);
#ifdef Q_OS_WIN
    // The system lays the box out; it must stay on the screen and hold all of
    // its text.
    m_user->answerNative([&](const NativeBox &messageBox) {
        const QRect screen = NativeBox::workingAreaOf(m_window.ftMain.get());
        if (!screen.contains(messageBox.frame())) {
            problem = QStringLiteral("the box (%1 wide) reaches beyond the working area (%2 wide)")
                          .arg(messageBox.frame().width())
                          .arg(screen.width());
        } else if (!messageBox.frame().contains(messageBox.textRect())) {
            problem = QStringLiteral("the text reaches beyond the box");
        } else if (!messageBox.text().contains(QDir::toNativeSeparators(target))) {
            problem = QStringLiteral("the box shows another text: ") + messageBox.text();
        } else if (!messageBox.textShownWhole()) {
            problem = QStringLiteral("the box cuts its text off");
        } else {
            problem.clear();
        }
        return messageBox.press(messageBox.buttons().constLast().text);
    });
    m_user->click(m_window.bSav);
    if (box == QLatin1String("confirmation") && !name.contains(u' ') && runsUnderWine())
        QEXPECT_FAIL("", "Wine's task dialog breaks no word wider than the box, it cuts the word off", Continue);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
#else
    m_user->answer([&](QWidget *modal) {
        auto *messageBox = qobject_cast<QMessageBox *>(modal);
        if (!messageBox)
            return false;
        QLabel *label = shownText(messageBox);
        const QRect screen = messageBox->screen()->availableGeometry();
        if (!label) {
            problem = QStringLiteral("the box shows no label with its text");
        } else if (!screen.contains(messageBox->frameGeometry())) {
            problem = QStringLiteral("the box reaches beyond the screen");
        } else if (!messageBox->rect().contains(QRect(label->mapTo(messageBox, QPoint()), label->size()))) {
            problem = QStringLiteral("the text reaches beyond the box");
        } else {
            // All of the text is drawn when the label holds as much ink as
            // the text drawn freely; a name cut off at the edge leaves less.
            const int shown = darkPixels(label->grab().toImage());
            const int whole = darkPixelsOfText(messageBox->text(), label->font(), label->devicePixelRatioF());
            problem = shown >= whole * 95 / 100
                ? QString()
                : QStringLiteral("the box shows %1 dark pixels of the text's %2").arg(shown).arg(whole);
        }
        QTest::mouseClick(messageBox->buttons().constLast(), Qt::LeftButton);
        return true;
    });
    m_user->click(m_window.bSav);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
#endif
    if (box == QLatin1String("confirmation"))
        QCOMPARE(readFile(target), QByteArray("alt\r\n"));
}

void TestWindow::qtDialogsSpeakGerman()
{
    if (!m_qtTexts)
        QSKIP("Qt's German texts come only with the packed program here");
    QStringList seen;
    const auto describe = [&seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        QStringList buttons;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
            buttons << button->text();
        buttons.sort();
        seen << dialog->windowTitle() + QStringLiteral(": ") + buttons.join(QStringLiteral(", "));
        dialog->reject();
        return true;
    };
    m_user->answer(describe);
    m_user->click(m_window.bLad);
    m_user->answer(describe);
    m_user->click(m_window.bSav);
    QCOMPARE(seen, QStringList({"Öffnen: &Öffnen, Abbrechen", "Speichern unter: Abbrechen, S&peichern"}));
}

void TestWindow::dialogsLeaveNothingInTheUsersConfiguration()
{
#ifdef Q_OS_WIN
    QSKIP("Qt keeps its settings in the registry on Windows");
#else
    // Qt's file dialog remembers its last folder and history in its settings.
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    m_user->typePath(m_tmp.filePath(QStringLiteral("liste.txt")));
    m_user->click(m_window.bSav);
    m_user->cancelDialog();
    m_user->click(m_window.bLad);
    QCOMPARE(m_user->m_log.size(), 3);
    QStringList written;
    QDirIterator files(m_home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // The font cache is not the user's configuration.
        if (!file.startsWith(m_home + QStringLiteral("/.cache/")))
            written << file;
    }
    QCOMPARE(written, QStringList());
#endif
}

int main(int argc, char *argv[])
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
    TestWindow test(home.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
