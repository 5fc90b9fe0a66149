#pragma once

// The main window TftMain with its list, progress indicator and five buttons.

#include "controls/colorbutton.h"
#include "controls/groupcolorbutton.h"
#include "controls/panel.h"
#include "engine/clickhandlers.h"
#include "engine/listing.h"
#include "mainwindow/listingmodel.h"
#include "mainwindow/listingview.h"
#include "mainwindow/progressindicator.h"
#include "mainwindow/qtdialogs.h"

#include <QScreen>
#include <QWidget>

#include <functional>

namespace xa {

// The program's one window: the listing above, the button bar below with the
// progress indicator and the five buttons at its right edge.
class TftMain : public QWidget
{
    Q_OBJECT

public:
    explicit TftMain(QWidget *parent = nullptr);

    // A designed size at 120 pixels per inch in device pixels at the
    // resolution of the window's screen: rounded to the nearest whole pixel,
    // a half away from zero.
    int scaled(int designed) const;
    // The resolution the window is scaled to, in pixels per inch.
    int pixelsPerInch() const { return m_pixelsPerInch; }

    Listing &listing() { return m_listing; }
    ProgressIndicator &progress() { return m_progress; }
    ListingModel &model() { return m_model; }

    // The handlers of the buttons, each run through runHandler.
    void bLadClick();
    void bCnvClick();
    void bSavClick();
    void bEndClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The import's parse on a worker thread, the window repainting meanwhile
    // (mainwindow/backgroundwork.h). Virtual so that a test can hold the
    // parse at a point it knows: no file the check lets through blocks a read.
    virtual void runParse(const std::function<void()> &parse);

private:
    // Runs a handler to its end; an error that leaves it goes to the default
    // error display and never into the event loop.
    template<typename Handler>
    void runHandler(Handler handler);
    void layoutControls();
    // Scales fonts and designed sizes to the resolution of the window's
    // screen; the first time also the client area, later the window keeps
    // the size the system gives it.
    void scaleToScreen();
    void watchScreen(QScreen *screen);
    // Brings the list view up to date with the listing, the line at its top
    // kept there as far as it survived.
    void syncView();
    // Members go in reverse order, before the child widgets: the model stops
    // watching the listing before the listing goes, and a view that outlives
    // its model is left with none. The controls are Qt children of the window.
    Listing m_listing;
    ListingModel m_model;
    TPanel *pTxt;
    ListingView *lTxt;
    TPanel *pBtn;
    ProgressIndicator m_progress;
    TGroupColorButton *bBrk;
    TColorButton *bLad;
    TColorButton *bCnv;
    TColorButton *bSav;
    TColorButton *bEnd;
    QtFileDialog dLad;
    QtFileDialog dSav;
    QtMessageBoxes m_boxes;
    HandlerContext m_context;

    int m_pixelsPerInch = 0;
    QMetaObject::Connection m_screenResolution;
    int m_runningHandlers = 0;
    bool m_closeRequested = false;
};

} // namespace xa
