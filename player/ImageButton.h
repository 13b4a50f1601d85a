#pragma once
#include <QPushButton>

namespace ostrel {

// A flat picture button: one picture while the mouse is over it or it is
// pressed ("in"), another otherwise ("out"), each with a colour that shows
// the background through it; optionally a hand cursor, a tooltip, a pressed
// offset, a check-box behaviour and a caption over the picture.
class CImageButton : public QPushButton
{
public:
    enum Result
    {
        kOk = 0,
        kBadPicture = 1,
        kMaskFailed = 2,
        kBadStyle = 6,
    };
    // "Out" ids of SetBitmaps beside a bitmap id: none, a grey or a darker copy of "in".
    static constexpr int kNoPicture = 0;
    static constexpr int kGreyCopy = -2;
    static constexpr int kDarkerCopy = -3;

    explicit CImageButton(QWidget* parent = nullptr);

    // Pictures compiled into the player, by bitmap id.
    int SetBitmaps(int idIn, QRgb colourIn, int idOut, QRgb colourOut);
    // A null "out" means none. Replaces (and on failure drops) the pictures held.
    int SetBitmaps(const QImage& in, QRgb colourIn, const QImage& out, QRgb colourOut);
    // 0: offset (1, 1) while pressed; 1: (0, 2); 2: none; other styles kBadStyle.
    int SetPressedStyle(int style, bool repaint = true);
    // 0 takes the cursor away; the hand (187) is the one cursor the player
    // has, any other id answers kBadPicture.
    int SetBtnCursor(int id, bool repaint = true);
    void SetTooltipText(const QString& text, bool activate = true);
    // Lets the parent's background show around the picture instead of a fill.
    void DrawTransparent(bool repaint = true);
    void SizeToContent();
    void SetCheckMode(bool on);
    // Check-box mode only: 1 or 2 ticks, any other value clears.
    void SetCheck(int state, bool repaint = true);
    int GetCheck() const { return m_checked ? 1 : 0; }

    bool IsMouseOver() const { return m_mouseOver; }
    bool HasInPicture() const { return !m_in.image.isNull(); }
    QSize InSize() const { return m_in.image.size(); }
    QPoint PressedOffset() const { return m_pressedOffset; }

    // Picture preparation: the mask is white where the picture has the
    // transparent colour, black elsewhere; the picture then has those pixels
    // black, so that AND with the mask and OR with the picture leave the
    // background visible there.
    static QImage MakeMask(const QImage& picture, QRgb transparent);
    static QImage BlackenTransparent(const QImage& picture, QRgb transparent);
    // Every pixel but the transparent ones in grey (0.299 R + 0.587 G +
    // 0.114 B, truncated), or each channel c as c - c x 0.25 (truncated).
    static QImage GreyCopy(const QImage& picture, QRgb transparent);
    static QImage DarkerCopy(const QImage& picture, QRgb transparent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    struct Picture
    {
        QImage image; // transparent pixels black
        QImage mask;
        QRgb transparent = 0;
    };
    static bool Prepare(Picture& picture, const QImage& image, QRgb transparent);
    void FreePictures();
    void LeaveHover();
    void DrawPicture(QPainter& p, const Picture& picture, const QPoint& at, bool disabled) const;

    QPoint m_pressedOffset{0, 0};
    bool m_mouseOver = false;
    bool m_transparent = false;
    bool m_checkMode = false;
    bool m_checked = false;
    Picture m_in;
    Picture m_out;
};

} // namespace ostrel
