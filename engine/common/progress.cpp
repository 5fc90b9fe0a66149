// The progress operations' bookkeeping: whole percentages, reported only when
// they rise.

#include "engine/progress.h"

#include <cstdint>

namespace xa {

void RisingProgress::ShowProgress(int percent, ProgressOrder order)
{
    if (percent <= m_lastShown)
        return;
    showPercent(percent);
    if (order == ProgressOrder::RememberBeforeEvents) {
        m_lastShown = percent;
        processPendingEvents();
    } else {
        processPendingEvents();
        m_lastShown = percent;
    }
}

int wholePercent(qint64 part, qint64 whole)
{
    Q_ASSERT(whole > 0 && part >= 0 && part <= whole);
    if (part <= INT64_MAX / 100)
        return int(part * 100 / whole);
    // 100 * part would overflow: long division over the bits of 100, where
    // every intermediate stays below 2 * whole < 2^64.
    const auto w = std::uint64_t(whole);
    const auto r = std::uint64_t(part);
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    for (int bit = 6; bit >= 0; --bit) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= w) {
            ++quotient;
            remainder -= w;
        }
        if ((100u >> bit) & 1u) {
            remainder += r;
            if (remainder >= w) {
                ++quotient;
                remainder -= w;
            }
        }
    }
    return int(quotient);
}

} // namespace xa
