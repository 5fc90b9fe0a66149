#pragma once

// A progress display that writes what it shows into a journal, for the
// engine's tests of the rising percentage and of the click handlers.

#include "engine/progress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <utility>

namespace testsupport {

// Everything the fakes are asked, in order, so a test sees the sequence.
struct Journal
{
    QStringList entries;
};

// A display that journals what it shows; during "events" it runs whatever a
// test puts there, as a click handled inside the run would.
class FakeDisplay : public xa::RisingProgress
{
public:
    explicit FakeDisplay(Journal &journal) : m_journal(journal) {}
    std::function<void()> duringEvents;
    bool failOnShow = false;

    void ResetProgress() override
    {
        m_journal.entries << QStringLiteral("reset");
        xa::RisingProgress::ResetProgress();
    }

protected:
    void showPercent(int percent) override
    {
        if (failOnShow)
            throw std::runtime_error("failure while reading");
        m_journal.entries << QStringLiteral("%1 %").arg(percent);
    }
    void processPendingEvents() override
    {
        if (auto nested = std::exchange(duringEvents, nullptr))
            nested();
    }
    void showFinished() override { m_journal.entries << QStringLiteral("Fertig"); }

private:
    Journal &m_journal;
};

} // namespace testsupport
