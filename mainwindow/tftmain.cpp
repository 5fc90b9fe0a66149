// The main window TftMain: its controls, layout and the buttons wired to the
// engine's click handlers.

#include "mainwindow/tftmain.h"

#include "mainwindow/backgroundwork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QWindow>

#include <exception>

namespace xa {

namespace {

constexpr int kDesignedClientWidth = 1287;
constexpr int kDesignedClientHeight = 625;
constexpr int kDesignedBarHeight = 24;
constexpr int kDesignedButtonWidth = 110;
constexpr int kDesignedFontHeight = 13;
constexpr int kDesignedBarOutline = 1;
constexpr int kDesignedPixelsPerInch = 120;
// The list scrolls sideways this far and no further, whatever the lines hold.
constexpr int kHorizontalExtent = 1000;

// The designed family first, then look-alikes of similar width where it is missing.
QFont designedFont(const QStringList &families, QFont::StyleHint hint, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPixelSize(pixelSize);
    return font;
}

const QStringList kWindowFont{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                              QStringLiteral("DejaVu Sans Condensed")};
#ifdef Q_OS_WIN
// The system's monospace faces, the designed one first. Wine has none of
// them and offers the host's fonts; of those it draws Liberation Mono at 10
// pixels hinted and unsmoothed, losing the stem of an "L" and the dots of
// "Ä", and DejaVu Sans Mono whole.
const QStringList kListFont{QStringLiteral("Lucida Console"), QStringLiteral("Consolas"), QStringLiteral("Courier New"),
                            QStringLiteral("DejaVu Sans Mono")};
#else
// Liberation Mono has the widths of Courier New and holds its ink within
// its line spacing at the designed sizes.
const QStringList kListFont{QStringLiteral("Lucida Console"), QStringLiteral("Liberation Mono"),
                            QStringLiteral("DejaVu Sans Mono")};
#endif

} // namespace

int TftMain::scaled(int designed) const
{
    const qint64 product = qint64(designed) * m_pixelsPerInch;
    const qint64 half = kDesignedPixelsPerInch / 2;
    // Division truncates towards zero, so adding a half first rounds a half away from it.
    return int((product >= 0 ? product + half : product - half) / kDesignedPixelsPerInch);
}

TftMain::TftMain(QWidget *parent)
        : QWidget(parent), m_model(m_listing), pTxt(new TPanel(this)), lTxt(new ListingView(pTxt)),
          pBtn(new TPanel(this)), m_progress(pBtn), bBrk(new TGroupColorButton(pBtn)), bLad(new TColorButton(pBtn)),
          bCnv(new TColorButton(pBtn)), bSav(new TColorButton(pBtn)), bEnd(new TColorButton(pBtn)),
          dLad(this, QtFileDialog::Mode::Open, QStringLiteral("XML-Datei (*.xml)|*.xml")),
          dSav(this, QtFileDialog::Mode::Save, QStringLiteral("Textdatei (*.txt)|*.txt")),
          m_boxes(this), m_context{.listing = m_listing,
                                   .dLad = dLad,
                                   .dSav = dSav,
                                   .boxes = m_boxes,
                                   .progress = m_progress,
                                   .braces = [this] { return bBrk->Down(); },
                                   .runParse = [this](const std::function<void()> &parse) { runParse(parse); }}
{
    setObjectName(QStringLiteral("ftMain"));
    setWindowTitle(QStringLiteral("XML-Auswerter für das Rangierkontor"));
    setWindowIcon(QIcon(QStringLiteral(":/xml-auswerter.png")));

    pTxt->setObjectName(QStringLiteral("pTxt"));
    pTxt->SetCaption(QStringLiteral("pTxt"));
    lTxt->setObjectName(QStringLiteral("lTxt"));
    lTxt->setHorizontalExtent(kHorizontalExtent);
    lTxt->setSelectionMode(QAbstractItemView::SingleSelection);
    lTxt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lTxt->setTextElideMode(Qt::ElideNone);
    lTxt->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lTxt->showListing(&m_model);

    pBtn->setObjectName(QStringLiteral("pBtn"));

    const auto name = [](TPanel *button, const char *objectName, const char *caption) {
        button->setObjectName(QString::fromLatin1(objectName));
        button->SetCaption(QString::fromUtf8(caption));
    };
    name(bBrk, "bBrk", "Strukturklammern");
    bBrk->SetAllowAllUp(true);
    name(bLad, "bLad", "XML einlesen");
    name(bCnv, "bCnv", "Liste umwandeln");
    name(bSav, "bSav", "Liste abspeichern");
    name(bEnd, "bEnd", "Ende");
    // "Ende" paints its own background in its own colour.
    bEnd->SetColor(palette().color(QPalette::Button));
    bEnd->SetParentColor(false);
    bEnd->setAutoFillBackground(true);

    // The view follows the listing whenever events can reach it.
    const auto bringViewUpToDate = [this] { syncView(); };
    m_progress.setBeforeEvents(bringViewUpToDate);
    dLad.setBeforeModal(bringViewUpToDate);
    dSav.setBeforeModal(bringViewUpToDate);
    m_boxes.setBeforeModal(bringViewUpToDate);

    bLad->OnClick = [this](QObject *) { bLadClick(); };
    bCnv->OnClick = [this](QObject *) { bCnvClick(); };
    bSav->OnClick = [this](QObject *) { bSavClick(); };
    bEnd->OnClick = [this](QObject *) { bEndClick(); };

    // Scaled to the screen the system puts the window on, so the window is
    // made first; it follows when it moves to a screen of another resolution.
    winId();
    connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen *screen) {
        watchScreen(screen);
        scaleToScreen();
    });
    watchScreen(windowHandle()->screen());
    scaleToScreen();
    lTxt->setFocus();
}

void TftMain::watchScreen(QScreen *screen)
{
    disconnect(m_screenResolution);
    if (screen)
        m_screenResolution = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { scaleToScreen(); });
}

void TftMain::scaleToScreen()
{
    const QScreen *shownOn = windowHandle() ? windowHandle()->screen() : screen();
    const int pixelsPerInch = shownOn ? qRound(shownOn->logicalDotsPerInch()) : kDesignedPixelsPerInch;
    if (pixelsPerInch <= 0 || pixelsPerInch == m_pixelsPerInch)
        return;
    const bool first = m_pixelsPerInch == 0;
    m_pixelsPerInch = pixelsPerInch;
    setFont(designedFont(kWindowFont, QFont::SansSerif, scaled(kDesignedFontHeight)));
    lTxt->setFont(designedFont(kListFont, QFont::Monospace, scaled(kDesignedFontHeight)));
    m_progress.setBarOutline(scaled(kDesignedBarOutline));
    if (first)
        resize(scaled(kDesignedClientWidth), scaled(kDesignedClientHeight));
    layoutControls();
}

void TftMain::layoutControls()
{
    const int width = this->width();
    const int height = this->height();
    const int barHeight = scaled(kDesignedBarHeight);
    pTxt->setGeometry(0, 0, width, qMax(height - barHeight, 0));
    lTxt->setGeometry(1, 1, qMax(pTxt->width() - 2, 0), qMax(pTxt->height() - 2, 0));
    pBtn->setGeometry(0, height - barHeight, width, barHeight);

    // Inside the bar's one-pixel bevel: the buttons from the right edge, the
    // progress panel in what is left.
    const int buttonWidth = scaled(kDesignedButtonWidth);
    const int innerHeight = qMax(barHeight - 2, 0);
    int right = width - 1;
    for (TPanel *button : {static_cast<TPanel *>(bEnd), static_cast<TPanel *>(bSav), static_cast<TPanel *>(bCnv),
                           static_cast<TPanel *>(bLad), static_cast<TPanel *>(bBrk)}) {
        right -= buttonWidth;
        button->setGeometry(right, 1, buttonWidth, innerHeight);
    }
    m_progress.pPrz()->setGeometry(1, 1, qMax(right - 1, 0), innerHeight);
}

void TftMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

template<typename Handler>
void TftMain::runHandler(Handler handler)
{
    ++m_runningHandlers;
    try {
        handler(m_context);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        syncView();
        try {
            showDefaultError(error);
        } catch (...) {
            // Nothing more can be shown; the program goes on.
        }
    }
    syncView();
    --m_runningHandlers;
    // A close request taken during the run ends the program now.
    if (m_runningHandlers == 0 && m_closeRequested) {
        m_closeRequested = false;
        close();
    }
}

void TftMain::syncView()
{
    lTxt->catchUp();
}

void TftMain::runParse(const std::function<void()> &parse)
{
    // The view shows the emptied listing before the parse, which never
    // touches it, runs for a while.
    syncView();
    runWhileRepainting(parse);
}

void TftMain::bLadClick()
{
    runHandler([](HandlerContext &window) { xa::bLadClick(window); });
}

void TftMain::bCnvClick()
{
    runHandler([](HandlerContext &window) { xa::bCnvClick(window); });
}

void TftMain::bSavClick()
{
    runHandler([](HandlerContext &window) { xa::bSavClick(window); });
}

void TftMain::bEndClick()
{
    close();
}

void TftMain::closeEvent(QCloseEvent *event)
{
    // While an import or conversion runs, the window stays on screen and the
    // program ends once that run is over.
    if (m_runningHandlers > 0) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace xa
