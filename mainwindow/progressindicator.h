#pragma once

#include "controls/panel.h"
#include "engine/progress.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace xa {

// A filled rectangle with a one-pixel outline; width 0 draws nothing.
class TShape : public QWidget
{
public:
    explicit TShape(QWidget *parent = nullptr);
    void SetBrushColor(const QColor &color);
    void SetPenColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_brush;
    QColor m_pen;
};

// The sunken panel pPrz with the green bar sPrz and the percentage label
// lPrz drawn over it: the window's form of the progress operations.
class ProgressIndicator : public RisingProgress
{
public:
    // Builds the three controls; pPrz belongs to parent.
    explicit ProgressIndicator(QWidget *parent);

    TPanel *pPrz() const { return m_panel; }
    TShape *sPrz() const { return m_bar; }
    QLabel *lPrz() const { return m_label; }

    // Runs before pending events are processed, so the list view is current.
    void SetBeforeEvents(std::function<void()> hook) { m_beforeEvents = std::move(hook); }

    // Lays bar and label out from the panel's size and blanks the label.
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
};

} // namespace xa
