#include "SysButton.h"

#include <QPainter>

CSysButton* CSysButton::s_captured = nullptr;

CSysButton::~CSysButton()
{
    Release();
}

void CSysButton::CreateFromImages(const QRect& rect, ISysButtonOwner* owner, unsigned commandId,
                                  const std::array<QImage, 4>& images)
{
    Release();
    m_pressed = false;
    m_state = Normal;
    m_commandId = commandId;
    m_hitRect = rect;
    m_owner = owner;
    m_images = images;
}

void CSysButton::Draw(int x, int y, QPainter& painter)
{
    m_drawPosition = QPoint(x, y);
    const QImage& image = m_images[size_t(m_state)];
    if (!image.isNull())
        painter.drawImage(QPoint(x, y), image, QRect(0, 0, ImageWidth(), ImageHeight()));
}

void CSysButton::SetState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (m_owner)
        m_owner->RepaintButton(*this);
}

void CSysButton::Capture()
{
    m_owner->CaptureMouse();
    s_captured = this;
}

void CSysButton::Release()
{
    if (s_captured != this)
        return;
    if (m_owner && m_owner->IsAlive() && m_owner->HasMouseCapture())
        m_owner->ReleaseMouse();
    s_captured = nullptr;
}

void CSysButton::RelayEvent(const SysEvent& event)
{
    if (m_commandId == 0 || !m_owner || !m_owner->IsAlive() || m_state == Disabled)
        return;
    if (s_captured && s_captured != this)
        return;
    const bool inside = m_hitRect.contains(event.point);
    switch (event.message) {
    case SysMessage::Destroy:
    case SysMessage::NcDestroy:
        if (s_captured == this)
            s_captured = nullptr;
        m_state = Normal;
        return;
    case SysMessage::CaptureChanged:
        if (!event.captureToOwner && s_captured == this) {
            s_captured = nullptr;
            SetState(Normal);
        }
        return;
    case SysMessage::LButtonDown:
    case SysMessage::NcLButtonDown:
        if (inside) {
            m_pressed = true;
            Capture();
            SetState(Pressed);
        }
        return;
    case SysMessage::MouseMove:
    case SysMessage::NcMouseMove:
        if (m_pressed) {
            if (inside && m_state != Pressed) {
                Capture();
                SetState(Pressed);
            } else if (!inside && m_state != Hover) {
                SetState(Hover);
            }
        } else if (inside && m_state != Hover) {
            Capture();
            SetState(Hover);
        } else if (!inside && m_state == Hover) {
            Release();
            SetState(Normal);
        }
        return;
    case SysMessage::LButtonUp:
    case SysMessage::NcLButtonUp:
        if (!m_pressed)
            return;
        m_pressed = false;
        if (inside) {
            SetState(Hover);
            m_owner->PostCommand(m_commandId & 0xFFFF);
        } else {
            Release();
            SetState(Normal);
        }
        return;
    }
}

void CSysButton::Enable(bool enable)
{
    if (!enable) {
        Release();
        m_pressed = false;
        SetState(Disabled);
    } else if (m_state == Disabled) {
        SetState(Normal);
    }
}

void CSysMaxButton::CreateFromImages(const QRect& rect, ISysButtonOwner* owner, unsigned firstId,
                                     unsigned secondId, const std::array<QImage, 4>& first,
                                     const std::array<QImage, 4>& second)
{
    m_secondImages = second;
    m_secondId = secondId;
    CSysButton::CreateFromImages(rect, owner, firstId, first);
}

void CSysMaxButton::Toggle()
{
    std::swap(m_images, m_secondImages);
    std::swap(m_commandId, m_secondId);
}
