#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "PlayLayout.h"
#include "PlayPlacement.h"

class CPaneFrameSource;
class CPlayAudioMixer;
class CPlayChatWnd;
class CVideoWallWnd;
class IWhiteboardFiles;
class Logger;
class QtVideoWindowHost;
class QWidget;
class TWBFrame;

// Posted by the layout window to itself: place the panes on the owner's thread.
inline constexpr QEvent::Type WM_LAYOUT_RELAYOUT = static_cast<QEvent::Type>(QEvent::User + 101);

// The panes of a playback in the owner's window (whiteboard, video wall, chat)
// and its audio mix. The record handlers and layout ops run on the play
// thread; whatever must reach a window there is posted, and the panes are
// placed on the owner's thread. Lives on the owner's thread.
class CPlayLayoutWnd final : public QObject, public IPlayLayout
{
public:
    CPlayLayoutWnd(QtVideoWindowHost& host, IWhiteboardFiles* files, Logger* log = nullptr);
    ~CPlayLayoutWnd() override;

    bool CreatePanes(QObject* owner, bool converting) override;
    void DestroyPanes() override;
    void Reset() override;
    void SetWindowRect(const QRect& rect) override;
    IWmvFrameSource* FrameSource() override;
    void OnClockStart() override;

    bool OnAudioRecord(const uint8_t* data, uint32_t length) override;
    bool OnVideoRecord(const uint8_t* data, uint32_t length) override;
    bool OnBoardRecord(const uint8_t* data, uint32_t length) override;
    bool OnCommandRecord(const uint8_t* data, uint32_t length) override;
    bool OnChatRecord(const uint8_t* data, uint32_t length) override;

    PaneFlags Flags() const;
    CVideoWallWnd* Wall() const;
    CPlayChatWnd* Chat() const;
    TWBFrame* Board() const;
    CPlayAudioMixer* Mixer() const { return m_mixer.get(); }
    CPaneFrameSource* Frames() const { return m_frames.get(); }

protected:
    bool event(QEvent* event) override;

private:
    void ApplyOp(const uint8_t* data, uint32_t length);
    void PostRelayout();
    void RecalcLayout();

    QtVideoWindowHost& m_host;
    IWhiteboardFiles* m_files;
    Logger* m_log;
    QWidget* m_owner = nullptr;
    // The pane flags: written by the play thread, read when the panes are placed.
    std::atomic<uint32_t> m_flagVideo{0};
    std::atomic<uint32_t> m_flagBoard{0};
    std::atomic<uint32_t> m_flagChat{0};
    std::atomic<uint32_t> m_flagFull{0};
    QRect m_rect;
    QPointer<TWBFrame> m_boardWnd;
    QPointer<CVideoWallWnd> m_wall;
    QPointer<CPlayChatWnd> m_chat;
    std::unique_ptr<CPlayAudioMixer> m_mixer;
    std::unique_ptr<CPaneFrameSource> m_frames;
};
