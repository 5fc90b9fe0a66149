#pragma once

// The progress indicator pPrz: a green bar over a panel, with its percentage.

#include "controls/panel.h"
#include "controls/shape.h"
#include "engine/progress.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace xa {

// The sunken panel pPrz with the green bar sPrz and the percentage label
// lPrz drawn over it: the window's form of the progress operations.
class ProgressIndicator : public RisingProgress
{
public:
    // Builds the three controls; pPrz belongs to parent.
    explicit ProgressIndicator(QWidget *parent);
    ~ProgressIndicator() override;
    ProgressIndicator(const ProgressIndicator &) = delete;
    ProgressIndicator &operator=(const ProgressIndicator &) = delete;

    TPanel *pPrz() const { return m_panel; }

    // The width of the bar's outline in pixels, scaled with the window.
    void setBarOutline(int width) { m_bar->setPenWidth(width); }

    // Runs before pending events are processed, so the list view is current.
    void setBeforeEvents(std::function<void()> hook) { m_beforeEvents = std::move(hook); }

    // Lays bar and label out from the panel's size and blanks the label; runs
    // whenever pPrz changes size.
    void pPrzResize();

protected:
    void showPercent(int percent) override;
    void processPendingEvents() override;
    void showFinished() override;

private:
    TPanel *m_panel;
    TShape *m_bar;
    QLabel *m_label;
    std::function<void()> m_beforeEvents;
    QMetaObject::Connection m_resized;
};

} // namespace xa
