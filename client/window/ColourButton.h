#pragma once
#include <QColor>
#include <QPushButton>
#include <cstdint>
#include <functional>

class QFrame;

// Colours travel on the wire and sit in the settings as 0x00BBGGRR.
QColor ColorRefToQColor(uint32_t colorRef);
uint32_t QColorToColorRef(const QColor& colour);

// A swatch button that picks a text colour: a click opens a palette of
// standard colours with a default-colour entry on top and "..." for any
// other colour.
class CColourButton : public QPushButton
{
public:
    explicit CColourButton(QWidget* parent = nullptr);
    ~CColourButton() override;

    void SetColour(const QColor& colour);
    QColor Colour() const { return m_colour; }
    // What the palette's top entry picks, and its text.
    void SetDefaultColour(const QColor& colour) { m_defaultColour = colour; }
    void SetDefaultText(const QString& text);
    QString DefaultText() const { return m_defaultText; }
    // Runs after the user picked a colour from the palette.
    void SetOnPicked(std::function<void(const QColor&)> picked) { m_picked = std::move(picked); }

    // Opens the palette under the button; the open palette, or null.
    void OpenPalette();
    QFrame* Palette() const { return m_palette; }
    // The user picked a colour from the palette (also what its entries run).
    void Pick(const QColor& colour);

    // The picker kit's 40 colours, row by row.
    static const QRgb kStandardColours[40];

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour = Qt::black;
    QColor m_defaultColour = Qt::black;
    QString m_defaultText;
    std::function<void(const QColor&)> m_picked;
    QFrame* m_palette = nullptr;
};
