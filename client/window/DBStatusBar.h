#pragma once
#include "SkinBitmap.h"

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

// The skinned status bar: the skin's bar picture behind panes whose text is
// split after its first colon into a label and a value, drawn in two colours.
// The first pane takes the room the others leave.
class CDBStatusBar : public QWidget
{
public:
    static constexpr QRgb kLabelColour = 0xFF000000;
    static constexpr QRgb kValueColour = 0xFF3561C4; // RGB(53, 97, 196)
    static constexpr int kPaneGap = 8;

    explicit CDBStatusBar(QWidget* parent = nullptr);

    // One pane per id; each starts with the "String" text of its id.
    virtual bool SetIndicators(const std::vector<unsigned>& ids);
    int PaneCount() const { return int(m_panes.size()); }
    int CommandToIndex(unsigned id) const;
    // A text of another length than the present one resizes the pane to it.
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;
    int PaneWidth(int index) const;
    QRect PaneRect(int index) const;

    // Label up to and including the first colon, value the rest; no colon: all label.
    static std::pair<QString, QString> SplitLabel(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pane
    {
        unsigned id = 0;
        QString text;
        int width = 0;
    };
    std::vector<Pane> m_panes;
    int m_barHeight = 0;
    CSkinBitmap m_background;
};
