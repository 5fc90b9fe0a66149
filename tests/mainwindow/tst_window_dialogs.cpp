// The window driven like a user through its dialogs and boxes: real clicks
// on the buttons, the real file dialogs and message boxes answered as they
// appear, and what the boxes show.

#include "engine/tagimport.h"
#include "testsupport.h"
#include "windowsuite.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>

using namespace xa;
using namespace xa::test;
using namespace testsupport;
using namespace Qt::StringLiterals;

namespace {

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

#ifndef Q_OS_WIN
// Qt's boxes, read from their widgets; on Windows the boxes are the system's.

// The label that shows a message box's text to the user, or null.
QLabel *shownText(QMessageBox *box)
{
    // A message box holds more labels than this one, the icon's among them, so visibility and the
    // exact text together pick the right one. Callers must expect null, for example when the box
    // shows its text in some other widget.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == box->text())
            return label;
    }
    return nullptr;
}

// Pixels clearly darker than the background: the cores of drawn glyphs.
int darkPixels(const QImage &image)
{
    // qGray runs from 0 to 255 and the cut lies in the middle: a pixel of grey 127 counts, one of
    // 128 does not. The faint edges of smoothed glyphs thus drop out, and two drawings of the same
    // text give similar counts.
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
    // CR LF is folded to LF before the split, so that no stray CR is left at a line's end:
    // "a\r\nb" gives the two lines "a" and "b".
    const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    const QFontMetrics metrics(font);
    // The widest line sets the image's width, since nothing is wrapped here and a line cut off at
    // the edge would lower the count.
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    // The 20 are a margin of 10 on either side, matching the offset of 10 at which the lines are
    // drawn. The size is worked out in logical pixels and then scaled: a text 200 wide at a ratio
    // of 2 needs (200 + 20) * 2 = 440 real pixels.
    QImage image(QSize(width + 20, metrics.lineSpacing() * int(lines.size()) + 20) * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    // The ratio must be set before the painter opens on the image, so that the painter works in
    // logical pixels. The glyphs then come out as dense as in a grab of a label with the same
    // ratio, and only then can the two counts be compared.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, not the top, so the ascent is added: the first baseline lies at
    // 10 + ascent, the next one lineSpacing below it.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(10, 10 + metrics.ascent() + metrics.lineSpacing() * i), lines[i]);
    // The painter must let go of the image before its pixels are read.
    painter.end();
    return darkPixels(image);
}

// The height the box's label needs for text at its present width.
int labelHeight(QLabel *label, const QString &text)
{
    // The label is borrowed for the measurement: the other text is set, measured with the label's
    // own font, format and wrapping, and the shown text is put back, so that later measurements
    // and the box itself see no change.
    const QString shown = label->text();
    label->setText(text);
    const int height = label->heightForWidth(label->width());
    label->setText(shown);
    return height;
}
#endif

#ifdef Q_OS_WIN
// The system's own file dialogs while it lives, as the program shows them;
// the other tests answer Qt's.
class SystemDialogs
{
public:
    // The attribute belongs to the whole application, so the object has to live until the last
    // click that opens a dialog. As a local variable it also switches back when a failed check
    // leaves the test early. The destructor sets the attribute to true whatever it was before, so
    // these objects must not be nested.
    SystemDialogs() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }
    ~SystemDialogs() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    // A copy's destructor would switch the system's dialogs off while the first object still
    // counts on them.
    SystemDialogs(const SystemDialogs &) = delete;
    SystemDialogs &operator=(const SystemDialogs &) = delete;
};

// Wine gives itself away by a function of its own in ntdll.
bool runsUnderWine()
{
    // GetModuleHandleW takes no reference on the module, so there is nothing to release. The check
    // for null keeps GetProcAddress from searching the program itself instead of ntdll.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// A desktop's order of dialog buttons, as its style reports it.
class ButtonLayoutStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of base, so the caller must hand over a style that nobody else
    // owns.
    ButtonLayoutStyle(QStyle *base, int layout) : QProxyStyle(base), m_layout(layout) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Only the question about the button order is answered here. Other hints go to the base
        // style, so the boxes otherwise look and act as before.
        if (hint == SH_DialogButtonLayout)
            return m_layout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    // A QDialogButtonBox::ButtonLayout kept as int, the type in which styleHint returns it.
    int m_layout;
};

} // namespace

// QObject has to be the first base, as moc demands. The private slots are the tests: Qt Test finds
// them by name, and a slot ending in _data fills the table of rows for the slot without that
// ending. The answers to dialogs are given to m_user before the click that opens them, because the
// click returns only when the dialogs are closed.
class TestWindowDialogs : public QObject, public WindowSuite
{
    Q_OBJECT

public:
    using WindowSuite::WindowSuite;

private slots:
    void initTestCase();
    // Qt Test calls init before and cleanup after a test function, once for each data row and also
    // when the row fails. A row therefore gets a window of its own and cannot lean on an import
    // made by another.
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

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

    // Dialogs and boxes
    void messageBoxesShowPlainTextCentredOnTheScreen_data();
    void messageBoxesShowPlainTextCentredOnTheScreen();
    void longNamesWrapInsideTheBox_data();
    void longNamesWrapInsideTheBox();
    void qtDialogsSpeakGerman();
    void dialogsLeaveNothingInTheUsersConfiguration();

    // The system's own file dialogs (Windows)
    void systemSaveDialogAddsNoExtension_data();
    void systemSaveDialogAddsNoExtension();
    void systemOpenDialogTakesATypedFullPathTheSecondTime();
};

void TestWindowDialogs::initTestCase()
{
    setUpSuite();
}

void TestWindowDialogs::importShowsTagLinesAndPreparesTheSaveDialog()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    QCOMPARE(m_window.lines(), kKleinTagLines);
    QCOMPARE(m_window.viewLines(), kKleinTagLines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(m_window.sPrz->width(), 0);

    // The save dialog opens in the event file's folder with its name and ".txt".
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    // The first entry carries no proposal, because nothing had been chosen in this window yet. The
    // second shows the folder kept and .xml replaced by .txt.
    QCOMPARE(m_user->m_log, QStringList({"dLad", "dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
    QVERIFY2(m_user->m_viewMismatches.isEmpty(), qPrintable(m_user->m_viewMismatches.join(u'\n')));
}

// path is taken relative to the temporary folder and answer is what closes the warning. shown is
// the log of the second import alone; in it the star marks the box's default button.
void TestWindowDialogs::refusedChoiceChangesNothing_data()
{
    QTest::addColumn<QString>("path"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("shown");
    // The label tells how far the program came: a refused file still ends with "Fertig", while a
    // cancelled dialog leaves the blank that the test put there.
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

void TestWindowDialogs::refusedChoiceChangesNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(QStringList, shown);
    QFETCH(QString, label);
    // The file really exists and holds the contents of klein.xml, so only its name can be the
    // reason for refusing it.
    QVERIFY(writeFile(m_tmp.filePath(QStringLiteral("ereignisse.xml.bak")), readFile(fixture("klein.xml"))));
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    // The first import has already written "Fertig". Without blanking the label and clearing the
    // log, the checks below could not tell the traces of that import from those of the refused
    // choice.
    blankTheProgressLabel();
    m_user->m_log.clear();

    if (path.isEmpty()) {
        m_user->cancelDialog();
    } else {
        // The answers are queued in the order in which the windows appear: first the path for the
        // file dialog, then the button or key for the warning that follows.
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
    // The proposal is still klein.txt and not fehlt.txt: a refused or cancelled choice must not
    // reach the save dialog.
    QCOMPARE(m_user->m_log, QStringList({"dSav proposing " + fixture(QStringLiteral("klein.txt"))}));
}

void TestWindowDialogs::convertAndSave_data()
{
    QTest::addColumn<bool>("braces");
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<bool>("keys"); // full paths typed key by key, the import twice

    QTest::newRow("without braces the group closes with an empty line") << false << kKleinListing << false;
    QTest::newRow("Strukturklammern down puts braces around the group") << true << kKleinListingWithBraces << false;
    // This row imports the same file twice, so that the second path is typed into a dialog whose
    // name field is already filled. It must replace the proposal and not be joined to it.
    QTest::newRow("full paths typed into both dialogs, the second time over the proposal")
        << false << kKleinListing << true;
}

void TestWindowDialogs::convertAndSave()
{
    QFETCH(bool, braces);
    QFETCH(QStringList, listing);
    QFETCH(bool, keys);
    const QString eventFile = fixture(QStringLiteral("klein.xml"));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QStringList dialogs{"dLad"};
    if (keys) {
        // Only the second round meets a proposal, so the four entries expected below differ:
        // "dLad" alone the first time, "dLad proposing" the second. The proposal is written with
        // slashes, the typed path with the system's own separators, and on Windows the two strings
        // are not the same.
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
    // The button is checked in both cases: without the click it must be up, or the plain listing
    // would be tested under the wrong setting.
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
    // The log is compared as a whole, so a question about overwriting would show up as one entry
    // too many.
    QCOMPARE(m_user->m_log, dialogs);
    // The file is compared byte for byte, which covers the encoding and the line ends as well as
    // the words.
    QCOMPARE(readFile(target), textFile(listing));
}

// The rows cover the ways out of the question. Only &Ja and Enter may overwrite; Escape and the
// close button must count as &Nein, so that closing the box in haste loses no file.
void TestWindowDialogs::overwriteQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("overwritten");

    QTest::newRow("&Ja overwrites the file") << QStringLiteral("&Ja") << true;
    QTest::newRow("&Nein keeps the file") << QStringLiteral("&Nein") << false;
    QTest::newRow("Enter overwrites the file: &Ja is the default") << QStringLiteral("Enter") << true;
    QTest::newRow("Escape keeps the file") << QStringLiteral("Escape") << false;
    QTest::newRow("the close button keeps the file") << QStringLiteral("close") << false;
}

void TestWindowDialogs::overwriteQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, overwritten);
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    // The old contents differ from anything the program writes here, so the bytes found afterwards
    // tell plainly whether the file was replaced.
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
    // No conversion ran in this test, so what an accepted save writes is the list of tag lines and
    // not the finished listing.
    QCOMPARE(readFile(target), overwritten ? textFile(kKleinTagLines) : QByteArray("alt\r\n"));
    QCOMPARE(m_window.lines(), kKleinTagLines);
}

void TestWindowDialogs::confirmationButtonsStayInOrderOnEveryDesktop_data()
{
    // The layout travels as int because the style passes it on as the result of styleHint. There
    // is no column for the expected order: it is the same for all the rows, and that is what the
    // test is about.
    QTest::addColumn<int>("layout");

    QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
    QTest::newRow("macOS") << int(QDialogButtonBox::MacLayout);
    QTest::newRow("KDE") << int(QDialogButtonBox::KdeLayout);
    QTest::newRow("GNOME") << int(QDialogButtonBox::GnomeLayout);
    QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
}

void TestWindowDialogs::confirmationButtonsStayInOrderOnEveryDesktop()
{
    QFETCH(int, layout);
    // Only the name is kept, since setStyle deletes the style it replaces and a pointer to the old
    // one would dangle. The style is made anew from this name afterwards.
    const QString styleName = QApplication::style()->name();
    // Ownership goes down a chain: the application owns the new style, and that style owns the
    // base made here.
    QApplication::setStyle(new ButtonLayoutStyle(QStyleFactory::create(styleName), layout));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(target, "alt\r\n"));

    m_user->typePath(target);
    m_user->press(QStringLiteral("&Nein"));
    m_user->click(m_window.bSav);
    // The style is put back before the first comparison. QCOMPARE leaves the function when it
    // fails, and the foreign button order would then stay for the tests that follow.
    QApplication::setStyle(QStyleFactory::create(styleName));
    // Nothing was imported here, so the save dialog has no proposal and the entry is "dSav" alone.
    QCOMPARE(m_user->m_log,
             QStringList({"dSav",
                          "Bestätigen (" + kConfirmationIcon + "): " + QDir::toNativeSeparators(target)
                              + "\r\nexisitiert bereits. Überschreiben? [&Ja*, &Nein]"}));
    QCOMPARE(readFile(target), QByteArray("alt\r\n"));
}

void TestWindowDialogs::loadErrorGoesToTheDefaultErrorDisplay()
{
    // A good import comes first, so that the empty lists below prove something: the failed load
    // has cleared them, whereas a refused choice leaves them as they were.
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    blankTheProgressLabel();
    m_user->m_log.clear();

    m_user->typePath(fixture(QStringLiteral("kaputt.xml")));
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bLad);
    // The caption is the executable's name; the text ends in a letter and gets a ".".
    QCOMPARE(m_user->m_log,
             QStringList({"dLad proposing " + fixture(QStringLiteral("klein.xml")),
                          QCoreApplication::applicationName() + " (Critical): " + kKaputtLoadError + ". [OK*]"}));
    QCOMPARE(m_window.lines(), QStringList());
    QCOMPARE(m_window.viewLines(), QStringList());
    // The label keeps the blank set above: a load that breaks off does not report "Fertig".
    QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));

    // The window goes on working, with the save dialog prepared for the broken file.
    m_user->m_log.clear();
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    // Unlike a refused file, a broken one counts as chosen. The proposal changes from klein.txt to
    // kaputt.txt although the load failed.
    QCOMPARE(m_user->m_log, QStringList({"dSav proposing " + fixture(QStringLiteral("kaputt.txt"))}));
}

void TestWindowDialogs::saveErrorGoesToTheDefaultErrorDisplay()
{
    importThroughTheDialog(fixture(QStringLiteral("klein.xml")));
    // The folder "fehlt" is not created, so the file cannot be created in it, on any system.
    const QString target = m_tmp.filePath(QStringLiteral("fehlt/liste.txt"));
    m_user->typePath(target);
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bSav);

    // The size is checked first, because at(2) below is only allowed on a list of at least three
    // entries: the import, the save dialog and the error box.
    QCOMPARE(m_user->m_log.size(), 3);
    // The operating system's words for the failure are its own; they end in a letter.
    const QString shown = m_user->m_log.at(2);
    // The path is shown as the system writes it: with backslashes on Windows.
    const QString start = QCoreApplication::applicationName() + " (Critical): Datei \""
        + QDir::toNativeSeparators(target) + "\" kann nicht erstellt werden. ";
    // The ending ". [OK*]" has 7 characters. With more than 8 after start, at least 2 remain for
    // the system's words, so a box without a reason fails the test.
    QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 8 && shown.endsWith(QStringLiteral(". [OK*]")),
             qPrintable(shown));
    QVERIFY(!QFile::exists(target));
    // A failed save must not cost the user the listing: it stays in the window and can be saved
    // elsewhere.
    QCOMPARE(m_window.lines(), kKleinTagLines);
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
}

void TestWindowDialogs::saveBeforeAnyImportWritesTheEmptyListingAsTyped()
{
    const QString target = m_tmp.filePath(QStringLiteral("leer"));
    m_user->typePath(target);
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log, QStringList({"dSav"}));
    QCOMPARE(readFile(target), QByteArray());
    // No extension is added to the typed name.
    QVERIFY(!QFile::exists(target + QStringLiteral(".txt")));
    // Removing succeeds only when the file is there, so this also proves that saving an empty
    // listing creates an empty file and is not skipped.
    QVERIFY(QFile::remove(target));
}

void TestWindowDialogs::messageBoxesShowPlainTextCentredOnTheScreen_data()
{
    // The name of the box decides two things in the test: which path provokes it, and whether the
    // load or the save button is clicked.
    QTest::addColumn<QString>("box");
    QTest::newRow("the warning box") << QStringLiteral("warning");
    QTest::newRow("the confirmation box: markup in the path, CR LF") << QStringLiteral("confirmation");
    QTest::newRow("the default error display: markup in the path") << QStringLiteral("save error");
    QTest::newRow("the default error display: an end tag in the excerpt, CR LF") << QStringLiteral("load error");
}

void TestWindowDialogs::messageBoxesShowPlainTextCentredOnTheScreen()
{
    QFETCH(QString, box);
    // Markup in the path stays text; each line break of the message is one line break.
#ifdef Q_OS_WIN
    // Windows allows no < and > in file names, but "&".
    const QString markup = QStringLiteral("Müller & Söhne");
#else
    // Read as rich text, the tags would vanish, "&amp;" would shrink to "&" and "<br>" would break
    // the line. A box that shows plain text keeps all of it.
    const QString markup = QStringLiteral("<i>kursiv &amp; <br>umbrochen");
#endif
    // This default serves the load error, where the markup comes from the excerpt of the broken
    // file. The other boxes replace the path below.
    QString target = fixture(QStringLiteral("kaputt.xml"));
    if (box == QLatin1String("warning")) {
        target = m_tmp.filePath(QStringLiteral("fehlt.xml"));
    } else if (box != QLatin1String("load error")) {
        const QString folder = m_tmp.filePath(markup);
        // The folder with the markup must exist, so that the save error comes from the missing
        // "fehlt" below it and the confirmation finds its file.
        QVERIFY(QDir().mkpath(folder));
        target = folder
            + (box == QLatin1String("save error") ? QStringLiteral("/fehlt/liste.txt") : QStringLiteral("/liste.txt"));
    }
    if (box == QLatin1String("confirmation"))
        QVERIFY(writeFile(target, "alt\r\n"));
    // Away from the screen's centre, so that centring over the window shows.
    m_window.ftMain->move(0, 0);
    // A window system may carry out a move later than it is asked for, so the test waits until the
    // position is reported.
    QTRY_COMPARE(m_window.ftMain->pos(), QPoint(0, 0));

    // These variables are filled by the answer while the click is running, and are checked after
    // it. Checks such as QCOMPARE return from the function they stand in, so they belong behind
    // the click and not in the answer.
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList breaks;
    QPoint centre;
    m_user->typePath(target);
#ifdef Q_OS_WIN
    // The system's box shows the message in its text control as it is.
    format = Qt::PlainText;
    QPoint screenCentre;
    // The text stands until a box is answered, so a box that never appears fails the check of
    // input at the end.
    QString input = QStringLiteral("no box");
    m_user->answerNative([&](const NativeBox &messageBox) {
        // The box belongs to the main window, which takes no input meanwhile.
        const auto mainWindow = reinterpret_cast<HWND>(m_window.ftMain->winId());
        // A box without the right owner could slip behind the main window, and the user would face
        // a window that does not react.
        if (GetWindow(messageBox.window(), GW_OWNER) != mainWindow)
            input = QStringLiteral("the box does not belong to the main window");
        else
            input = IsWindowEnabled(mainWindow) ? QStringLiteral("the main window takes input") : QString();
        text = messageBox.text();
        centre = messageBox.frame().center();
        screenCentre = NativeBox::workingAreaOf(m_window.ftMain.get()).center();
        // The last button is the one that changes nothing: &Nein in the confirmation, and OK where
        // it is the only one.
        return messageBox.press(messageBox.buttons().constLast().text);
    });
#else
    m_user->answer([&](QWidget *modal) {
        auto *messageBox = qobject_cast<QMessageBox *>(modal);
        QLabel *label = messageBox ? shownText(messageBox) : nullptr;
        // Without a label that shows the text there is nothing to measure. The variables then keep
        // their first values, and AutoText fails the comparison of the format below.
        if (!label)
            return false;
        text = messageBox->text();
        format = label->textFormat();
        // As many lines as with "\n" for each "\r\n", and fewer than with two.
        QString single = text;
        single.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString doubled = text;
        doubled.replace(QStringLiteral("\r\n"), QStringLiteral("\n\n"));
        // With one CR LF in a message of two short lines, single needs two lines and doubled
        // three, and the label must match the first. The second comparison is needed too: if the
        // label ignored line breaks altogether, all three heights would be equal and the first
        // comparison would pass.
        const int shown = labelHeight(label, text);
        if (shown != labelHeight(label, single))
            breaks << QStringLiteral("CR LF is not one line break");
        if (text.contains(QStringLiteral("\r\n")) && shown >= labelHeight(label, doubled))
            breaks << QStringLiteral("CR LF is no line break at all");
        centre = messageBox->frameGeometry().center();
        // The box has to be closed in any case, or the click on the main window that opened it
        // would not return. The last button must be the one that keeps the file, as the check
        // after the click expects.
        QTest::mouseClick(messageBox->buttons().constLast(), Qt::LeftButton);
        return true;
    });
    // The available geometry leaves out panels and docks, so the centre is that of the space left
    // to windows, not of the whole screen.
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
        // Only the beginning can be compared, because the operating system's own words for the
        // failure follow it.
        QVERIFY2(text.startsWith(
                     QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(QDir::toNativeSeparators(target))),
                 qPrintable(text));
    }
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(breaks.isEmpty(), qPrintable(breaks.join(QStringLiteral(", "))));
#ifdef Q_OS_WIN
    QVERIFY2(input.isEmpty(), qPrintable(input));
#endif
    // Halving odd sizes shifts a centre by a pixel. The distances in x and y are added: one pixel
    // off in both makes 2 and passes, two in one and one in the other make 3 and fail.
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centred at %1,%2, the screen's working area at %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}

void TestWindowDialogs::longNamesWrapInsideTheBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("name"); // of the file, in folders of such names when it holds blanks
    // 196 letters and ".txt" make a name of 200 characters without a blank, so wrapping at blanks
    // alone cannot keep it inside the box. The other name tests the opposite case, a long text
    // with many places to break.
    const QString word = QString(196, u'a') + QStringLiteral(".txt");
    const QString words = QStringLiteral("ein Ordner mit einem recht langen Namen aus vielen kurzen Wörtern");
    QTest::newRow("the overwrite question") << QStringLiteral("confirmation") << word;
    QTest::newRow("the create error") << QStringLiteral("save error") << word;
    QTest::newRow("the overwrite question, many words") << QStringLiteral("confirmation") << words;
    QTest::newRow("the create error, many words") << QStringLiteral("save error") << words;
}

void TestWindowDialogs::longNamesWrapInsideTheBox()
{
    QFETCH(QString, box);
    QFETCH(QString, name);
    QString folder = m_tmp.path();
    if (name.contains(u' ')) {
        // The phrase is used for two nested folders and again for the file, so the path holds it
        // three times and is sure to need several lines.
        folder += u'/' + name + u'/' + name;
        QVERIFY(QDir().mkpath(folder));
    }
    QString target = folder + u'/' + name;
    // The confirmation needs a file that exists, the create error a folder that does not.
    if (box == QLatin1String("confirmation"))
        QVERIFY(writeFile(target, "alt\r\n"));
    else
        target = folder + QStringLiteral("/fehlt/") + name;

    // The test starts out failed. Only an answer that has looked at a box can clear the text, so a
    // box that never came is reported as well.
    QString problem = QStringLiteral("no message box");
    m_user->typePath(target);
#ifdef Q_OS_WIN
    // The system lays the box out; it must stay on the screen and hold all of
    // its text.
    m_user->answerNative([&](const NativeBox &messageBox) {
        const QRect screen = NativeBox::workingAreaOf(m_window.ftMain.get());
        // The checks go from the outside in, and the first that fails gives the message: the box
        // on the screen, the text's area in the box, the right text, and at last all of it
        // visible.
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
    // The failure is expected for one row only, the overwrite question with the single long word,
    // and the condition picks it out. The call must come before the check it excuses; should that
    // check pass after all, Qt Test reports it as an unexpected pass.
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
            // The label's position is relative to its parent, so it is mapped into the box's
            // coordinates before the two rectangles are compared.
            problem = QStringLiteral("the box reaches beyond the screen");
        } else if (!messageBox->rect().contains(QRect(label->mapTo(messageBox, QPoint()), label->size()))) {
            problem = QStringLiteral("the text reaches beyond the box");
        } else {
            // All of the text is drawn when the label holds as much ink as
            // the text drawn freely; a name cut off at the edge leaves less.
            const int shown = darkPixels(label->grab().toImage());
            const int whole = darkPixelsOfText(messageBox->text(), label->font(), label->devicePixelRatioF());
            // Five percent may be missing, as glyphs can fall on the pixels a little differently
            // in the two drawings: of 2000 dark pixels the label must show at least 1900. More
            // than the whole is no fault.
            problem = shown >= whole * 95 / 100
                ? QString()
                : QStringLiteral("the box shows %1 dark pixels of the text's %2").arg(shown).arg(whole);
        }
        // The button is clicked even after a problem was found, since an open box would keep the
        // test waiting. The verdict leaves the answer through problem.
        QTest::mouseClick(messageBox->buttons().constLast(), Qt::LeftButton);
        return true;
    });
    m_user->click(m_window.bSav);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
#endif
    // The last button was pressed, so the question was answered with &Nein and the old contents
    // must still be there.
    if (box == QLatin1String("confirmation"))
        QCOMPARE(readFile(target), QByteArray("alt\r\n"));
}

void TestWindowDialogs::qtDialogsSpeakGerman()
{
    if (!m_qtTexts)
        QSKIP("Qt's German texts come only with the packed program here");
    QStringList seen;
    // One function answers both dialogs. It reads title and buttons while the dialog is open,
    // because the texts are to be checked as the user sees them.
    const auto describe = [&seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        QStringList buttons;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
            buttons << button->text();
        // The order of the buttons depends on the desktop, so they are sorted. The sort goes by
        // character code, which puts "&Öffnen" before "Abbrechen", as "&" comes before the
        // letters.
        buttons.sort();
        seen << dialog->windowTitle() + QStringLiteral(": ") + buttons.join(QStringLiteral(", "));
        // The dialog is left without a choice, so no file is loaded or saved.
        dialog->reject();
        return true;
    };
    // An answer serves one dialog, so it is given again before the second click.
    m_user->answer(describe);
    m_user->click(m_window.bLad);
    m_user->answer(describe);
    m_user->click(m_window.bSav);
    QCOMPARE(seen, QStringList({"Öffnen: &Öffnen, Abbrechen", "Speichern unter: Abbrechen, S&peichern"}));
}

void TestWindowDialogs::dialogsLeaveNothingInTheUsersConfiguration()
{
#ifdef Q_OS_WIN
    // As the program runs: with the system's dialogs. Qt's own file dialog
    // keeps its folder and history under this key; earlier tests used it.
    SystemDialogs system;
    // The key is deleted before the first dialog opens, so that its presence at the end can only
    // come from this test. The result is not looked at, since a key that is missing already is
    // just as good.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
#endif
    const QString eventFile = fixture(QStringLiteral("klein.xml"));
    const QString target = m_tmp.filePath(QStringLiteral("liste.txt"));
    // Every dialog and box, accepted and cancelled, and the window closed
    // during a run.
    m_user->cancelDialog();
    m_user->click(m_window.bLad);
    m_user->typePath(m_tmp.filePath(QStringLiteral("fehlt.xml")));
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bLad);
    m_user->typePath(fixture(QStringLiteral("kaputt.xml")));
    m_user->press(QStringLiteral("OK"));
    m_user->click(m_window.bLad);
    m_user->typePath(eventFile);
    m_user->click(m_window.bLad);
    m_user->cancelDialog();
    m_user->click(m_window.bSav);
    // The same target is saved twice on purpose: the first save creates the file without a
    // question, and only because of it does the second one ask.
    m_user->typePath(target);
    m_user->click(m_window.bSav);
    m_user->typePath(target);
    m_user->press(QStringLiteral("&Nein"));
    m_user->click(m_window.bSav);
    // The click on bEnd is arranged beforehand and falls into the run that the next click starts,
    // as bCnv's click does not return before the run is over.
    m_user->duringRun(QStringLiteral("Ende"), [this] { QTest::mouseClick(m_window.bEnd, Qt::LeftButton); });
    m_user->click(m_window.bCnv);
    // Four load dialogs, three save dialogs, the warning, the load error, the question and the
    // entry from the run make 11. A dialog that failed to appear would leave a path untested, and
    // the check for leftovers would prove less.
    QCOMPARE(m_user->m_log.size(), 11);
    QCOMPARE(m_user->m_log.constLast(), QStringLiteral("during the run: Ende"));
    // Closing the window does not cut the run short: the listing is complete. The file below still
    // holds the tag lines, because it was saved before the conversion.
    QCOMPARE(m_window.lines(), kKleinListing);
    QCOMPARE(readFile(target), textFile(kKleinTagLines));
    QVERIFY(!m_window.ftMain->isVisible());

#ifdef Q_OS_WIN
    // The rest of the registry is compared before and after this test by
    // werkzeuge/windows-bauen.sh.
    HKEY key = nullptr;
    // Opening the key is only a way to ask whether it exists. The handle is valid on success alone
    // and is closed before the check, which may leave the function.
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
    QVERIFY2(opened != ERROR_SUCCESS, "HKCU\\Software\\QtProject was written");
#else
    QStringList written;
    // Hidden files are included, because settings usually lie in folders and files whose names
    // begin with a dot. Folders alone are not reported.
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

void TestWindowDialogs::systemSaveDialogAddsNoExtension_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("a name without an extension stays without one") << QStringLiteral("ohneendung");
    // The name is kept although the filter asks for another extension; neither x.xml.txt nor x.txt
    // may appear.
    QTest::newRow("another extension than the filter's stays alone") << QStringLiteral("x.xml");
    QTest::newRow("the filter's extension is not doubled") << QStringLiteral("liste.txt");
}

void TestWindowDialogs::systemSaveDialogAddsNoExtension()
{
#ifndef Q_OS_WIN
    QSKIP("The system's own file dialogs are Windows'");
#else
    QFETCH(QString, name);
    SystemDialogs system;
    // A folder of its own, empty at first and removed at the end of the test, makes it possible to
    // compare the complete list of files below.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString eventFile = folder.filePath(QStringLiteral("anlage.xml"));
    QVERIFY(writeFile(eventFile, readFile(fixture(QStringLiteral("klein.xml")))));
    m_user->typePath(eventFile);
    m_user->click(m_window.bLad);
    QCOMPARE(m_window.lines(), kKleinTagLines);

    // The save dialog opens in the event file's folder; only the name is typed.
    m_user->typePath(name);
    m_user->click(m_window.bSav);
    QCOMPARE(m_user->m_log.size(), 2);
    // The system's dialog is logged in words of its own and proposes the bare file name, where
    // Qt's dialog shows the full path.
    QCOMPARE(m_user->m_log.at(1), QStringLiteral("file dialog proposing anlage.txt"));
    // Exactly two files may be there, sorted by name, and "anlage.xml" comes before all three
    // names in the table. An extension added by the dialog would change the second entry.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), QStringList({QStringLiteral("anlage.xml"), name}));
    QCOMPARE(readFile(folder.filePath(name)), textFile(kKleinTagLines));
#endif
}

void TestWindowDialogs::systemOpenDialogTakesATypedFullPathTheSecondTime()
{
#ifndef Q_OS_WIN
    QSKIP("The system's own file dialogs are Windows'");
#else
    SystemDialogs system;
    // A second event file, whose lines differ from klein.xml's.
    const QString second = m_tmp.filePath(QStringLiteral("zweite.xml"));
    QVERIFY(writeFile(second, "<?xml version=\"1.0\"?>\n<events><event name=\"Zweite\"/></events>\n"));
    Listing expected;
    // The expected lines come from the engine itself, called without the window and with a
    // progress function that does nothing. The test thus compares the window with the import and
    // need not spell out the format.
    QVERIFY(ImportTagLines(second, expected, [](int) {}));
    QStringList secondLines;
    for (qsizetype i = 0; i < expected.count(); ++i)
        secondLines << expected.at(i);

    const QString first = QDir::toNativeSeparators(fixture(QStringLiteral("klein.xml")));
    m_user->typeIntoSystemDialog(first);
    m_user->click(m_window.bLad);
    QCOMPARE(m_window.lines(), kKleinTagLines);
    // The second time the dialog proposes the last name, selected, so that
    // the typed path replaces it. (Wine's newer item dialog, which Qt showed,
    // left it unselected, and the typed path went in front of it.)
    m_user->typeIntoSystemDialog(QDir::toNativeSeparators(second));
    m_user->click(m_window.bLad);
    // The proposal in the third entry shows that the second dialog really had a name in its field.
    // The lines compared afterwards come from the second file, so the typed path took its place
    // completely.
    const QStringList shown{"file dialog", "typed " + first, "file dialog proposing klein.xml",
                            "typed " + QDir::toNativeSeparators(second)};
    QCOMPARE(m_user->m_log, shown);
    QCOMPARE(m_window.lines(), secondLines);
#endif
}

int main(int argc, char *argv[])
{
    return runWindowSuite<TestWindowDialogs>(argc, argv);
}

#include "tst_window_dialogs.moc"
