#pragma once
#include <QRect>
#include <QString>
#include <cstdint>

class QWidget;

namespace ostrel {

// The player engine as the main dialog drives it: the recorder library's
// player exports, or a stand-in in tests.
class IPlayerEngine
{
public:
    virtual ~IPlayerEngine() = default;
    // 1 when the recording plays into panes made inside the owner, else 0.
    virtual int StartPlay(QWidget* owner, const QString& path) = 0;
    virtual int StartConvert(QWidget* owner, const QString& path, const QString& destination) = 0;
    virtual int StopPlay() = 0;
    virtual void StopConvert() = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    // The media clock in ms; 0 without a player or once its play ended.
    virtual uint32_t GetCurTime() = 0;
    virtual int SetCurTime(uint32_t ms) = 0;
    virtual uint32_t GetTotalTime() = 0;
    virtual int SetWindowRect(const QRect& rect) = 0;
};

// The engine of libbrisel.so.
class CBriselPlayerEngine : public IPlayerEngine
{
public:
    int StartPlay(QWidget* owner, const QString& path) override;
    int StartConvert(QWidget* owner, const QString& path, const QString& destination) override;
    int StopPlay() override;
    void StopConvert() override;
    int Pause() override;
    int Resume() override;
    uint32_t GetCurTime() override;
    int SetCurTime(uint32_t ms) override;
    uint32_t GetTotalTime() override;
    int SetWindowRect(const QRect& rect) override;
};

// Where a recording converts to: beside it, its ".vcr" (any case) replaced by
// ".wmv", any other name with ".wmv" appended, so that it is never the
// recording itself.
QString ConvertDestination(const QString& source);

} // namespace ostrel
