#include "FecAdaptation.h"

#include "Clock.h"
#include "AvLog.h"

void CFecAdaptation::StartWindow(uint32_t nowMs)
{
    m_histogram.fill(0);
    m_reports = 0;
    m_windowStart = nowMs;
}

std::optional<int> CFecAdaptation::AddReport(uint8_t lossPercent, uint32_t nowMs)
{
    ++m_histogram[lossPercent < kBuckets ? lossPercent : kBuckets - 1];
    ++m_reports;
    if (TickDiff(nowMs, m_windowStart) <= static_cast<int32_t>(kWindowMs))
        return std::nullopt;
    // The loss that at least a tenth of the reports reached.
    int level = 0;
    uint32_t sum = 0;
    for (int i = kBuckets - 1; i >= 0; --i) {
        sum += m_histogram[i];
        if (sum * 100 / m_reports >= 10) {
            level = i;
            break;
        }
    }
    StartWindow(nowMs);
    return level;
}

void CFecAdaptation::Decide(int lossLevel, IFecLevel& level, Logger* log)
{
    if (lossLevel >= 5) {
        m_goodCount = 0;
        m_averageLoss = m_badCount == 0 ? lossLevel : (m_averageLoss + lossLevel) / 2;
        ++m_badCount;
    } else if (lossLevel < 2) {
        if (++m_goodCount == 6 && m_badCount >= 1) {
            --m_badCount;
            m_goodCount = 0;
        }
    } else {
        m_goodCount = 0;
    }

    if (m_badCount > 2) {
        int current = level.GetFecLevel();
        const int maximum = level.GetFecMaximum();
        if (current < maximum - 2) {
            current += (m_averageLoss > 20 && current < maximum - 3) ? 2 : 1;
            level.SetFecLevel(current);
            AvLog(log, "Set FEC bigger ChooseFecState:%d FecType=%d AvgLostPercent=%d\r\n", m_badCount,
                           current, m_averageLoss);
            m_badCount = 0;
            m_averageLoss = 0;
        } else {
            AvLog(log, "FEC 已经到了可以自动调的最大值了 m_nChooseLost = %d FecType=%d FecCount = %d \n",
                           m_averageLoss, current, maximum);
            return;
        }
    }

    if (m_goodCount > 30) {
        int current = level.GetFecLevel();
        if (current > 1) {
            --current;
            level.SetFecLevel(current);
            AvLog(log, "Set FEC lesser ChooseFecState:%d FecType=%d \r\n", m_badCount, current);
        }
        m_goodCount = 0;
    }
}
