#pragma once
#include "CaptionButtons.h"
#include "DBDialog.h"
#include "SkinBitmap.h"

#include <QMargins>

// A stand-alone skinned dialog: frameless, with a painted caption and title,
// borders, caption buttons, rounded corners and a light background.
class CDBPopupDialog : public CDBDialog, public ICaptionWindow
{
public:
    CDBPopupDialog(const QString& section, unsigned style = kStyleSysMenu, QWidget* parent = nullptr);

    void OnCommand(unsigned commandId) override;
    int CaptionHeight() const;
    QRect CaptionStrip() const override;
    // The area inside caption and borders where the dialog's controls go.
    QRect ClientRect() const;
    CCaptionButtons& Buttons() { return m_buttons; }
    unsigned Style() const { return m_style; }
    QString ToolTipFor(unsigned commandId) const override;

    static constexpr QRgb kBackground = 0xFFF3F3F9;

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CSkinBitmap m_caption;
    CSkinBitmap m_borderLeft;
    CSkinBitmap m_borderRight;
    CSkinBitmap m_borderBottom;
    QMargins m_borderWidths{4, 0, 5, 4};
    CCaptionButtons m_buttons;
    unsigned m_style;
};
