#pragma once
#include "SkinBitmap.h"

#include <QPushButton>
#include <array>

// A push button painted from a four-state strip, with hover tracking, a
// caption, an optional icon, an optional check-box behaviour and a tooltip
// when its caption does not fit. The full client's caption is wrapped and
// its "%s" breaks the line; the player's is one line cut with "...".
class CBmpButton : public QPushButton
{
public:
    enum Face
    {
        FaceNormal = 0,
        FacePressed = 1,
        FaceHover = 2,
        FaceDisabled = 3,
    };

    enum class CaptionStyle
    {
        Wrapped,
        SingleLine,
    };

    explicit CBmpButton(QWidget* parent = nullptr);

    // Loads the strip (program folder), cuts it into four faces 8/12 so that
    // they stretch to any width and sizes the button from the normal face:
    // its height only with keepWidth, else width and height.
    void LoadBitmaps(const QString& stripPath, bool keepWidth = true);
    // The same with the strip already at hand.
    void LoadBitmaps(const QImage& strip, bool keepWidth);
    void SetCaptionStyle(CaptionStyle style);
    void SetCheckMode(bool on);
    // Check-box mode only: 0 clears the tick, 1 sets it, any other value
    // leaves it as it is.
    void SetCheck(int state);
    int GetCheck() const { return m_checkMode && isChecked() ? 1 : 0; }
    bool IsCheckMode() const { return m_checkMode; }
    bool IsHover() const { return m_hover; }
    bool IsTextCut() const { return m_textCut; }
    Face CurrentFace() const;
    // The caption as drawn: wrapped, each "%s" becomes a line break.
    QString DisplayText() const;
    // The tooltip while the caption is cut: wrapped, each "%s" becomes a
    // space; one line, the caption itself.
    QString ToolTipText() const;

    // Face rule: check mode shows disabled, pressed (ticked) or normal; a
    // push button disabled, pressed (held), hover, normal.
    static Face ChooseFace(bool checkMode, bool enabled, bool checked, bool down, bool hover);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where the one-line caption of a push button and its icon go, and the
    // caption as shown there.
    struct SingleLine
    {
        QRect text;
        QPoint icon;
        QString shown;
        bool cut = false;
    };
    SingleLine LayoutSingleLine(Face face) const;
    // Draws the push button's picture, icon and one-line caption; answers
    // whether the caption was cut.
    bool DrawSingleLine(QPainter& p, Face face);

    std::array<CSkinBitmap, 4> m_faces;
    CaptionStyle m_captionStyle = CaptionStyle::Wrapped;
    bool m_hover = false;
    bool m_textCut = false;
    bool m_checkMode = false;
    bool m_keepWidth = true;
    QColor m_textColour = Qt::black;
};

// The OK/Cancel button of the skinned dialogs, on the common button strip.
class CCommonButton : public CBmpButton
{
public:
    explicit CCommonButton(QWidget* parent = nullptr);
};
