#pragma once
#include <array>
#include <cstdint>
#include <optional>

class Logger;

// Where the FEC level lives (the processor's parameters 7 and 8).
class IFecLevel
{
public:
    virtual ~IFecLevel() = default;
    virtual int GetFecLevel() = 0;
    virtual int GetFecMaximum() = 0;
    virtual void SetFecLevel(int level) = 0;
};

// Strength of packet FEC from the loss reports the server returns: reports
// are collected in windows of five seconds, each window gives a loss level,
// and runs of bad or good windows move the level up or down.
class CFecAdaptation
{
public:
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr int kBuckets = 50;

    void StartWindow(uint32_t nowMs);
    // Counts one report; the window's loss level when this report closed it.
    std::optional<int> AddReport(uint8_t lossPercent, uint32_t nowMs);
    // One window's decision; changes the level through `level` and logs to `log`.
    void Decide(int lossLevel, IFecLevel& level, Logger* log);

    int BadWindows() const { return m_badCount; }
    int GoodWindows() const { return m_goodCount; }

private:
    std::array<uint16_t, kBuckets> m_histogram{};
    uint32_t m_reports = 0;
    uint32_t m_windowStart = 0;
    int m_badCount = 0;
    int m_averageLoss = 0;
    int m_goodCount = 0;
};
