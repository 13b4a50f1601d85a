#pragma once
#include "CaptionButtons.h"
#include "DBDialog.h"
#include "SkinBitmap.h"

#include <QMargins>
#include <functional>

// Everything that makes one family of popup dialogs look as it does: where
// its pictures come from and how they are cut, the frame widths, the caption
// buttons' places and tooltips, the background and the rounded outline.
struct PopupDialogMetrics
{
    // Reads a picture by name.
    std::function<QImage(const QString&)> load;
    QString caption;
    int captionSplits[2];
    QString borderLeft;
    QString borderRight;
    QString borderBottom;
    int borderSplits[2];
    // Frame widths; the caption picture's height adds to the top one.
    QMargins frame;
    // Widths at the window's edges where the mouse resizes it (0: it cannot).
    QMargins grab;
    CaptionButtonStrips strips;
    CaptionButtonPlace close;
    CaptionButtonPlace maximize;
    CaptionButtonPlace minimize;
    QString closeTip;
    QString maximizeTip;
    QString minimizeTip;
    QRgb background;
    // Width and height of the ellipse that rounds the outline's corners.
    int corner;
    // Whether the caption shows the window title.
    bool drawTitle;
};

// The full client's popup dialogs, from its skin folder.
PopupDialogMetrics ClientPopupMetrics();

// A stand-alone skinned dialog: frameless, with a painted caption, borders,
// caption buttons, rounded corners and a plain background.
class CDBPopupDialog : public CDBDialog, public ICaptionWindow
{
public:
    CDBPopupDialog(const QString& section, unsigned style = kStyleSysMenu, QWidget* parent = nullptr,
                   const PopupDialogMetrics& metrics = ClientPopupMetrics());

    void OnCommand(unsigned commandId) override;
    int CaptionHeight() const;
    QRect CaptionStrip() const override;
    // The area inside caption and borders where the dialog's controls go.
    QRect ClientRect() const;
    CCaptionButtons& Buttons() { return m_buttons; }
    unsigned Style() const { return m_style; }
    const PopupDialogMetrics& Metrics() const { return m_metrics; }
    QString ToolTipFor(unsigned commandId) const override;

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PopupDialogMetrics m_metrics;
    CSkinBitmap m_caption;
    CSkinBitmap m_borderLeft;
    CSkinBitmap m_borderRight;
    CSkinBitmap m_borderBottom;
    QMargins m_borderWidths;
    CCaptionButtons m_buttons;
    unsigned m_style;
};
