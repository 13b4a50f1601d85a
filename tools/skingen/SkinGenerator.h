#pragma once
#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

// Draws every picture of a skin description (see assets/skins/) as a 24-bit
// BMP below the output folder.
class SkinGenerator
{
public:
    // False with a message naming the line on a bad description or a file
    // that cannot be written.
    bool Run(const QString& descriptionPath, const QString& outputFolder, QString* error);
    // A Qt resource collection naming every picture drawn, each under its
    // path below the output folder and the prefix, for programs that carry
    // their pictures inside them.
    bool WriteResourceList(const QString& resourcePath, const QString& prefix, QString* error) const;

private:
    struct Item
    {
        QString kind;
        QString path;
        int width = 0;
        int height = 0;
        QMap<QString, QString> options;
    };

    bool DrawItem(const Item& item, const QString& language, QString* error);
    QImage Picture(const Item& item, const QString& text) const;
    QColor Colour(const QString& name) const;
    QImage StateStrip(const Item& item, const QString& text) const;
    QImage ThumbStrip(const Item& item) const;
    QImage MenuButton(const Item& item) const;

    QMap<QString, QColor> m_palette;
    QString m_output;
    QStringList m_written;
};
