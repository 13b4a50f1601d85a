#pragma once
#include "CaptionButtons.h"
#include "SkinBitmap.h"

#include <QMargins>
#include <QString>
#include <QWidget>

class QPainter;

// The skinned main window: a frameless window that paints its own caption
// (the skin's title picture, then the window's title), borders and caption
// buttons from the skin and moves, resizes and maximises itself.
class CDBFrame : public QWidget, public ICaptionWindow
{
public:
    explicit CDBFrame(unsigned style = kStyleSysMenu | kStyleMinimizeBox | kStyleMaximizeBox,
                      QWidget* parent = nullptr);

    // Run when the close button is clicked; the base closes the window.
    virtual void OnCloseButton();
    // Reloads the title picture for the language and renews the tooltips.
    void UpdateCaption(bool reload);
    void OnCommand(unsigned commandId) override;

    // The window's content sits inside the caption and borders.
    void SetClientWidget(QWidget* widget);
    int CaptionHeight() const;
    QRect CaptionStrip() const override;
    CCaptionButtons& Buttons() { return m_buttons; }
    // The tooltip of a caption button (empty without that button).
    QString ToolTipFor(unsigned commandId) const override;
    const CSkinBitmap& TitlePicture() const { return m_title; }
    bool IsActiveCaption() const { return m_active; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void DrawTitleText(QPainter& painter, int windowWidth) const;

    CSkinBitmap m_activeCaption;
    CSkinBitmap m_inactiveCaption;
    CSkinBitmap m_titleBk;
    CSkinBitmap m_borderLeft;
    CSkinBitmap m_borderRight;
    CSkinBitmap m_borderBottom;
    QMargins m_borderWidths{2, 0, 3, 0};
    CCaptionButtons m_buttons;
    bool m_active = true;
    CSkinBitmap m_title;
    unsigned m_style;

    static QString s_tipClose, s_tipMaximize, s_tipMinimize, s_tipRestore;
};
