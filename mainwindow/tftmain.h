#pragma once

#include "engine/clickhandlers.h"
#include "controls/colorbutton.h"
#include "controls/groupcolorbutton.h"
#include "engine/listing.h"
#include "mainwindow/listingmodel.h"
#include "mainwindow/listingview.h"
#include "controls/panel.h"
#include "mainwindow/progressindicator.h"
#include "mainwindow/qtdialogs.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace xa {

// The program's one window: the listing above, the button bar below with the
// progress indicator and the five buttons at its right edge.
class TftMain : public QWidget
{
public:
    explicit TftMain(QWidget *parent = nullptr);
    ~TftMain() override;

    // A designed size at 120 pixels per inch in device-independent pixels.
    static int Scaled(int designed);

    Listing &listing() { return m_listing; }
    ProgressIndicator &progress() { return *m_progress; }
    ListingModel &model() { return *m_model; }

    // The handlers of the buttons, each run through RunHandler.
    void bLadClick();
    void bCnvClick();
    void bSavClick();
    void bEndClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs a handler to its end; an error that leaves it goes to the default
    // error display and never into the event loop.
    template<typename Handler>
    void RunHandler(Handler handler);
    void LayoutControls();
    // Brings the list view up to date with the listing, the line at its top
    // kept there as far as it survived.
    void SyncView();
    // The import's parse on a worker thread, the window repainting meanwhile.
    void RunParse(const std::function<void()> &parse);

    Listing m_listing;
    TPanel *pTxt;
    ListingView *lTxt;
    TPanel *pBtn;
    std::unique_ptr<ProgressIndicator> m_progress;
    TGroupColorButton *bBrk;
    TColorButton *bLad;
    TColorButton *bCnv;
    TColorButton *bSav;
    TColorButton *bEnd;
    ListingModel *m_model;
    std::unique_ptr<QtFileDialog> dLad;
    std::unique_ptr<QtFileDialog> dSav;
    std::unique_ptr<QtMessageBoxes> m_boxes;
    std::unique_ptr<HandlerContext> m_context;

    int m_runningHandlers = 0;
    bool m_closeRequested = false;
};

} // namespace xa
