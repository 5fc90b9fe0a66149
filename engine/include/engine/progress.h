#pragma once

// How the engine reports progress (ShowProgress, ResetProgress, FinishProgress)
// to whoever shows it, the window or the batch tool.

#include <QtGlobal>

namespace xa {

// When a rising percentage is remembered relative to processing pending events.
// The two orders differ only when a nested run starts during the events.
enum class ProgressOrder {
    RememberAfterEvents, // the import's reports
    RememberBeforeEvents, // the conversion's reports
};

// How the engine reports progress; the window and the batch tool show it.
class ProgressOperations
{
public:
    virtual ~ProgressOperations() = default;
    // Sets the last shown percentage to 0; nothing visible changes.
    virtual void ResetProgress() = 0;
    // Shows percent (0..100) only when it is above the last shown percentage.
    virtual void ShowProgress(int percent, ProgressOrder order) = 0;
    // Empties the bar and shows "Fertig"; the last shown percentage stays.
    virtual void FinishProgress() = 0;
};

// The rule "only a rise shows" with the two orders of remembering. A display
// supplies the three hooks.
class RisingProgress : public ProgressOperations
{
public:
    void ResetProgress() override { m_lastShown = 0; }
    void ShowProgress(int percent, ProgressOrder order) override;
    void FinishProgress() override { showFinished(); }

    int lastShown() const { return m_lastShown; }

protected:
    virtual void showPercent(int percent) = 0;
    virtual void processPendingEvents() = 0;
    virtual void showFinished() = 0;

private:
    int m_lastShown = 0;
};

// floor(part * 100 / whole) for 0 <= part <= whole, whole > 0, exact for every
// 64-bit length.
int wholePercent(qint64 part, qint64 whole);

} // namespace xa
