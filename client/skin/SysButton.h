#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>

class QPainter;
class CSysButton;

// What a caption button needs from the window whose caption holds it.
class ISysButtonOwner
{
public:
    virtual ~ISysButtonOwner() = default;
    virtual bool IsAlive() const = 0;
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual bool HasMouseCapture() const = 0;
    virtual void PostCommand(unsigned commandId) = 0;
    virtual void RepaintButton(CSysButton& button) = 0;
};

// The owner's mouse messages, relayed to its caption buttons.
enum class SysMessage
{
    NcMouseMove,
    NcLButtonDown,
    NcLButtonUp,
    MouseMove,
    LButtonDown,
    LButtonUp,
    CaptureChanged,
    NcDestroy,
    Destroy,
};

struct SysEvent
{
    SysMessage message;
    QPoint point;               // owner coordinates
    bool captureToOwner = true; // CaptureChanged: the owner itself takes the capture
};

// A caption button without a window of its own: it lives in its owner's
// caption, follows the mouse messages the owner relays and posts the owner a
// command when clicked.
class CSysButton
{
public:
    enum State
    {
        Normal = 0,
        Pressed = 1,
        Hover = 2,
        Disabled = 3,
    };

    CSysButton() = default;
    virtual ~CSysButton();
    CSysButton(const CSysButton&) = delete;
    CSysButton& operator=(const CSysButton&) = delete;

    // Creates the button with its four state images (normal, pressed,
    // hover, disabled).
    void CreateFromImages(const QRect& rect, ISysButtonOwner* owner, unsigned commandId,
                          const std::array<QImage, 4>& images);
    virtual void Draw(int x, int y, QPainter& painter);
    void RelayEvent(const SysEvent& event);
    void Enable(bool enable);

    void SetHitRect(const QRect& rect) { m_hitRect = rect; }
    QRect HitRect() const { return m_hitRect; }
    QPoint DrawPosition() const { return m_drawPosition; }
    int GetState() const { return m_state; }
    unsigned GetCommandId() const { return m_commandId; }
    int ImageWidth() const { return m_images[0].width(); }
    int ImageHeight() const { return m_images[0].height(); }
    const QImage& StateImage() const { return m_images[size_t(m_state)]; }

    static CSysButton* CapturedButton() { return s_captured; }

protected:
    std::array<QImage, 4> m_images;
    unsigned m_commandId = 0;

private:
    void SetState(int state);
    void Capture();
    void Release();

    bool m_pressed = false;
    int m_state = Normal;
    QRect m_hitRect;
    ISysButtonOwner* m_owner = nullptr;
    QPoint m_drawPosition;

    static CSysButton* s_captured;
};

// The maximise/restore button: two strips and two command ids that swap.
class CSysMaxButton : public CSysButton
{
public:
    void CreateFromImages(const QRect& rect, ISysButtonOwner* owner, unsigned firstId, unsigned secondId,
                          const std::array<QImage, 4>& first, const std::array<QImage, 4>& second);
    void Toggle();

    bool m_minimised = false;
    bool m_maximised = false;

private:
    unsigned m_secondId = 0;
    std::array<QImage, 4> m_secondImages;
};

// Command ids the caption buttons post to their owner.
inline constexpr unsigned kCmdClose = 65496;
inline constexpr unsigned kCmdRestore = 65497;
inline constexpr unsigned kCmdMaximize = 65498;
inline constexpr unsigned kCmdMinimize = 65499;
