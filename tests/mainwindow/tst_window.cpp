// The window driven like a user: real clicks on the buttons, the real file
// dialogs and message boxes answered as they appear, clicks that land while
// an import or a conversion lets events through, and the list as a run
// changes it.

#include "mainwindow/startup.h"
#include "engine/tagimport.h"
#include "tests/mainwindow/windowtest.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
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

namespace {

const QString kFixtures = QStringLiteral(XA_FIXTURE_DIR);

QString fixture(const QString &name)
{
    return kFixtures + u'/' + name;
}

const QStringList kKleinTagLines = {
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

// The name columns are 55 characters wide.
const QString kTriggerLine = u"    Auslöser:  Taste"_qs + QString(50, u' ') + u"nr='3'  "_qs;
const QString kActionLine = u"    Aktion:    Öffnen"_qs + QString(49, u' ') + u"tür='ü'  "_qs;

const QStringList kKleinListing = {
    u"Projekt:   Kleine Anlage"_qs, u"Gruppe:    Hof"_qs, u"  Ereignis:  Tor"_qs,
    kTriggerLine, kActionLine, u""_qs, u" "_qs, u"*** Ende ***"_qs,
};

const QStringList kKleinListingWithBraces = {
    u"Projekt:   Kleine Anlage"_qs, u"Gruppe:    Hof {"_qs, u"  Ereignis:  Tor"_qs,
    kTriggerLine, kActionLine, u"}"_qs, u" "_qs, u"*** Ende ***"_qs,
};

// The load error of kaputt.xml: the reason, the line number and the first 40
// characters of that line.
const QString kKaputtLoadError =
    u"Das Endtag „Überlänge_der_Straßenbahngruppe_und_mehr“ passt nicht zum Starttag „event_group“\r\n"
    u"Zeile: 4\r\n"
    u"    </Überlänge_der_Straßenbahngruppe_un"_qs;

// The listing text file. These texts hold only letters that Windows-1252
// stores as their Latin-1 byte, so Latin-1 gives the expected bytes.
QByteArray textFile(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

constexpr int kGroups = 15;
constexpr int kEventsPerGroup = 200;

// An event file of groups groups of kEventsPerGroup events each; with
// kGroups large enough that a run shows many rises of its percentage.
QByteArray largeEventFile(int groups = kGroups)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<events project_name=\"Gro\xC3\x9F\">\n";
    for (int g = 1; g <= groups; ++g) {
        xml += QByteArray("<event_group name=\"G") + QByteArray::number(g).rightJustified(2, '0')
               + "\" enabled=\"1\">\n";
        for (int e = 1; e <= kEventsPerGroup; ++e) {
            xml += "<event name=\"E" + QByteArray::number(g * 1000 + e)
                   + "\" enabled=\"1\"><trigger name=\"Kontakt\"><property name=\"nr\" value=\""
                   + QByteArray::number(e)
                   + "\"/></trigger><actions><action name=\"Halt\"><property name=\"zug\" "
                     "value=\"RB\"/></action></actions></event>\n";
        }
        xml += "</event_group>\n";
    }
    return xml + "</events>\n";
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

// The height the box's label needs for text at its present width.
int labelHeight(QLabel *label, const QString &text)
{
    const QString shown = label->text();
    label->setText(text);
    const int height = label->heightForWidth(label->width());
    label->setText(shown);
    return height;
}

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

class TstWindow : public QObject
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
    void qtDialogsSpeakGerman();
    void dialogsLeaveNothingInTheUsersConfiguration();

private:
    // Imports path through the open dialog; the log then holds the dialog.
    void importThroughTheDialog(const QString &path);
    // The label blanks on a resize: a way to tell whether a click touched it.
    void blankTheProgressLabel();

public:
    // home: the HOME of this test process, where Qt would keep its settings.
    explicit TstWindow(QString home) : m_home(std::move(home)) {}

private:
    QString m_home;
    bool m_qtTexts = false;  // Qt's German texts are loaded
    QTemporaryDir m_tmp;
    QString m_large;
    QString m_huge;  // big enough that its parse takes a while
    QStringList m_largeTagLines;
    Window w;
    std::unique_ptr<ScriptedUser> user;
};

void TstWindow::initTestCase()
{
    // The user here answers Qt's own dialogs; a desktop's native ones are out of reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // As the program starts.
    KeepNoSettings();
    m_qtTexts = LoadQtTranslations(*QCoreApplication::instance());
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

void TstWindow::init()
{
    const QString problem = w.Open();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    user = std::make_unique<ScriptedUser>(w);
}

void TstWindow::cleanup()
{
    user.reset();
    w.ftMain.reset();
    QFile::remove(m_tmp.filePath(QStringLiteral("liste.txt")));
}

void TstWindow::importThroughTheDialog(const QString &path)
{
    user->TypePath(path);
    user->Click(w.bLad);
}

void TstWindow::blankTheProgressLabel()
{
    w.ftMain->resize(w.ftMain->width() - 10, w.ftMain->height());
    QCOMPARE(w.lPrz->text(), QStringLiteral(" "));
}

void TstWindow::importShowsTagLinesAndPreparesTheSaveDialog()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    QCOMPARE(w.Lines(), kKleinTagLines);
    QCOMPARE(w.ViewLines(), kKleinTagLines);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(w.sPrz->width(), 0);

    // The save dialog opens in the event file's folder with its name and ".txt".
    user->CancelDialog();
    user->Click(w.bSav);
    QCOMPARE(user->Log, QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::refusedChoiceChangesNothing_data()
{
    QTest::addColumn<QString>("path");  // empty: the dialog is cancelled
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
    QTest::newRow("a cancelled dialog changes nothing, not even the label")
        << QString() << QString()
        << QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml"))}) << QStringLiteral(" ");
}

void TstWindow::refusedChoiceChangesNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(QStringList, shown);
    QFETCH(QString, label);
    QVERIFY(writeFile(m_tmp.filePath(QStringLiteral("ereignisse.xml.bak")), readFile(fixture("klein.xml"))));
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    blankTheProgressLabel();
    user->Log.clear();

    if (path.isEmpty()) {
        user->CancelDialog();
    } else {
        user->TypePath(m_tmp.filePath(path));
        if (answer == QLatin1String("Escape"))
            user->PressEscape();
        else
            user->Press(answer);
    }
    user->Click(w.bLad);
    QCOMPARE(user->Log, shown);
    QCOMPARE(w.Lines(), kKleinTagLines);
    QCOMPARE(w.ViewLines(), kKleinTagLines);
    QCOMPARE(w.lPrz->text(), label);

    // The save dialog keeps what the last accepted file prepared.
    user->Log.clear();
    user->CancelDialog();
    user->Click(w.bSav);
    QCOMPARE(user->Log, QStringList({"dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
}

void TstWindow::convertAndSave_data()
{
    QTest::addColumn<bool>("braces");
    QTest::addColumn<QStringList>("listing");

    QTest::newRow("without braces the group closes with an empty line") << false << kKleinListing;
    QTest::newRow("Strukturklammern down puts braces around the group") << true << kKleinListingWithBraces;
}

void TstWindow::convertAndSave()
{
    QFETCH(bool, braces);
    QFETCH(QStringList, listing);
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    if (braces)
        user->Click(w.bBrk);
    QCOMPARE(w.bBrk->Down(), braces);

    user->Click(w.bCnv);
    QCOMPARE(w.Lines(), listing);
    QCOMPARE(w.ViewLines(), listing);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));

    // A new file: nothing is asked.
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    user->TypePath(target);
    user->Click(w.bSav);
    QCOMPARE(user->Log, QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
    QCOMPARE(readFile(target), textFile(listing));
}

void TstWindow::overwriteQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("overwritten");

    QTest::newRow("&Ja overwrites the file") << QStringLiteral("&Ja") << true;
    QTest::newRow("&Nein keeps the file") << QStringLiteral("&Nein") << false;
    QTest::newRow("Escape keeps the file") << QStringLiteral("Escape") << false;
    QTest::newRow("the close button keeps the file") << QStringLiteral("close") << false;
}

void TstWindow::overwriteQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, overwritten);
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(target, "alt\r\n"));
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));

    user->TypePath(target);
    if (answer == QLatin1String("Escape"))
        user->PressEscape();
    else if (answer == QLatin1String("close"))
        user->CloseBox();
    else
        user->Press(answer);
    user->Click(w.bSav);
    QCOMPARE(user->Log,
             QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt")),
                          "Bestätigen (Question): " + target
                              + "\r\nexisitiert bereits. Überschreiben? [&Ja*, &Nein]"}));
    QCOMPARE(readFile(target), overwritten ? textFile(kKleinTagLines) : QByteArray("alt\r\n"));
    QCOMPARE(w.Lines(), kKleinTagLines);
}

void TstWindow::confirmationButtonsStayInOrderOnEveryDesktop_data()
{
    QTest::addColumn<int>("layout");

    QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
    QTest::newRow("macOS") << int(QDialogButtonBox::MacLayout);
    QTest::newRow("KDE") << int(QDialogButtonBox::KdeLayout);
    QTest::newRow("GNOME") << int(QDialogButtonBox::GnomeLayout);
    QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
}

void TstWindow::confirmationButtonsStayInOrderOnEveryDesktop()
{
    QFETCH(int, layout);
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new ButtonLayoutStyle(QStyleFactory::create(styleName), layout));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(target, "alt\r\n"));

    user->TypePath(target);
    user->Press(QStringLiteral("&Nein"));
    user->Click(w.bSav);
    QApplication::setStyle(QStyleFactory::create(styleName));
    QCOMPARE(user->Log, QStringList({"dSav", "Bestätigen (Question): " + target
                                                  + "\r\nexisitiert bereits. Überschreiben? [&Ja*, &Nein]"}));
    QCOMPARE(readFile(target), QByteArray("alt\r\n"));
}

void TstWindow::loadErrorGoesToTheDefaultErrorDisplay()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    blankTheProgressLabel();
    user->Log.clear();

    user->TypePath(fixture(QStringLiteral("kaputt.xml")));
    user->Press(QStringLiteral("OK"));
    user->Click(w.bLad);
    // The caption is the executable's name; the text ends in a letter and gets a ".".
    QCOMPARE(user->Log, QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                                     "tst_window (Critical): " + kKaputtLoadError + ". [OK*]"}));
    QCOMPARE(w.Lines(), QStringList());
    QCOMPARE(w.ViewLines(), QStringList());
    QCOMPARE(w.lPrz->text(), QStringLiteral(" "));

    // The window goes on working, with the save dialog prepared for the broken file.
    user->Log.clear();
    user->CancelDialog();
    user->Click(w.bSav);
    QCOMPARE(user->Log, QStringList({"dSav proposing " + fixture(QStringLiteral("kaputt.txt"))}));
}

void TstWindow::saveErrorGoesToTheDefaultErrorDisplay()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    const QString target = m_tmp.filePath(QStringLiteral("fehlt/liste.txt"));
    user->TypePath(target);
    user->Press(QStringLiteral("OK"));
    user->Click(w.bSav);

    QCOMPARE(user->Log.size(), 3);
    // The operating system's words for the failure are its own; they end in a letter.
    const QString shown = user->Log.at(2);
    // The path is shown as the system writes it: with backslashes on Windows.
    const QString start = "tst_window (Critical): Datei \"" + QDir::toNativeSeparators(target)
                          + "\" kann nicht erstellt werden. ";
    QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 8 && shown.endsWith(QStringLiteral(". [OK*]")),
             qPrintable(shown));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(w.Lines(), kKleinTagLines);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
}

void TstWindow::saveBeforeAnyImportWritesTheEmptyListingAsTyped()
{
    const QString target = m_tmp.filePath(QStringLiteral("leer"));
    user->TypePath(target);
    user->Click(w.bSav);
    QCOMPARE(user->Log, QStringList({"dSav"}));
    QCOMPARE(readFile(target), QByteArray());
    // No extension is added to the typed name.
    QVERIFY(!QFile::exists(target + QStringLiteral(".txt")));
    QVERIFY(QFile::remove(target));
}

void TstWindow::braceToggleDuringConversionChangesLaterGroups()
{
    importThroughTheDialog(m_large);
    QCOMPARE(w.Lines(), m_largeTagLines);
    user->DuringRun(QStringLiteral("click bBrk"), [this] { QTest::mouseClick(w.bBrk, Qt::LeftButton); });
    user->Click(w.bCnv);

    QCOMPARE(user->Log, QStringList({"dLad", "during the run: click bBrk"}));
    QVERIFY(w.bBrk->Down());
    // The first rise comes within the first group, whose line was written
    // before the click; every later group line asks afresh.
    QStringList groups;
    QStringList expectedGroups{QStringLiteral("Gruppe:    G01")};
    for (int g = 2; g <= kGroups; ++g)
        expectedGroups << QStringLiteral("Gruppe:    G%1 {").arg(g, 2, 10, QLatin1Char('0'));
    const QStringList lines = w.Lines();
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Gruppe:")))
            groups << line;
    }
    QCOMPARE(groups, expectedGroups);
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    QCOMPARE(w.ViewLines(), lines);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::secondImportDuringImport()
{
    user->TypePath(m_large);
    user->DuringRun(QStringLiteral("import klein.xml"), [this] {
        user->TypePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(w.bLad, Qt::LeftButton);
    });
    user->Click(w.bLad);

    QCOMPARE(user->Log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The nested import replaced what the first had read so far; the first
    // then appended the rest of its lines behind it.
    const QStringList lines = w.Lines();
    QCOMPARE(lines.mid(0, kKleinTagLines.size()), kKleinTagLines);
    const QStringList rest = lines.mid(kKleinTagLines.size());
    QVERIFY(!rest.isEmpty() && rest.size() < m_largeTagLines.size());
    QCOMPARE(rest, m_largeTagLines.mid(m_largeTagLines.size() - rest.size()));
    QCOMPARE(w.ViewLines(), lines);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::importDuringConversionLeavesItNothingToConvert()
{
    importThroughTheDialog(m_large);
    user->DuringRun(QStringLiteral("import klein.xml"), [this] {
        user->TypePath(fixture(QStringLiteral("klein.xml")));
        QTest::mouseClick(w.bLad, Qt::LeftButton);
    });
    user->Click(w.bCnv);

    QCOMPARE(user->Log, QStringList({"dLad", "during the run: import klein.xml", "dLad proposing " + m_large}));
    // The conversion goes on at its own position, which now lies behind the
    // last of the new lines, so it only appends its closing lines.
    QCOMPARE(w.Lines(), kKleinTagLines + QStringList({" ", "*** Ende ***"}));
    QCOMPARE(w.ViewLines(), w.Lines());
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::saveDuringImportWritesTheLinesSoFar()
{
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    user->TypePath(m_large);
    user->DuringRun(QStringLiteral("save"), [&] {
        user->TypePath(target);
        QTest::mouseClick(w.bSav, Qt::LeftButton);
    });
    user->Click(w.bLad);

    QCOMPARE(user->Log, QStringList({"dLad", "during the run: save",
                                     "dSav proposing " + m_tmp.filePath(QStringLiteral("gross.txt"))}));
    QStringList saved = QString::fromLatin1(readFile(target)).split(QStringLiteral("\r\n"));
    QCOMPARE(saved.takeLast(), QString());
    QVERIFY(!saved.isEmpty() && saved.size() < m_largeTagLines.size());
    QCOMPARE(saved, m_largeTagLines.mid(0, saved.size()));
    // The import went on to its end after the save.
    QCOMPARE(w.Lines(), m_largeTagLines);
}

void TstWindow::closeRequestWaitsForTheRun_data()
{
    QTest::addColumn<QString>("run");  // "import", "conversion" or "" for none
    QTest::addColumn<bool>("viaEnde");

    QTest::newRow("Ende with nothing running closes at once") << QString() << true;
    QTest::newRow("Ende during an import closes after it") << QStringLiteral("import") << true;
    QTest::newRow("the window's close button during an import closes after it")
        << QStringLiteral("import") << false;
    QTest::newRow("Ende during a conversion closes after it") << QStringLiteral("conversion") << true;
    QTest::newRow("the window's close button during a conversion closes after it")
        << QStringLiteral("conversion") << false;
}

void TstWindow::closeRequestWaitsForTheRun()
{
    QFETCH(QString, run);
    QFETCH(bool, viaEnde);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    bool visibleAfterRequest = false;
    const auto request = [&] {
        if (viaEnde)
            QTest::mouseClick(w.bEnd, Qt::LeftButton);
        else
            w.ftMain->windowHandle()->close();
        visibleAfterRequest = w.ftMain->isVisible();
    };

    if (run.isEmpty()) {
        user->Click(w.bEnd);
        QVERIFY(!w.ftMain->isVisible());
        return;
    }
    user->DuringRun(QStringLiteral("close request"), request);
    if (run == QLatin1String("import")) {
        user->TypePath(m_large);
        user->Click(w.bLad);
    } else {
        user->Click(w.bCnv);
    }
    QCOMPARE(user->Log, QStringList({"dLad", "during the run: close request"}));
    QVERIFY2(visibleAfterRequest, "the window left the screen while the run was going on");
    QVERIFY(!w.ftMain->isVisible());
    // The run went on to its end.
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    if (run == QLatin1String("import")) {
        QCOMPARE(w.Lines(), m_largeTagLines);
    } else {
        const QStringList lines = w.Lines();
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({" ", "*** Ende ***"}));
    }
}

void TstWindow::rowsAreShownAtEveryProgressStep_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("conversion") << QStringLiteral("conversion");
}

void TstWindow::rowsAreShownAtEveryProgressStep()
{
    QFETCH(QString, run);
    if (run == QLatin1String("conversion"))
        importThroughTheDialog(m_large);
    QStringList problems;
    int steps = 0;
    QString lastLabel;
    user->EveryTick = [&] {
        const QString label = w.lPrz->text();
        if (!label.endsWith(QStringLiteral(" %")) || label == lastLabel)
            return;
        lastLabel = label;
        ++steps;
        // What the view shows at the top, and whether its rows are drawn at all.
        const QModelIndex top = w.lTxt->indexAt(QPoint(1, 1));
        if (!top.isValid()) {
            problems << label + QStringLiteral(": no row at the top");
            return;
        }
        if (top.data().toString() != w.ftMain->listing().at(top.row()))
            problems << label + QStringLiteral(": the top row shows another line");
        const QColor base = w.lTxt->viewport()->palette().color(QPalette::Base);
        if (inkIn(w.lTxt->viewport()->grab().toImage(), base) == 0)
            problems << label + QStringLiteral(": the view is blank");
    };
    if (run == QLatin1String("import")) {
        user->TypePath(m_large);
        user->Click(w.bLad);
    } else {
        user->Click(w.bCnv);
    }
    user->EveryTick = {};
    QVERIFY2(steps >= 20, qPrintable(QStringLiteral("only %1 progress steps").arg(steps)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::conversionKeepsSelectionAndTopLine_data()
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
    QTest::addColumn<QString>("selectedAfter");  // empty: nothing selected

    QTest::newRow("lines that are converted stay at the top and selected")
        << 5050 << 0 << 5052 << 0 << "  Ereignis:  E5050" << 0 << "  Ereignis:  E5052";
    // Behind "</actions>" the "</event>" line becomes the blank line that ends
    // the event, after its trigger and action lines.
    QTest::newRow("a removed top line hands over to the next line kept; a removed selection goes")
        << 5050 << 8 << 5052 << 2 << "  Ereignis:  E5050" << 3 << "";
}

void TstWindow::conversionKeepsSelectionAndTopLine()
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
    w.lTxt->verticalScrollBar()->setValue(topRow);
    QCOMPARE(w.lTxt->indexAt(QPoint(1, 1)).row(), topRow);
    const QModelIndex selected = w.lTxt->model()->index(selectedRow, 0);
    QVERIFY(w.lTxt->viewport()->rect().contains(w.lTxt->visualRect(selected).center()));
    QTest::mouseClick(w.lTxt->viewport(), Qt::LeftButton, {}, w.lTxt->visualRect(selected).center());
    QCOMPARE(w.lTxt->selectionModel()->selectedIndexes(), QModelIndexList({selected}));

    QSignalSpy resets(w.lTxt->model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removals(w.lTxt->model(), &QAbstractItemModel::rowsRemoved);
    user->Click(w.bCnv);
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(resets.count(), 0);
    QVERIFY(removals.count() > 0);
    QCOMPARE(w.ViewLines(), w.Lines());

    const QStringList lines = w.Lines();
    QVERIFY(lines.contains(topAfter));
    QCOMPARE(w.lTxt->indexAt(QPoint(1, 1)).row(), lines.indexOf(topAfter) + topAfterOffset);
    const QModelIndexList selection = w.lTxt->selectionModel()->selectedIndexes();
    if (selectedAfter.isEmpty()) {
        QCOMPARE(selection, QModelIndexList());
    } else {
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.first().data().toString(), selectedAfter);
        QCOMPARE(w.lTxt->currentIndex(), selection.first());
    }
    QVERIFY2(user->ViewMismatches.isEmpty(), qPrintable(user->ViewMismatches.join(u'\n')));
}

void TstWindow::windowStaysLiveWhileTheFileIsParsed()
{
    // While the file is parsed, the listing is empty and the label shows no
    // percentage yet; no dialog is open any more.
    int parsingTicks = 0;
    int timerRuns = 0;
    int paints = 0;
    bool repaintAsked = false;
    const auto parsing = [&] {
        return user->Log.contains(QStringLiteral("dLad")) && w.ftMain->listing().isEmpty()
               && !w.lPrz->text().endsWith(QStringLiteral(" %"));
    };
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&] {
        if (parsing())
            ++timerRuns;
    });
    PaintProbeFor paintProbe(w.pTxt, [&] {
        if (parsing() && repaintAsked)
            ++paints;
    });
    user->EveryTick = [&] {
        if (!parsing())
            return;
        ++parsingTicks;
        if (!repaintAsked) {
            repaintAsked = true;
            w.pTxt->update();
        }
    };
    timer.start();
    user->TypePath(m_huge);
    user->Click(w.bLad);
    timer.stop();
    user->EveryTick = {};
    QCOMPARE(w.lPrz->text(), QStringLiteral("Fertig"));
    QVERIFY(!w.ftMain->listing().isEmpty());
    QVERIFY2(parsingTicks > 0, "no posted event was delivered during the parse");
    QVERIFY2(timerRuns > 0, "no timer ran during the parse");
    QVERIFY2(paints > 0, "nothing was painted during the parse");
}

void TstWindow::clickDuringTheParseWaitsForTheFirstProgressStep()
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
    const QPoint target = w.bBrk->mapToGlobal(w.bBrk->rect().center());

    bool clicked = false;
    bool stillParsing = false;
    QString downAt;  // the label when the click took effect
    user->EveryTick = [&] {
        const bool parsing = user->Log.contains(QStringLiteral("dLad")) && w.ftMain->listing().isEmpty()
                             && !w.lPrz->text().endsWith(QStringLiteral(" %"));
        if (w.bBrk->Down() && downAt.isEmpty())
            downAt = parsing ? QStringLiteral("during the parse") : w.lPrz->text();
        if (!parsing || clicked)
            return;
        clicked = true;
        // A real click through the X server, as the user's hand gives it.
        QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(target.x()),
                                    QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")});
        // Time for the click to reach this program's queue, where it must
        // stay; meanwhile events go on as the parse lets them.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        stillParsing = w.ftMain->listing().isEmpty();
    };
    user->TypePath(file);
    user->Click(w.bLad);
    user->EveryTick = {};
    QFile::remove(file);
    QVERIFY(clicked);
    QVERIFY2(stillParsing, "the parse ended before the click could arrive");
    QVERIFY(w.bBrk->Down());
    QVERIFY2(downAt.endsWith(QStringLiteral(" %")), qPrintable(QStringLiteral("the click took effect ") + downAt));
#endif
}

void TstWindow::messageBoxesShowPlainTextCentredOnTheScreen_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("the confirmation box: markup in the path, CR LF") << QStringLiteral("confirmation");
    QTest::newRow("the default error display: markup in the path") << QStringLiteral("save error");
    QTest::newRow("the default error display: an end tag in the excerpt, CR LF") << QStringLiteral("load error");
}

void TstWindow::messageBoxesShowPlainTextCentredOnTheScreen()
{
    QFETCH(QString, box);
#ifdef Q_OS_WIN
    if (box != QLatin1String("load error"))
        QSKIP("Windows allows no < and > in file names");
#endif
    // Markup in the path stays text; each line break of the message is one line break.
    QString target = fixture(QStringLiteral("kaputt.xml"));
    if (box != QLatin1String("load error")) {
        const QString folder = m_tmp.filePath(QStringLiteral("<i>kursiv &amp; <br>umbrochen"));
        QVERIFY(QDir().mkpath(folder));
        target = folder + (box == QLatin1String("save error") ? QStringLiteral("/fehlt/liste.txt")
                                                              : QStringLiteral("/liste.txt"));
    }
    if (box == QLatin1String("confirmation"))
        QVERIFY(writeFile(target, "alt\r\n"));
    // Away from the screen's centre, so that centring over the window shows.
    w.ftMain->move(0, 0);
    QTRY_COMPARE(w.ftMain->pos(), QPoint(0, 0));

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList breaks;
    QPoint centre;
    user->TypePath(target);
    user->Answer([&](QWidget *modal) {
        auto *messageBox = qobject_cast<QMessageBox *>(modal);
        auto *label = messageBox ? messageBox->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")) : nullptr;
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
    user->Click(box == QLatin1String("load error") ? w.bLad : w.bSav);

    if (box == QLatin1String("confirmation")) {
        QCOMPARE(text, target + QStringLiteral("\r\nexisitiert bereits. Überschreiben?"));
        QCOMPARE(readFile(target), QByteArray("alt\r\n"));
    } else if (box == QLatin1String("load error")) {
        QCOMPARE(text, kKaputtLoadError + u'.');
    } else {
        QVERIFY2(text.startsWith(QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(target)),
                 qPrintable(text));
    }
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(breaks.isEmpty(), qPrintable(breaks.join(QStringLiteral(", "))));
    const QPoint screenCentre = w.ftMain->screen()->availableGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centred at %1,%2, the screen's working area at %3,%4")
                            .arg(centre.x()).arg(centre.y()).arg(screenCentre.x()).arg(screenCentre.y())));
}

void TstWindow::qtDialogsSpeakGerman()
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
    user->Answer(describe);
    user->Click(w.bLad);
    user->Answer(describe);
    user->Click(w.bSav);
    QCOMPARE(seen, QStringList({"Öffnen: &Öffnen, Abbrechen", "Speichern unter: Abbrechen, S&peichern"}));
}

void TstWindow::dialogsLeaveNothingInTheUsersConfiguration()
{
#ifdef Q_OS_WIN
    QSKIP("Qt keeps its settings in the registry on Windows");
#else
    // Qt's file dialog remembers its last folder and history in its settings.
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    user->TypePath(m_tmp.filePath(QStringLiteral("liste.txt")));
    user->Click(w.bSav);
    user->CancelDialog();
    user->Click(w.bLad);
    QCOMPARE(user->Log.size(), 3);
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
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TstWindow test(home.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
