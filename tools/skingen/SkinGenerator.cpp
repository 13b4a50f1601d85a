#include "SkinGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QFont TextFont(int pixelSize, bool bold = false)
{
    // The CJK font draws the Chinese and the Latin texts alike.
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

enum class State
{
    Normal,
    Pressed,
    Hover,
    Disabled,
};

void DrawGlyph(QPainter& p, const QString& glyph, const QRectF& box, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    QPen pen(ink, std::max<qreal>(1.5, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal r = s * 0.22;
    if (glyph == "close") {
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else if (glyph == "max") {
        p.drawRect(QRectF(c - QPointF(r, r), c + QPointF(r, r)));
    } else if (glyph == "restore") {
        const qreal d = r * 0.45;
        p.drawRect(QRectF(c - QPointF(r - d, r - 2 * d) - QPointF(d, -d), QSizeF(2 * r - d, 2 * r - d)));
        p.drawLine(c + QPointF(-r + d, -r), c + QPointF(r, -r));
        p.drawLine(c + QPointF(r, -r), c + QPointF(r, r - d));
    } else if (glyph == "min") {
        p.drawLine(c + QPointF(-r, r * 0.6), c + QPointF(r, r * 0.6));
    } else if (glyph == "left" || glyph == "right" || glyph == "up" || glyph == "down") {
        QPolygonF tri({QPointF(-r, -r), QPointF(r * 0.9, 0), QPointF(-r, r)});
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(glyph == "right" ? 0 : glyph == "down" ? 90 : glyph == "left" ? 180 : 270);
        p.setBrush(ink);
        p.drawPolygon(t.map(tri));
    } else if (glyph == "plus" || glyph == "minus") {
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        if (glyph == "plus")
            p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
    } else if (glyph == "speaker") {
        QPolygonF body({c + QPointF(-r, -r * 0.4), c + QPointF(-r * 0.3, -r * 0.4), c + QPointF(r * 0.3, -r),
                        c + QPointF(r * 0.3, r), c + QPointF(-r * 0.3, r * 0.4), c + QPointF(-r, r * 0.4)});
        p.setBrush(ink);
        p.drawPolygon(body);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c - QPointF(r * 0.2, r * 0.8), QSizeF(r * 1.6, r * 1.6)), -45 * 16, 90 * 16);
    } else if (glyph == "mic") {
        p.drawRoundedRect(QRectF(c - QPointF(r * 0.45, r * 1.1), QSizeF(r * 0.9, r * 1.5)), r * 0.45,
                          r * 0.45);
        p.drawArc(QRectF(c - QPointF(r * 0.8, r * 0.4), QSizeF(r * 1.6, r * 1.2)), 180 * 16, 180 * 16);
        p.drawLine(c + QPointF(0, r * 0.8), c + QPointF(0, r * 1.1));
    } else if (glyph == "people") {
        p.drawEllipse(c + QPointF(0, -r * 0.5), r * 0.45, r * 0.45);
        p.drawArc(QRectF(c + QPointF(-r, 0), QSizeF(2 * r, 2 * r)), 0, 180 * 16);
    } else if (glyph == "doc") {
        p.drawRect(QRectF(c - QPointF(r * 0.7, r), QSizeF(r * 1.4, r * 2)));
        for (int i = 0; i < 3; ++i)
            p.drawLine(c + QPointF(-r * 0.4, -r * 0.5 + i * r * 0.5),
                       c + QPointF(r * 0.4, -r * 0.5 + i * r * 0.5));
    } else if (glyph == "key") {
        p.drawEllipse(c + QPointF(-r * 0.5, 0), r * 0.45, r * 0.45);
        p.drawLine(c + QPointF(-r * 0.05, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(r * 0.7, 0), c + QPointF(r * 0.7, r * 0.4));
    } else if (glyph == "camera") {
        p.drawRoundedRect(QRectF(c - QPointF(r * 1.2, r * 0.7), QSizeF(r * 1.7, r * 1.4)), 1.5, 1.5);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF(
            {c + QPointF(r * 0.5, 0), c + QPointF(r * 1.2, -r * 0.6), c + QPointF(r * 1.2, r * 0.6)}));
    } else if (glyph == "gear") {
        p.drawEllipse(c, r * 0.45, r * 0.45);
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(45.0 * i);
            p.drawLine(t.map(QPointF(r * 0.7, 0)), t.map(QPointF(r * 1.05, 0)));
        }
    } else if (glyph == "pause") {
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(c + QPointF(-r, -r), QSizeF(r * 0.7, 2 * r)));
        p.drawRect(QRectF(c + QPointF(r * 0.3, -r), QSizeF(r * 0.7, 2 * r)));
    } else if (glyph == "stop") {
        p.setBrush(ink);
        p.drawRect(QRectF(c - QPointF(r * 0.85, r * 0.85), c + QPointF(r * 0.85, r * 0.85)));
    } else if (glyph == "previous" || glyph == "next") {
        const qreal x = glyph == "next" ? 1 : -1;
        p.setBrush(ink);
        p.drawPolygon(
            QPolygonF({c + QPointF(-x * r, -r), c + QPointF(x * r * 0.6, 0), c + QPointF(-x * r, r)}));
        p.drawLine(c + QPointF(x * r, -r), c + QPointF(x * r, r));
    } else if (glyph == "record") {
        p.setBrush(ink);
        p.drawEllipse(c, r * 0.75, r * 0.75);
    } else if (glyph == "help") {
        p.drawEllipse(c, r * 1.05, r * 1.05);
        QFont f = p.font();
        f.setPixelSize(int(r * 1.5));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(c - QPointF(r, r), QSizeF(2 * r, 2 * r)), Qt::AlignCenter, QStringLiteral("?"));
    } else if (glyph == "one") {
        p.drawRoundedRect(QRectF(c - QPointF(r * 1.3, r * 1.1), QSizeF(r * 2.6, r * 2.2)), 2, 2);
    } else if (glyph == "four") {
        for (int i = 0; i < 4; ++i)
            p.drawRect(
                QRectF(c + QPointF((i % 2 ? 0.1 : -1.2) * r, (i / 2 ? 0.1 : -1.1) * r), QSizeF(r * 1.1, r)));
    }
    p.restore();
}

} // namespace

QColor SkinGenerator::Colour(const QString& name) const
{
    return m_palette.value(name, QColor(Qt::magenta));
}

bool SkinGenerator::Run(const QString& descriptionPath, const QString& outputFolder, QString* error)
{
    QFile file(descriptionPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(descriptionPath);
        return false;
    }
    m_output = outputFolder;
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        ++lineNo;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList t = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString where = QStringLiteral("%1:%2: ").arg(descriptionPath).arg(lineNo);
        if (t[0] == QLatin1String("colour")) {
            if (t.size() != 3 || !QColor::isValidColorName(t[2])) {
                *error = where + QStringLiteral("expected: colour <name> <#rrggbb>");
                return false;
            }
            m_palette.insert(t[1], QColor::fromString(t[2]));
            continue;
        }
        Item item;
        bool okW = false, okH = false;
        if (t.size() >= 4) {
            item.kind = t[0];
            item.path = t[1];
            item.width = t[2].toInt(&okW);
            item.height = t[3].toInt(&okH);
        }
        if (!okW || !okH || item.width < 1 || item.height < 1 || item.width > 4096 || item.height > 4096 ||
            item.path.contains(QLatin1String(".."))) {
            *error = where + QStringLiteral("expected: <kind> <path> <width> <height> [key=value ...]");
            return false;
        }
        for (int i = 4; i < t.size(); ++i) {
            const qsizetype eq = t[i].indexOf(QLatin1Char('='));
            if (eq <= 0) {
                *error = where + QStringLiteral("option without '=': %1").arg(t[i]);
                return false;
            }
            item.options.insert(t[i].left(eq), t[i].mid(eq + 1).replace(QLatin1Char('_'), QLatin1Char(' ')));
        }
        const bool perLanguage = item.path.contains(QLatin1String("%s"));
        for (const QString& language :
             perLanguage ? QStringList{"SC", "TC", "ENG"} : QStringList{QString()}) {
            if (!DrawItem(item, language, error)) {
                error->prepend(where);
                return false;
            }
        }
    }
    return true;
}

bool SkinGenerator::DrawItem(const Item& item, const QString& language, QString* error)
{
    QString path = item.path;
    path.replace(QLatin1String("%s"), language);
    const QString text = language.isEmpty() ? item.options.value(QStringLiteral("text"))
                                            : item.options.value(QStringLiteral("text.") + language);
    const QImage picture = Picture(item, text);
    if (picture.isNull()) {
        *error = QStringLiteral("unknown kind %1").arg(item.kind);
        return false;
    }
    const QString full = m_output + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(full).path());
    if (!picture.convertToFormat(QImage::Format_RGB888).save(full, "BMP")) {
        *error = QStringLiteral("cannot write %1").arg(full);
        return false;
    }
    m_written.append(path);
    return true;
}

QImage SkinGenerator::StateStrip(const Item& item, const QString& text) const
{
    const int w = item.width, h = item.height;
    QImage strip(w * 4, h, QImage::Format_RGB32);
    strip.fill(Colour("face"));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const bool caption = item.kind == QLatin1String("capbutton");
    const int captionH = item.options.value("captionh", QString::number(h)).toInt();
    const int top = item.options.value("top", "0").toInt();
    const QString glyph = item.options.value("glyph");
    for (int s = 0; s < 4; ++s) {
        const State state = State(s);
        const QRectF cell(s * w, 0, w, h);
        QColor ink = caption ? Colour("inkLight") : Colour("ink");
        if (caption) {
            // The button continues the caption's gradient behind it.
            QLinearGradient g(0, -top, 0, captionH - top);
            g.setColorAt(0, Colour("accentLite"));
            g.setColorAt(1, Colour("accentDark"));
            p.fillRect(cell, g);
            if (state == State::Hover || state == State::Pressed) {
                QColor over = glyph == "close" ? Colour("danger") : QColor(255, 255, 255, 60);
                if (state == State::Pressed)
                    over = glyph == "close" ? Colour("danger").darker(130) : QColor(0, 0, 0, 60);
                p.fillRect(cell, over);
            }
            if (state == State::Disabled)
                ink = Colour("muted");
        } else {
            QColor top = Colour("face").lighter(103), bottom = Colour("panel");
            QColor edge = Colour("frame");
            if (state == State::Hover) {
                top = QColor(236, 244, 255);
                bottom = QColor(205, 224, 247);
                edge = Colour("accent");
            } else if (state == State::Pressed) {
                top = Colour("accentLite");
                bottom = Colour("accent");
                edge = Colour("accentDark");
                ink = Colour("inkLight");
            } else if (state == State::Disabled) {
                top = bottom = QColor(235, 236, 240);
                edge = QColor(200, 204, 212);
                ink = Colour("muted");
            }
            p.fillRect(cell, Colour("face"));
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            p.setBrush(g);
            p.setPen(QPen(edge, 1));
            p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        if (!glyph.isEmpty())
            DrawGlyph(p, glyph, cell.translated(state == State::Pressed && !caption ? 1 : 0, 0), ink);
        if (!text.isEmpty()) {
            p.setPen(ink);
            p.setFont(TextFont(std::max(10, h * 3 / 7)));
            p.drawText(cell.translated(state == State::Pressed ? 1 : 0, state == State::Pressed ? 1 : 0),
                       Qt::AlignCenter, text);
        }
    }
    return strip;
}

// A slider thumb in its four states: normal, pressed, hot, disabled.
QImage SkinGenerator::ThumbStrip(const Item& item) const
{
    const int w = item.width, h = item.height;
    QImage strip(w * 4, h, QImage::Format_RGB32);
    // The slider's own background, so that the rounded corners blend in.
    strip.fill(QColor(239, 240, 244));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {Colour("accent"), Colour("accentDark"), Colour("accentLite"),
                             QColor(200, 204, 212)};
    const QColor edges[4] = {Colour("accentDark"), Colour("ink"), Colour("accent"), Colour("muted")};
    for (int s = 0; s < 4; ++s) {
        p.setBrush(fills[s]);
        p.setPen(edges[s]);
        p.drawRoundedRect(QRectF(s * w + 0.5, 0.5, w - 1, h - 1), 3, 3);
        // A grip line down the middle.
        p.setPen(QColor(255, 255, 255, s == 3 ? 90 : 150));
        p.drawLine(QPointF(s * w + w / 2.0, 3.5), QPointF(s * w + w / 2.0, h - 3.5));
    }
    return strip;
}

// One state of a menu bar button: the bar's own gradient when normal, a
// light frame when hot, a deeper blue when pressed; the glyph in the square on
// the left, where the bar leaves room before the text.
QImage SkinGenerator::MenuButton(const Item& item) const
{
    const int w = item.width, h = item.height;
    const int state = item.options.value("state", "0").toInt();
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bar(0, 0, 0, h);
    bar.setColorAt(0, Colour("face").lighter(104));
    bar.setColorAt(1, Colour("panel"));
    p.fillRect(image.rect(), bar);
    p.setPen(Colour("frame").lighter(130));
    p.drawLine(0, h - 1, w, h - 1);
    QColor ink = Colour("accent");
    if (state == 1 || state == 2) {
        QLinearGradient g(0, 0, 0, h);
        // Light enough in both states for the dark text the bar writes over it.
        g.setColorAt(0, state == 1 ? QColor(236, 244, 255) : QColor(196, 218, 245));
        g.setColorAt(1, state == 1 ? QColor(205, 224, 247) : QColor(168, 198, 238));
        p.setBrush(g);
        p.setPen(QPen(state == 1 ? Colour("accent") : Colour("accentDark"), 1));
        p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 3, 3);
        if (state == 2)
            ink = Colour("accentDark");
    }
    const int shift = state == 2 ? 1 : 0;
    DrawGlyph(p, item.options.value("glyph"), QRectF(4 + shift, shift, h - 4, h), ink);
    return image;
}

QImage SkinGenerator::Picture(const Item& item, const QString& text) const
{
    const int w = item.width, h = item.height;
    const QString& kind = item.kind;
    if (kind == "button" || kind == "capbutton")
        return StateStrip(item, text);
    if (kind == "thumb")
        return ThumbStrip(item);
    if (kind == "menubutton")
        return MenuButton(item);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Colour("face"));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == "caption" || kind == "title") {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, Colour("accentLite"));
        g.setColorAt(1, Colour("accentDark"));
        p.fillRect(image.rect(), g);
        p.setPen(QColor(255, 255, 255, 70));
        p.drawLine(0, 0, w, 0);
        if (kind == "title") {
            // A small mark, then the product's name.
            p.setBrush(Colour("inkLight"));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(16, h / 2.0), 6, 6);
            p.setBrush(Colour("accent"));
            p.drawEllipse(QPointF(16, h / 2.0), 3, 3);
            p.setPen(Colour("inkLight"));
            p.setFont(TextFont(h / 2, true));
            p.drawText(QRect(30, 0, w - 30, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    } else if (kind == "border") {
        p.fillRect(image.rect(), Colour("accentDark"));
    } else if (kind == "bar") {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, Colour("face").lighter(104));
        g.setColorAt(1, Colour("panel"));
        p.fillRect(image.rect(), g);
        p.setPen(Colour("frame").lighter(130));
        p.drawLine(0, h - 1, w, h - 1);
    } else if (kind == "splitter") {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, Colour("panel"));
        g.setColorAt(0.5, Colour("face").lighter(104));
        g.setColorAt(1, Colour("panel"));
        p.fillRect(image.rect(), g);
    } else if (kind == "banner") {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, Colour("accentDark"));
        g.setColorAt(1, Colour("accentLite"));
        p.fillRect(image.rect(), g);
    } else if (kind == "panel") {
        p.fillRect(image.rect(), Colour("panel"));
        p.setPen(Colour("frame").lighter(120));
        p.drawLine(0, 0, w, 0);
    } else if (kind == "label") {
        p.fillRect(image.rect(), Colour("panel"));
        p.setPen(Colour("ink"));
        p.setFont(TextFont(h / 2));
        p.drawText(image.rect(), Qt::AlignCenter, text);
    } else if (kind == "channel") {
        p.fillRect(image.rect(), Colour(item.options.value("fill", "accent")));
    } else if (kind == "tab") {
        const bool active = item.options.value("active") == "1";
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, active ? Colour("accentLite") : Colour("face").lighter(104));
        g.setColorAt(1, active ? Colour("accent") : Colour("panel"));
        p.fillRect(image.rect(), g);
        p.setPen(Colour("frame"));
        p.drawLine(0, h - 1, w, h - 1);
        // The glyph sits left of the header's text.
        DrawGlyph(p, item.options.value("glyph"), QRectF(40, 0, h, h),
                  active ? Colour("inkLight") : Colour("accent"));
    } else if (kind == "fill") {
        p.fillRect(image.rect(), Colour(item.options.value("fill", "face")));
    } else if (kind == "rowbk") {
        // A flat rounded row on the list's panel colour.
        p.fillRect(image.rect(), Colour("panel"));
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(item.options.value("fill", "inkLight")));
        p.drawRoundedRect(QRectF(0, 0, w, h), 3, 3);
    } else if (kind == "person") {
        p.fillRect(image.rect(), Colour("inkLight"));
        const QColor ink = Colour(item.options.value("fill", "accent"));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(w / 2.0, h * 0.3), h * 0.2, h * 0.2);
        p.drawPie(QRectF(w / 2.0 - h * 0.4, h * 0.55, h * 0.8, h * 0.8), 0, 180 * 16);
    } else if (kind == "status") {
        p.fillRect(image.rect(), Colour("inkLight"));
        DrawGlyph(p, item.options.value("glyph"), QRectF(0, 0, w, h),
                  Colour(item.options.value("fill", "accent")));
    } else if (kind == "videobox") {
        p.fillRect(image.rect(), Colour("video"));
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
        DrawGlyph(p, "one", QRectF(0, 0, w, h * 0.8), QColor(255, 255, 255, 90));
        if (!text.isEmpty()) {
            p.setPen(QColor(255, 255, 255, 160));
            p.setFont(TextFont(std::max(11, h / 12)));
            p.drawText(QRect(0, h * 2 / 3, w, h / 4), Qt::AlignCenter, text);
        }
    } else if (kind == "corner") {
        // A frame corner: face inside, the borders' colour in the strips of
        // the widths given, so that it joins the tiles beside it.
        p.fillRect(image.rect(), Colour("face"));
        const int left = item.options.value("left", "0").toInt();
        const int right = item.options.value("right", "0").toInt();
        const int bottom = item.options.value("bottom", "0").toInt();
        p.fillRect(QRect(0, 0, left, h), Colour("accentDark"));
        p.fillRect(QRect(w - right, 0, right, h), Colour("accentDark"));
        p.fillRect(QRect(0, h - bottom, w, bottom), Colour("accentDark"));
    } else if (kind == "plate") {
        // A picture button on white, the colour its button treats as
        // transparent; drawn without antialiasing so that no pale fringe
        // between plate and white is left opaque.
        image.fill(Qt::white);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Colour("frame"));
        p.setBrush(Colour(item.options.value("fill", "face")));
        p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), 4, 4);
        if (item.options.contains("glyph"))
            DrawGlyph(p, item.options.value("glyph"), QRectF(0, 0, w, h), Colour("ink"));
    } else if (kind == "icon") {
        p.fillRect(image.rect(), Colour("face"));
        DrawGlyph(p, item.options.value("glyph"), QRectF(0, 0, w, h), Colour("accent"));
    } else {
        return {};
    }
    return image;
}

bool SkinGenerator::WriteResourceList(const QString& resourcePath, const QString& prefix,
                                      QString* error) const
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1").arg(resourcePath);
        return false;
    }
    const QDir base = QFileInfo(resourcePath).absoluteDir();
    QTextStream out(&file);
    out << "<RCC>\n  <qresource prefix=\"" << prefix << "\">\n";
    for (const QString& path : m_written)
        out << "    <file alias=\"" << path << "\">"
            << base.relativeFilePath(QDir(m_output).absoluteFilePath(path)) << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    return out.status() == QTextStream::Ok;
}
