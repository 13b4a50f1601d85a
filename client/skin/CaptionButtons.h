#pragma once
#include "SkinFiles.h"
#include "SysButton.h"

#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHelpEvent;
class QMouseEvent;

// Window style bits of the skinned windows, as the caption buttons read them.
enum SkinWindowStyle : unsigned
{
    kStyleSysMenu = 1,
    kStyleMinimizeBox = 2,
    kStyleMaximizeBox = 4,
};

// A caption-button command posted to the owning window.
class SkinCommandEvent : public QEvent
{
public:
    explicit SkinCommandEvent(unsigned id) : QEvent(Type()), m_id(id) {}
    static QEvent::Type Type();
    unsigned CommandId() const { return m_id; }

private:
    unsigned m_id;
};

// How far each caption button's right edge lies from the window's right edge,
// its width and its vertical span.
struct CaptionButtonPlace
{
    int fromRight;
    int top;
    int width;
    int bottom;
};

// Names of the caption-button strips of one kind of window; an empty
// maximise name means the window has no maximise button.
struct CaptionButtonStrips
{
    QString close;
    QString maximize;
    QString restore;
    QString minimize;
};

// What the caption buttons ask of the skinned window they serve.
class ICaptionWindow
{
public:
    // The caption: dragging it moves the window, double-clicking it maximises.
    virtual QRect CaptionStrip() const = 0;
    // The tooltip of a caption button's command (empty: none).
    virtual QString ToolTipFor(unsigned commandId) const = 0;
    virtual void OnCommand(unsigned commandId) = 0;

protected:
    ~ICaptionWindow() = default;
};

// The close, maximise/restore and minimise buttons of one skinned window, with
// the window's side of the button protocol. They filter the window's events:
// its mouse presses, moves, releases, double clicks and leaving, its tooltips
// and the commands the buttons post reach the buttons before the window.
class CCaptionButtons : public QObject, public ISysButtonOwner
{
public:
    // grab: the border widths by which the mouse resizes the window.
    CCaptionButtons(QWidget* owner, ICaptionWindow& window, const QMargins& grab);

    // Creates the buttons that the style asks for; a missing box leaves its
    // button disabled; no system menu means no buttons at all. `load` reads
    // a strip by its name (by default a skin file of the program folder).
    void Create(unsigned style, const CaptionButtonStrips& strips, CaptionButtonPlace close,
                CaptionButtonPlace maximize, CaptionButtonPlace minimize,
                const std::function<QImage(const QString&)>& load = LoadSkinImage);
    void Layout(int windowWidth);
    // Draws close, maximise/restore and minimise right-aligned from the given
    // right edge at height y.
    void Draw(QPainter& painter, int windowWidth, int y);
    void Relay(const SysEvent& event);
    // Follows a window size change; true when the max/restore button swapped.
    enum class SizeKind
    {
        Maximized,
        Minimized,
        Restored,
    };
    bool OnSize(SizeKind kind);

    bool HasClose() const { return m_close.GetCommandId() != 0; }
    bool HasMax() const { return m_max.GetCommandId() != 0; }
    bool HasMaxMin() const { return HasMax() || m_min.GetCommandId() != 0; }
    CSysButton& CloseButton() { return m_close; }
    CSysMaxButton& MaxButton() { return m_max; }
    CSysButton& MinButton() { return m_min; }
    int ToggleCount() const { return m_toggles; }
    // The button whose hit rectangle holds the point, or null.
    CSysButton* ButtonAt(const QPoint& point);

    // The window's side of the buttons' commands: maximised geometry is our own
    // (the work area), and restoring returns to the geometry before it.
    void Maximize();
    void Minimize();
    void Restore();

    bool IsAlive() const override;
    void CaptureMouse() override { m_captured = true; }
    void ReleaseMouse() override { m_captured = false; }
    bool HasMouseCapture() const override { return m_captured; }
    void PostCommand(unsigned commandId) override;
    void RepaintButton(CSysButton& button) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowToolTip(const QHelpEvent& help);
    // The caption's mouse handling: buttons first, then moving and resizing the
    // window by its caption and borders.
    void MousePress(QMouseEvent& event);
    void MouseMove(QMouseEvent& event);
    // The command a double click asks for: maximise or restore on the caption
    // of a window with a maximise box, else 0.
    unsigned DoubleClickCommand(const QMouseEvent& event);

    QPointer<QWidget> m_owner;
    ICaptionWindow& m_window;
    QMargins m_grab;
    unsigned m_style = 0;
    CSysButton m_min;
    CSysMaxButton m_max;
    CSysButton m_close;
    CaptionButtonPlace m_placeClose{}, m_placeMax{}, m_placeMin{};
    bool m_captured = false;
    int m_toggles = 0;
    QRect m_normalGeometry;
};

// Maps a Qt mouse event on a skinned window to the message its caption
// buttons follow.
SysEvent ToSysEvent(const QMouseEvent& event);
