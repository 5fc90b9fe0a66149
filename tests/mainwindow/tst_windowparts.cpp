// The window's parts without the user path: its layout at 96, 120 and 144
// dpi in whole device pixels, focus,
// the list's rows (whole glyphs at any scale, copying a line), the progress
// indicator's operations, and the texts of the default error display.

#include "engine/errors.h"
#include "mainwindow/startup.h"
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace xa;
using namespace xa::test;

namespace {

// Counts deliveries of its own posted event: tells whether a call let
// pending events through.
class PostedProbe : public QObject
{
public:
    int Delivered = 0;
    void Post() { QCoreApplication::postEvent(this, new QEvent(ProbeType)); }
    // Drops an undelivered event so that it cannot reach a later check.
    void Discard() { QCoreApplication::removePostedEvents(this, ProbeType); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != ProbeType)
            return QObject::event(event);
        ++Delivered;
        return true;
    }

private:
    static constexpr QEvent::Type ProbeType = QEvent::Type(QEvent::User + 18);
};

// Throws the messages as EngineErrors, each wrapping the next; the last one
// as a std::runtime_error when standard is set.
[[noreturn]] void throwNested(const QStringList &messages, bool standard)
{
    if (messages.size() == 1) {
        if (standard)
            throw std::runtime_error(messages.first().toStdString());
        throw EngineError(messages.first());
    }
    try {
        throwNested(messages.mid(1), standard);
    } catch (...) {
        std::throw_with_nested(EngineError(messages.first()));
    }
}

// Wine gives itself away by a function of its own in ntdll.
bool runsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

} // namespace

class TestWindowParts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Layout and focus
    void startsEmptyAndBlank();
    void designedGeometry_data();
    void designedGeometry();
    void bevelsAreOnePixel_data();
    void bevelsAreOnePixel();
    void narrowingShrinksTheProgressPanelFirst_data();
    void narrowingShrinksTheProgressPanelFirst();
    void onlyTheListTakesFocus();
    void listScrollsSidewaysToTheExtentOnly_data();
    void listScrollsSidewaysToTheExtentOnly();

    // The list's rows
    void glyphsAreDrawnWhole_data();
    void glyphsAreDrawnWhole();
    void ctrlCCopiesTheLine_data();
    void ctrlCCopiesTheLine();
    void everyLineCanBeRead_data();
    void everyLineCanBeRead();

    // Progress indicator
    void riseShowsPercentAndBar_data();
    void riseShowsPercentAndBar();
    void callsThatShowNothing_data();
    void callsThatShowNothing();
    void resizeBlanksTheIndicatorUntilTheNextRise();
    void finishShowsFertig_data();
    void finishShowsFertig();

    // Default error display
    void defaultErrorText_data();
    void defaultErrorText();
    void innermostMessageIsShown_data();
    void innermostMessageIsShown();
    void applicationTitle_data();
    void applicationTitle();

private:
    // Plays steps such as "show 5", "reset", "finish", "resize" on the indicator.
    void play(const QStringList &steps);

    Window m_window;
};

void TestWindowParts::init()
{
    const QString problem = m_window.open();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestWindowParts::cleanup()
{
    m_window.ftMain.reset();
}

void TestWindowParts::play(const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QStringLiteral("show ")))
            m_window.ftMain->progress().ShowProgress(step.mid(5).toInt(), ProgressOrder::RememberAfterEvents);
        else if (step == QLatin1String("reset"))
            m_window.ftMain->progress().ResetProgress();
        else if (step == QLatin1String("finish"))
            m_window.ftMain->progress().FinishProgress();
        else if (step == QLatin1String("resize"))
            m_window.ftMain->resize(m_window.ftMain->width() - 30, m_window.ftMain->height());
        else
            QFAIL(qPrintable("unknown step " + step));
    }
}

void TestWindowParts::startsEmptyAndBlank()
{
    QCOMPARE(m_window.ftMain->windowTitle(), QStringLiteral("XML-Auswerter für das Rangierkontor"));
    QCOMPARE(m_window.lTxt->model()->rowCount(), 0);
    QVERIFY(!m_window.bBrk->Down());
    // The resize handler ran before the window was first seen.
    QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));
    QCOMPARE(m_window.sPrz->width(), 0);
    // The listing's columns need a fixed pitch.
    QVERIFY(QFontInfo(m_window.lTxt->font()).fixedPitch());
}

namespace {

// The resolution this run's screen has, in pixels per inch.
int screenDpi()
{
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

} // namespace

void TestWindowParts::designedGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("bounds"); // the window: its client area
    QTest::addColumn<int>("fontHeight"); // in pixels

    // Each designed value times dpi / 120, rounded once, a half away from
    // zero; bevels stay one pixel. Only the rows of this run's resolution.
    const auto row = [](int dpi, const char *what, const char *name, QRect bounds, int fontHeight) {
        if (dpi == screenDpi())
            QTest::addRow("%d dpi: %s", dpi, what) << QString::fromLatin1(name) << bounds << fontHeight;
    };
    // Four fifths of the design.
    row(96, "the client area is 1030 x 500, fonts 10 high", "ftMain", QRect(0, 0, 1030, 500), 10);
    row(96, "pTxt fills all above the bar", "pTxt", QRect(0, 0, 1030, 481), 10);
    row(96, "lTxt fills pTxt inside its bevel", "lTxt", QRect(1, 1, 1028, 479), 10);
    row(96, "pBtn keeps 19 pixels at the bottom", "pBtn", QRect(0, 481, 1030, 19), 10);
    row(96, "pPrz fills the bar left of the buttons", "pPrz", QRect(1, 1, 588, 17), 10);
    row(96, "lPrz spans pPrz inside its two bevels", "lPrz", QRect(2, 2, 584, 13), 10);
    row(96, "bBrk is 88 wide", "bBrk", QRect(589, 1, 88, 17), 10);
    row(96, "bLad follows", "bLad", QRect(677, 1, 88, 17), 10);
    row(96, "bCnv follows", "bCnv", QRect(765, 1, 88, 17), 10);
    row(96, "bSav follows", "bSav", QRect(853, 1, 88, 17), 10);
    row(96, "bEnd ends at the bar's bevel", "bEnd", QRect(941, 1, 88, 17), 10);
    // The design itself.
    row(120, "the client area is 1287 x 625, fonts 13 high", "ftMain", QRect(0, 0, 1287, 625), 13);
    row(120, "pTxt fills all above the bar", "pTxt", QRect(0, 0, 1287, 601), 13);
    row(120, "lTxt fills pTxt inside its bevel", "lTxt", QRect(1, 1, 1285, 599), 13);
    row(120, "pBtn keeps 24 pixels at the bottom", "pBtn", QRect(0, 601, 1287, 24), 13);
    row(120, "pPrz fills the bar left of the buttons", "pPrz", QRect(1, 1, 735, 22), 13);
    row(120, "lPrz spans pPrz inside its two bevels", "lPrz", QRect(2, 2, 731, 18), 13);
    row(120, "bBrk is 110 wide", "bBrk", QRect(736, 1, 110, 22), 13);
    row(120, "bLad follows", "bLad", QRect(846, 1, 110, 22), 13);
    row(120, "bCnv follows", "bCnv", QRect(956, 1, 110, 22), 13);
    row(120, "bSav follows", "bSav", QRect(1066, 1, 110, 22), 13);
    row(120, "bEnd ends at the bar's bevel", "bEnd", QRect(1176, 1, 110, 22), 13);
    // Six fifths: 1544.4 x 750, a bar of 28.8, buttons 132, fonts 15.6.
    row(144, "the client area is 1544 x 750, fonts 16 high", "ftMain", QRect(0, 0, 1544, 750), 16);
    row(144, "pTxt fills all above the bar", "pTxt", QRect(0, 0, 1544, 721), 16);
    row(144, "lTxt fills pTxt inside its bevel", "lTxt", QRect(1, 1, 1542, 719), 16);
    row(144, "pBtn keeps 29 pixels at the bottom", "pBtn", QRect(0, 721, 1544, 29), 16);
    row(144, "pPrz fills the bar left of the buttons", "pPrz", QRect(1, 1, 882, 27), 16);
    row(144, "lPrz spans pPrz inside its two bevels", "lPrz", QRect(2, 2, 878, 23), 16);
    row(144, "bBrk is 132 wide", "bBrk", QRect(883, 1, 132, 27), 16);
    row(144, "bLad follows", "bLad", QRect(1015, 1, 132, 27), 16);
    row(144, "bCnv follows", "bCnv", QRect(1147, 1, 132, 27), 16);
    row(144, "bSav follows", "bSav", QRect(1279, 1, 132, 27), 16);
    row(144, "bEnd ends at the bar's bevel", "bEnd", QRect(1411, 1, 132, 27), 16);
}

void TestWindowParts::designedGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, bounds);
    QFETCH(int, fontHeight);
    // Whole device pixels: Qt scales nothing by a fraction.
    QCOMPARE(m_window.ftMain->devicePixelRatio(), 1.0);
    QWidget *widget
        = name == QLatin1String("ftMain") ? m_window.ftMain.get() : m_window.ftMain->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable("no widget " + name));
    const QRect actual = widget->isWindow() ? QRect(QPoint(), widget->size()) : widget->geometry();
    QCOMPARE(actual, bounds);
    // The window's font and the list's own font; the others take the window's.
    QCOMPARE(widget->font().pixelSize(), fontHeight);
}

void TestWindowParts::bevelsAreOnePixel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rings"); // outermost first: "light", "dark" or "face"

    QTest::newRow("the bar: raised") << QStringLiteral("pBtn") << QStringList{"light/dark", "face"};
    QTest::newRow("a button: lowered outside, raised inside")
        << QStringLiteral("bEnd") << QStringList{"dark/light", "light/dark", "face"};
    QTest::newRow("the progress panel: lowered outside, raised inside")
        << QStringLiteral("pPrz") << QStringList{"dark/light", "light/dark", "face"};
}

void TestWindowParts::bevelsAreOnePixel()
{
    QFETCH(QString, name);
    QFETCH(QStringList, rings);
    auto *panel = m_window.ftMain->findChild<TPanel *>(name);
    QVERIFY(panel);
    // The panel alone, in device pixels, its children left out.
    QImage image(panel->size() * panel->devicePixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(panel->devicePixelRatio());
    panel->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QColor light = panel->palette().color(QPalette::Light);
    const QColor dark = panel->palette().color(QPalette::Dark);
    const QColor face = panel->Color();
    const auto colour = [&](const QString &ring) {
        return ring == QLatin1String("light") ? light : ring == QLatin1String("dark") ? dark : face;
    };
    // Each ring one pixel: ring i is the i-th pixel from the top-left and
    // from the bottom-right, taken beside the corners.
    const int x = image.width() / 8;
    const int y = image.height() / 2;
    for (int i = 0; i < rings.size(); ++i) {
        const QStringList sides = rings[i].split(u'/');
        const QRgb topLeft = colour(sides.first()).rgb();
        const QRgb bottomRight = colour(sides.last()).rgb();
        QCOMPARE(image.pixel(x, i), topLeft);
        QCOMPARE(image.pixel(i, y), topLeft);
        QCOMPARE(image.pixel(x, image.height() - 1 - i), bottomRight);
        QCOMPARE(image.pixel(image.width() - 1 - i, y), bottomRight);
    }
}

void TestWindowParts::narrowingShrinksTheProgressPanelFirst_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("progressWidth");

    QTest::newRow("at the designed width") << 1030 << 588;
    QTest::newRow("narrower: the progress panel loses the difference") << 800 << 358;
    QTest::newRow("one pixel of progress panel left") << 443 << 1;
    QTest::newRow("the buttons take the whole bar") << 442 << 0;
    QTest::newRow("narrower still: the buttons keep their width") << 300 << 0;
}

void TestWindowParts::narrowingShrinksTheProgressPanelFirst()
{
    QFETCH(int, width);
    QFETCH(int, progressWidth);
    m_window.ftMain->resize(width, 500);

    QCOMPARE(m_window.pPrz->width(), progressWidth);
    QCOMPARE(m_window.pTxt->width(), width);
    // From left to right, side by side, "Ende" at the bar's right bevel.
    QList<TPanel *> buttons{m_window.bBrk, m_window.bLad, m_window.bCnv, m_window.bSav, m_window.bEnd};
    std::sort(buttons.begin(), buttons.end(), [](TPanel *a, TPanel *b) { return a->x() < b->x(); });
    QStringList captions;
    for (TPanel *button : buttons)
        captions << button->Caption();
    QCOMPARE(captions,
             QStringList({"Strukturklammern", "XML einlesen", "Liste umwandeln", "Liste abspeichern", "Ende"}));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->size(), QSize(88, 17));
        QCOMPARE(buttons[i]->x(), width - 1 - 88 * int(buttons.size() - i));
    }
}

void TestWindowParts::onlyTheListTakesFocus()
{
    QStringList focusable;
    for (QWidget *child : m_window.ftMain->findChildren<QWidget *>()) {
        if (child != m_window.lTxt && !m_window.lTxt->isAncestorOf(child) && child->focusPolicy() != Qt::NoFocus)
            focusable << child->objectName() + u' ' + QLatin1String(child->metaObject()->className());
    }
    QCOMPARE(focusable, QStringList());
    QVERIFY((m_window.lTxt->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus);
    QCOMPARE(m_window.ftMain->focusWidget(), m_window.lTxt);
    // A click on a button leaves the focus with the list.
    QTest::mouseClick(m_window.bBrk, Qt::LeftButton);
    QCOMPARE(m_window.ftMain->focusWidget(), m_window.lTxt);
}

void TestWindowParts::listScrollsSidewaysToTheExtentOnly_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lineLength");

    QTest::newRow("a wide window shows no horizontal scroll bar") << 1030 << 400;
    QTest::newRow("a narrow window scrolls short lines to the extent") << 600 << 10;
    QTest::newRow("a narrow window scrolls long lines no further") << 600 << 400;
}

void TestWindowParts::listScrollsSidewaysToTheExtentOnly()
{
    QFETCH(int, width);
    QFETCH(int, lineLength);
    const QString line = QString(lineLength, u'x');
    m_window.ftMain->listing().append(line);
    m_window.ftMain->model().sync();
    m_window.ftMain->resize(width, 500);
    QCoreApplication::processEvents();

    const int viewport = m_window.lTxt->viewport()->width();
    QCOMPARE(m_window.lTxt->horizontalScrollBar()->maximum(), qMax(0, 1000 - viewport));
    QCOMPARE(m_window.lTxt->horizontalScrollBar()->isVisible(), viewport < 1000);
    // The window cuts the line off; the listing keeps all of it.
    QCOMPARE(m_window.ftMain->listing().at(0), line);
}

void TestWindowParts::glyphsAreDrawnWhole_data()
{
    // Monospace faces whose ink reaches beyond their line spacing by different
    // amounts, all installed by werkzeuge/einrichten.sh.
    QTest::addColumn<QString>("family"); // empty: the list's own font

    QTest::newRow("the list's own font") << QString();
#ifndef Q_OS_WIN
    // Wine draws this face hinted and unsmoothed at 10 pixels, and loses
    // stems and dots; the list never asks for it on Windows.
    QTest::newRow("Liberation Mono") << QStringLiteral("Liberation Mono");
#endif
    QTest::newRow("DejaVu Sans Mono") << QStringLiteral("DejaVu Sans Mono");
    QTest::newRow("Noto Mono") << QStringLiteral("Noto Mono");
    QTest::newRow("FreeMono") << QStringLiteral("FreeMono");
}

namespace {

// The first and last pixel rows of image with ink (clearly darker than the
// white background; the faint smoothed edge of a stroke is not), or {-1, -1}.
std::pair<int, int> inkRows(const QImage &image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 224) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// Whether a pixel is nearer to the ink's grey than to the background's.
bool isInk(QRgb pixel, int ink, int background)
{
    return std::abs(qGray(pixel) - ink) < std::abs(qGray(pixel) - background);
}

// The first and last pixel rows of image with ink in them, or {-1, -1}.
std::pair<int, int> inkRows(const QImage &image, int ink, int background)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(image.pixel(x, y), ink, background)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// How many spots of ink image holds: groups of ink pixels, pixels touching
// at a side or a corner counting as one group.
int inkSpots(const QImage &image, int ink, int background)
{
    QImage left = image.convertToFormat(QImage::Format_RGB32);
    const QRgb blank = qRgb(background, background, background);
    int spots = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            if (!isInk(left.pixel(x, y), ink, background))
                continue;
            ++spots;
            // Wipe the group out, so that it is counted once.
            QList<QPoint> open{QPoint(x, y)};
            left.setPixel(x, y, blank);
            while (!open.isEmpty()) {
                const QPoint at = open.takeLast();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint next = at + QPoint(dx, dy);
                        if (left.rect().contains(next) && isInk(left.pixel(next), ink, background)) {
                            left.setPixel(next, blank);
                            open << next;
                        }
                    }
                }
            }
        }
    }
    return spots;
}

} // namespace

void TestWindowParts::glyphsAreDrawnWhole()
{
    QFETCH(QString, family);
    auto *view = static_cast<ListingView *>(m_window.lTxt);
    if (!family.isEmpty()) {
        // Smoothed, as a font comes: how to draw the face is the list's choice.
        QFont font = view->font();
        font.setFamilies({family});
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::NoAntialias));
        view->setFont(font);
        if (!view->umlautsReadable())
            QSKIP(qPrintable(family + QStringLiteral(" keeps no umlaut's dots apart here: the list passes it over")));
        QCOMPARE(QFontInfo(view->font()).family(), family);
    }
    QVERIFY2(view->umlautsReadable(), "no face of the list's font keeps the dots of umlauts apart");
    const QFont font = view->font();

    // Rows one line spacing apart, as the system's list box has them.
    const int rowHeight = view->rowHeight();
    QCOMPARE(rowHeight, int(std::ceil(QFontMetricsF(font).lineSpacing())));
    if (family.isEmpty() && screenDpi() == 96)
        QVERIFY2(view->viewport()->height() / rowHeight >= 38, "fewer than 38 lines in the default window");

    // Each sample alone between two empty rows, the first at the top of the
    // view, where nothing above the row can show what the row cuts off.
    const QStringList samples{QStringLiteral("L"), QStringLiteral("Ä"),    QStringLiteral("Å"),
                              QStringLiteral("Ű"), QStringLiteral("gjpq"), QStringLiteral("ç,")};
    // Then each umlaut behind its plain letter, "a ä", one pair a row.
    const QString plain = QStringLiteral("aouAOU");
    const QString marked = QStringLiteral("äöüÄÖÜ");
    for (const QString &sample : samples) {
        m_window.ftMain->listing().append(sample);
        m_window.ftMain->listing().append(QString());
        m_window.ftMain->listing().append(QString());
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        m_window.ftMain->listing().append(plain.mid(i, 1) + u' ' + marked.mid(i, 1));
        m_window.ftMain->listing().append(QString());
    }
    // Then letters whose right-hand stems some renderers drop, one a cell.
    const QString stems = QStringLiteral("HNU0");
    m_window.ftMain->listing().append(QStringLiteral("H N U 0"));
    m_window.ftMain->model().sync();
    // "A Ä" is the selected line, in the highlight colours.
    const int selectedPair = 3;
    const QModelIndex selected = m_window.lTxt->model()->index(int(3 * samples.size() + 2 * selectedPair), 0);
    m_window.ftMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.ftMain.get()));
    m_window.lTxt->setFocus();
    m_window.lTxt->setCurrentIndex(selected);
    QVERIFY(m_window.lTxt->selectionModel()->isSelected(selected));
    QVERIFY(m_window.lTxt->hasFocus());
    QCoreApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    QCOMPARE(image.devicePixelRatio(), 1.0);

    for (qsizetype i = 0; i < samples.size(); ++i) {
        const int top = view->visualRect(m_window.lTxt->model()->index(int(3 * i), 0)).top();
        QCOMPARE(top, int(3 * i) * rowHeight);
        // What is painted for the row and for the empty rows beside it.
        const int bandTop = qMax(0, top - rowHeight);
        const auto [inkTop, inkBottom] = inkRows(image.copy(0, bandTop, 300, top + 2 * rowHeight - bandTop));
        QVERIFY2(inkTop >= 0, qPrintable(samples[i] + QStringLiteral(": no ink")));

        // The glyph's outline where the row puts it; stems, dots and rings
        // drawn reach as far, give or take the pixel a smoothed edge may fall short.
        QPainterPath outline;
        outline.addText(QPointF(0, top + view->baseline()), font, samples[i]);
        const QRectF reference = outline.boundingRect();
        const int expectedTop = int(std::floor(reference.top())) - bandTop;
        const int expectedBottom = int(std::ceil(reference.bottom())) - 1 - bandTop;
        QVERIFY2(std::abs(inkTop - expectedTop) <= 1 && std::abs(inkBottom - expectedBottom) <= 1,
                 qPrintable(QStringLiteral("%1: ink on pixel rows %2 to %3, its outline on %4 to %5")
                                .arg(samples[i])
                                .arg(inkTop + bandTop)
                                .arg(inkBottom + bandTop)
                                .arg(expectedTop + bandTop)
                                .arg(expectedBottom + bandTop)));
    }

    // The two dots over each umlaut are two spots of ink: two groups of
    // touching pixels nearer to the text's colour than to the background's,
    // above the top of the plain letter beside it. On the selected line only
    // that line counts, drawn in the highlight colours: nothing, not a focus
    // frame either, may run through the dots.
    const QFontMetricsF metrics(font);
    const int textLeft = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int advance = qRound(metrics.horizontalAdvance(u'x'));
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const int row = int(3 * samples.size() + 2 * i);
        const int top = view->visualRect(m_window.lTxt->model()->index(row, 0)).top();
        const bool highlighted = i == selectedPair;
        const int ink = qGray(view->palette().color(highlighted ? QPalette::HighlightedText : QPalette::Text).rgb());
        // The line's own colour beside its text.
        const int background = qGray(image.pixel(1, top + rowHeight / 2));
        const int bandTop = highlighted ? top : qMax(0, top - rowHeight);
        const QImage band = image.copy(0, bandTop, image.width(), highlighted ? rowHeight : 2 * rowHeight);
        const QImage letter = band.copy(textLeft - 1, 0, advance + 2, band.height());
        const QImage umlaut = band.copy(textLeft + 2 * advance - 1, 0, advance + 2, band.height());
        const int bodyTop = inkRows(letter, ink, background).first;
        QVERIFY2(bodyTop >= 0, qPrintable(plain.mid(i, 1) + QStringLiteral(": no ink")));
        const int spots = inkSpots(umlaut.copy(0, 0, umlaut.width(), bodyTop), ink, background);
        if (highlighted && runsUnderWine() && font.pixelSize() > 10
            && QFontInfo(font).family() == QLatin1String("DejaVu Sans Mono")
            && !(font.styleStrategy() & QFont::NoAntialias)) {
            QEXPECT_FAIL("",
                         "Wine smooths DejaVu Sans Mono in light text on the highlight thinner: the dots over a "
                         "capital measure as one spot, and unsmoothed Wine drops its right-hand stems at this size",
                         Continue);
        }
        QVERIFY2(spots == 2,
                 qPrintable(QStringLiteral("%1 in %2 at %3 pixels: %4 spots of ink over the letter")
                                .arg(marked.mid(i, 1), QFontInfo(font).family())
                                .arg(font.pixelSize())
                                .arg(spots)));
    }

    // Each of "HNU0" as wide as its outline, give or take a pixel: a stem
    // lost turns "U" into "L".
    const int stemsTop
        = view->visualRect(m_window.lTxt->model()->index(int(3 * samples.size() + 2 * plain.size()), 0)).top();
    const QString stemsLine = m_window.ftMain->listing().at(int(3 * samples.size() + 2 * plain.size()));
    for (qsizetype i = 0; i < stems.size(); ++i) {
        // Where the letter stands: behind the text before it, as drawn.
        const qreal x = textLeft + metrics.horizontalAdvance(stemsLine.left(2 * i));
        const int cellLeft = int(std::floor(x)) - 2;
        const QImage cell = image.copy(cellLeft, stemsTop, advance + 4, rowHeight);
        int inkLeft = cell.width();
        int inkRight = -1;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                if (qGray(cell.pixel(x, y)) < 224) {
                    inkLeft = qMin(inkLeft, x);
                    inkRight = qMax(inkRight, x);
                }
            }
        }
        QPainterPath outline;
        outline.addText(QPointF(x - cellLeft, view->baseline()), font, stems.mid(i, 1));
        const QRectF reference = outline.boundingRect();
        const int expectedLeft = int(std::floor(reference.left()));
        const int expectedRight = int(std::ceil(reference.right())) - 1;
        QVERIFY2(std::abs(inkLeft - expectedLeft) <= 1 && std::abs(inkRight - expectedRight) <= 1,
                 qPrintable(QStringLiteral("%1: ink on pixel columns %2 to %3 of its cell, its outline on %4 to %5")
                                .arg(stems.mid(i, 1))
                                .arg(inkLeft)
                                .arg(inkRight)
                                .arg(expectedLeft)
                                .arg(expectedRight)));
    }
}

void TestWindowParts::ctrlCCopiesTheLine_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("copied");

    QTest::newRow("a tag line with the line break and indentation behind its tag")
        << 0 << QStringLiteral("<event name=\"Tor\" enabled=\"1\">\n      ");
    QTest::newRow("a converted line with its blanks") << 1 << QStringLiteral("    Auslöser:  Taste     nr='3'  ");
}

void TestWindowParts::ctrlCCopiesTheLine()
{
    QFETCH(int, row);
    QFETCH(QString, copied);
    m_window.ftMain->listing().append(u"<event name=\"Tor\" enabled=\"1\">\n      ");
    m_window.ftMain->listing().append(u"    Auslöser:  Taste     nr='3'  ");
    m_window.ftMain->model().sync();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));

    const QRect line = m_window.lTxt->visualRect(m_window.lTxt->model()->index(row, 0));
    QTest::mouseClick(m_window.lTxt->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(m_window.lTxt->currentIndex().row(), row);
    QTest::keyClick(m_window.lTxt, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void TestWindowParts::everyLineCanBeRead_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("active"); // the window has the focus

    QTest::newRow("an unselected line") << false << true;
    QTest::newRow("the selected line") << true << true;
    QTest::newRow("the selected line in an inactive window") << true << false;
    QTest::newRow("an unselected line in an inactive window") << false << false;
}

namespace {

// Relative luminance of a colour, as WCAG defines it.
double luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrastRatio(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestWindowParts::everyLineCanBeRead()
{
    QFETCH(bool, selected);
    QFETCH(bool, active);
    m_window.ftMain->listing().append(u"Auslöser:  ÄÖÜ äöü gjpq");
    m_window.ftMain->listing().append(u"Auslöser:  ÄÖÜ äöü gjpq");
    m_window.ftMain->model().sync();
    QCoreApplication::processEvents();
    const QModelIndex line = m_window.lTxt->model()->index(0, 0);
    QTest::mouseClick(m_window.lTxt->viewport(), Qt::LeftButton, {},
                      m_window.lTxt->visualRect(m_window.lTxt->model()->index(selected ? 0 : 1, 0)).center());
    QCOMPARE(m_window.lTxt->selectionModel()->isSelected(line), selected);

    // Another window takes the focus.
    QWidget other;
    if (!active) {
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!m_window.ftMain->isActiveWindow());
    } else {
        m_window.ftMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.ftMain.get()));
    }

    // The line as the screen shows it: its background is the colour most of
    // its pixels have, its text the pixel furthest from that. Its edges,
    // where a focus frame may stand, are left out.
    const QRect rect
        = m_window.lTxt->visualRect(line).intersected(m_window.lTxt->viewport()->rect()).adjusted(3, 2, -3, -2);
    const QImage image = m_window.lTxt->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background, -1))
            background = it.key();
    }
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixel(x, y), background));
    }
    QVERIFY2(
        best >= 4.5,
        qPrintable(
            QStringLiteral("text on %1 at a contrast of %2 : 1").arg(QColor(background).name()).arg(best, 0, 'f', 2)));
}

void TestWindowParts::riseShowsPercentAndBar_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("barWidth");

    // The label is 584 pixels wide; the bar is percent x 584 / 100, truncated.
    QTest::newRow("1 % gives a bar 5 pixels wide") << 1 << QStringLiteral("1 %") << 5;
    QTest::newRow("33 % truncates 192.72 to 192") << 33 << QStringLiteral("33 %") << 192;
    QTest::newRow("100 % reaches the label's right edge") << 100 << QStringLiteral("100 %") << 584;
}

void TestWindowParts::riseShowsPercentAndBar()
{
    QFETCH(int, percent);
    QFETCH(QString, label);
    QFETCH(int, barWidth);
    QCOMPARE(m_window.lPrz->width(), 584);
    PostedProbe probe;
    probe.Post();

    m_window.ftMain->progress().ShowProgress(percent, ProgressOrder::RememberAfterEvents);
    QCOMPARE(m_window.lPrz->text(), label);
    QCOMPARE(m_window.sPrz->geometry(), QRect(2, 2, barWidth, 13));
    QCOMPARE(probe.Delivered, 1);
}

void TestWindowParts::callsThatShowNothing_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("label");

    QTest::newRow("0 after a reset") << QStringList{"reset"} << QStringLiteral("show 0") << QStringLiteral(" ");
    QTest::newRow("a lower percentage after 5 %")
        << QStringList{"show 5"} << QStringLiteral("show 3") << QStringLiteral("5 %");
    QTest::newRow("the same percentage again")
        << QStringList{"show 5", "show 3"} << QStringLiteral("show 5") << QStringLiteral("5 %");
    QTest::newRow("after a resize, the percentage shown before it")
        << QStringList{"show 40", "resize"} << QStringLiteral("show 40") << QStringLiteral(" ");
    QTest::newRow("after Fertig, a percentage not above the last one shown")
        << QStringList{"show 40", "finish"} << QStringLiteral("show 40") << QStringLiteral("Fertig");
    QTest::newRow("after Fertig, a reset")
        << QStringList{"show 40", "finish"} << QStringLiteral("reset") << QStringLiteral("Fertig");
}

void TestWindowParts::callsThatShowNothing()
{
    QFETCH(QStringList, before);
    QFETCH(QString, call);
    QFETCH(QString, label);
    play(before);
    QCOMPARE(m_window.lPrz->text(), label);
    const QRect bar = m_window.sPrz->geometry();
    PostedProbe probe;
    probe.Post();

    play({call});
    probe.Discard();
    QCOMPARE(m_window.lPrz->text(), label);
    QCOMPARE(m_window.sPrz->geometry(), bar);
    QCOMPARE(probe.Delivered, 0);
}

void TestWindowParts::resizeBlanksTheIndicatorUntilTheNextRise()
{
    play({"show 40"});
    QCOMPARE(m_window.sPrz->width(), 233);
    m_window.ftMain->resize(800, 400);
    // The panel is 358 x 17: bar and label start 2 pixels inside it.
    QCOMPARE(m_window.lPrz->text(), QStringLiteral(" "));
    QCOMPARE(m_window.sPrz->geometry(), QRect(2, 2, 0, 13));
    QCOMPARE(m_window.lPrz->geometry(), QRect(2, 2, 354, 13));

    play({"show 41"});
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("41 %"));
    QCOMPARE(m_window.sPrz->geometry(), QRect(2, 2, 145, 13));
}

void TestWindowParts::finishShowsFertig_data()
{
    QTest::addColumn<QStringList>("before");

    QTest::newRow("without a rise before it") << QStringList();
    QTest::newRow("after 30 %") << QStringList{"show 30"};
}

void TestWindowParts::finishShowsFertig()
{
    QFETCH(QStringList, before);
    play(before);
    PostedProbe probe;
    probe.Post();

    m_window.ftMain->progress().FinishProgress();
    probe.Discard();
    QCOMPARE(m_window.lPrz->text(), QStringLiteral("Fertig"));
    QCOMPARE(m_window.sPrz->width(), 0);
    QCOMPARE(probe.Delivered, 0);
}

void TestWindowParts::defaultErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // A "." follows every last character whose code is above that of ".".
    QTest::newRow("a letter gets a dot") << QStringLiteral("Fehler") << QStringLiteral("Fehler.");
    QTest::newRow("an umlaut gets a dot") << QStringLiteral("Größe") << QStringLiteral("Größe.");
    QTest::newRow("a digit gets a dot") << QStringLiteral("Zeile: 4") << QStringLiteral("Zeile: 4.");
    QTest::newRow("a colon gets a dot") << QStringLiteral("Grund:") << QStringLiteral("Grund:.");
    QTest::newRow("a slash gets a dot") << QStringLiteral("</a/") << QStringLiteral("</a/.");
    QTest::newRow("a closing tag's > gets a dot") << QStringLiteral("<a></b>") << QStringLiteral("<a></b>.");
    QTest::newRow("a dot stays alone") << QStringLiteral("Ende.") << QStringLiteral("Ende.");
    QTest::newRow("an exclamation mark is kept") << QStringLiteral("Halt!") << QStringLiteral("Halt!");
    QTest::newRow("a closing parenthesis is kept") << QStringLiteral("(Datei)") << QStringLiteral("(Datei)");
    QTest::newRow("a hyphen is kept") << QStringLiteral("Stream-") << QStringLiteral("Stream-");
    QTest::newRow("a blank is kept") << QStringLiteral("Zeile ") << QStringLiteral("Zeile ");
    QTest::newRow("a line break is kept") << QStringLiteral("Zeile: 0\r\n") << QStringLiteral("Zeile: 0\r\n");
    QTest::newRow("an empty text stays empty") << QStringLiteral("") << QStringLiteral("");
}

void TestWindowParts::defaultErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(xa::defaultErrorText(message), shown);
}

void TestWindowParts::innermostMessageIsShown_data()
{
    QTest::addColumn<QStringList>("messages"); // outermost first
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a single error") << QStringList{"Datei fehlt"} << false << QStringLiteral("Datei fehlt.");
    QTest::newRow("the innermost of three")
        << QStringList{"außen", "mitte", "innen"} << false << QStringLiteral("innen.");
    QTest::newRow("an empty inner message gives way to the outer one")
        << QStringList{"außen", ""} << false << QStringLiteral("außen.");
    QTest::newRow("an empty outer message is passed over")
        << QStringList{"", "innen!"} << false << QStringLiteral("innen!");
    QTest::newRow("a standard exception inside carries its message")
        << QStringList{"außen", "Speicher voll"} << true << QStringLiteral("Speicher voll.");
    QTest::newRow("all messages empty") << QStringList{"", ""} << false << QStringLiteral("");
}

void TestWindowParts::innermostMessageIsShown()
{
    QFETCH(QStringList, messages);
    QFETCH(bool, standard);
    QFETCH(QString, shown);
    try {
        throwNested(messages, standard);
    } catch (...) {
        QCOMPARE(xa::defaultErrorText(std::current_exception()), shown);
    }
}

void TestWindowParts::applicationTitle_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");

    QTest::newRow("the name before the first dot, the rest in lower case")
        << QStringLiteral("/usr/bin/AbcDef.exe") << QStringLiteral("Abcdef");
    QTest::newRow("the first character keeps its case")
        << QStringLiteral("/opt/xml-Auswerter") << QStringLiteral("xml-auswerter");
    QTest::newRow("only the first dot counts") << QStringLiteral("/opt/Prog.Name.exe") << QStringLiteral("Prog");
    QTest::newRow("dots in the folder do not count")
        << QStringLiteral("/opt/v1.2/ÜBERSICHT") << QStringLiteral("Übersicht");
    QTest::newRow("a name that starts with a dot has no title")
        << QStringLiteral("/opt/.verborgen") << QStringLiteral("");
}

void TestWindowParts::applicationTitle()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(xa::applicationTitle(executable), title);
}

int main(int argc, char *argv[])
{
    // As the program starts: the window scales itself, Qt scales nothing.
    scaleInDevicePixels();
    QApplication application(argc, argv);
    TestWindowParts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowparts.moc"
