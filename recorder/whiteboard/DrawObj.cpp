#include "DrawObj.h"

#include <cmath>
#include <cstring>

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "ByteOrder.h"

namespace {

// Far beyond any window, and well inside what the raster engine's fixed-point
// arithmetic takes; a zoomed coordinate is clamped to it.
constexpr int64_t kPaintLimit = 1 << 24;
constexpr int kMinFontPixels = 1;
constexpr int kMaxFontPixels = 2000;

int Scale(int64_t v, int zoom, int base)
{
    return static_cast<int>(std::clamp<int64_t>(v * zoom / base, -kPaintLimit, kPaintLimit));
}

QPoint Scale(QPoint p, int zoom, int base)
{
    return {Scale(p.x(), zoom, base), Scale(p.y(), zoom, base)};
}

WBRect Scale(const WBRect& r, int zoom, int base)
{
    return {Scale(r.left, zoom, base), Scale(r.top, zoom, base), Scale(r.right, zoom, base),
            Scale(r.bottom, zoom, base)};
}

QColor ColorOf(uint32_t colorRef)
{
    // COLORREF: 0x00BBGGRR.
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

bool PenStyleOf(uint8_t style, Qt::PenStyle& out)
{
    static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                               Qt::DashDotDotLine};
    if (style >= std::size(kStyles))
        return false;
    out = kStyles[style];
    return true;
}

bool BrushStyleOf(uint8_t style, Qt::BrushStyle& out)
{
    static constexpr Qt::BrushStyle kStyles[] = {Qt::SolidPattern,     Qt::BDiagPattern, Qt::CrossPattern,
                                                 Qt::DiagCrossPattern, Qt::FDiagPattern, Qt::HorPattern,
                                                 Qt::VerPattern};
    if (style >= std::size(kStyles))
        return false;
    out = kStyles[style];
    return true;
}

int ScaledPenWidth(uint8_t width, int zoom, int base)
{
    return std::max(Scale(width, zoom, base), 1);
}

// The outline pen of an object; false when its style draws nothing.
bool OutlinePen(uint8_t style, uint8_t width, uint32_t color, int zoom, int base, QPen& pen)
{
    Qt::PenStyle qtStyle;
    if (!PenStyleOf(style, qtStyle))
        return false;
    pen = QPen(ColorOf(color), ScaledPenWidth(width, zoom, base), qtStyle, Qt::RoundCap, Qt::RoundJoin);
    return true;
}

WBRect ReadRect(std::span<const uint8_t> d, size_t at)
{
    return WBRect{
        static_cast<int32_t>(byteorder::Le32(d, at)), static_cast<int32_t>(byteorder::Le32(d, at + 4)),
        static_cast<int32_t>(byteorder::Le32(d, at + 8)), static_cast<int32_t>(byteorder::Le32(d, at + 12))};
}

void WriteRect(std::span<uint8_t> d, size_t at, int32_t l, int32_t t, int32_t r, int32_t b)
{
    byteorder::PutLe32(d, at, static_cast<uint32_t>(l));
    byteorder::PutLe32(d, at + 4, static_cast<uint32_t>(t));
    byteorder::PutLe32(d, at + 8, static_cast<uint32_t>(r));
    byteorder::PutLe32(d, at + 12, static_cast<uint32_t>(b));
}

QPoint ReadPoint(std::span<const uint8_t> d, size_t at)
{
    return {static_cast<int32_t>(byteorder::Le32(d, at)), static_cast<int32_t>(byteorder::Le32(d, at + 4))};
}

void WritePoint(std::span<uint8_t> d, size_t at, QPoint p)
{
    byteorder::PutLe32(d, at, static_cast<uint32_t>(p.x()));
    byteorder::PutLe32(d, at + 4, static_cast<uint32_t>(p.y()));
}

// Recorded offsets are any i32: a point saturates at the edge of the range instead of wrapping.
QPoint Moved(QPoint p, int32_t dx, int32_t dy)
{
    auto add = [](int32_t v, int32_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    return {add(p.x(), dx), add(p.y(), dy)};
}

int32_t Half(int64_t v)
{
    return static_cast<int32_t>(v / 2);
}

// Whether the segment a-b, drawn with a pen of `penWidth`, meets `r`.
bool SegmentMeets(QPoint a, QPoint b, uint8_t penWidth, const WBRect& r)
{
    const int32_t h = penWidth / 2 + 1;
    const WBRect seg = WBRect{a.x(), a.y(), b.x(), b.y()}.Normalized().Inflated(h);
    if (r.Contains(seg))
        return true;
    if (!seg.Intersects(r))
        return false;
    if (a.x() == b.x() || a.y() == b.y())
        return true;
    const int64_t dx = int64_t{b.x()} - a.x();
    const int64_t dy = int64_t{b.y()} - a.y();
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    // Only the part of the segment over the given rectangle's range is walked.
    const int64_t from = alongX ? std::max<int64_t>(std::min(a.x(), b.x()), int64_t{r.left} - h)
                                : std::max<int64_t>(std::min(a.y(), b.y()), int64_t{r.top} - h);
    const int64_t to = alongX ? std::min<int64_t>(std::max(a.x(), b.x()), int64_t{r.right} + h)
                              : std::min<int64_t>(std::max(a.y(), b.y()), int64_t{r.bottom} + h);
    for (int64_t s = from; s <= to; ++s) {
        int64_t x, y;
        if (alongX) {
            x = s;
            y = a.y() + static_cast<int64_t>(double(s - a.x()) * double(dy) / double(dx));
        } else {
            y = s;
            x = a.x() + static_cast<int64_t>(double(s - a.y()) * double(dx) / double(dy));
        }
        const WBRect square{static_cast<int32_t>(x - h), static_cast<int32_t>(y - h),
                            static_cast<int32_t>(x + h), static_cast<int32_t>(y + h)};
        if (square.Intersects(r))
            return true;
    }
    return false;
}

// The painter's state as an object found it, given back when the object is drawn.
class PainterState
{
public:
    explicit PainterState(QPainter& p) : m_painter(p) { m_painter.save(); }
    ~PainterState() { m_painter.restore(); }

private:
    QPainter& m_painter;
};

} // namespace

// --- WBLogFont ---------------------------------------------------------------

int32_t WBLogFont::Height() const
{
    return static_cast<int32_t>(byteorder::Le32(bytes, 0));
}
void WBLogFont::SetHeight(int32_t height)
{
    byteorder::PutLe32(bytes, 0, static_cast<uint32_t>(height));
}
int32_t WBLogFont::Weight() const
{
    return static_cast<int32_t>(byteorder::Le32(bytes, 16));
}
bool WBLogFont::Italic() const
{
    return byteorder::U8(bytes, 20) != 0;
}
bool WBLogFont::Underline() const
{
    return byteorder::U8(bytes, 21) != 0;
}
bool WBLogFont::StrikeOut() const
{
    return byteorder::U8(bytes, 22) != 0;
}
std::string WBLogFont::FaceName() const
{
    const char* face = reinterpret_cast<const char*>(bytes.data() + 28);
    return std::string(face, strnlen(face, 32));
}

// --- TDrawObj ----------------------------------------------------------------

std::unique_ptr<TDrawObj> TDrawObj::Create(int type, uint32_t id)
{
    switch (type) {
    case WB_OBJ_LINE:
        return std::make_unique<TLineObj>(id);
    case WB_OBJ_ARROW:
        return std::make_unique<TArrowObj>(id);
    case WB_OBJ_RECT:
        return std::make_unique<TRectObj>(id);
    case WB_OBJ_RECTFILL:
        return std::make_unique<TRectfillObj>(id);
    case WB_OBJ_ROUNDRECT:
        return std::make_unique<TRoundrectObj>(id);
    case WB_OBJ_ROUNDRECTFILL:
        return std::make_unique<TRoundrectfillObj>(id);
    case WB_OBJ_ELLIPSE:
        return std::make_unique<TEllipseObj>(id);
    case WB_OBJ_ELLIPSEFILL:
        return std::make_unique<TEllipsefillObj>(id);
    case WB_OBJ_POLY:
        return std::make_unique<TPolyObj>(id);
    case WB_OBJ_TEXT:
        return std::make_unique<TTextObj>(id);
    case WB_OBJ_PEN:
        return std::make_unique<TPenObj>(id);
    case WB_OBJ_PENCIL:
        return std::make_unique<TPencilObj>(id);
    case WB_OBJ_ICON:
        return std::make_unique<TIconObj>(id);
    default:
        return nullptr;
    }
}

void TDrawObj::Serialize(std::vector<uint8_t>& out) const
{
    const size_t length = Save({});
    const size_t at = out.size();
    out.resize(at + 9 + length);
    std::span<uint8_t> s(out.data() + at, 9 + length);
    byteorder::PutU8(s, 0, static_cast<uint8_t>(m_type));
    byteorder::PutLe32(s, 1, m_id);
    byteorder::PutLe32(s, 5, static_cast<uint32_t>(length));
    Save(s.subspan(9));
}

std::unique_ptr<TDrawObj> TDrawObj::Deserialize(std::span<const uint8_t> in, size_t& used)
{
    used = 0;
    if (in.size() < 9)
        return nullptr;
    const uint32_t length = byteorder::Le32(in, 5);
    if (length > in.size() - 9)
        return nullptr;
    auto obj = Create(byteorder::U8(in, 0), byteorder::Le32(in, 1));
    if (!obj)
        return nullptr;
    obj->Load(in.subspan(9, length));
    used = 9 + size_t{length};
    return obj;
}

void TDrawObj::CopyFrom(const TDrawObj& other)
{
    m_type = other.m_type;
    m_color = other.m_color;
    m_penWidth = other.m_penWidth;
    m_penStyle = other.m_penStyle;
    m_fillStyle = other.m_fillStyle;
    m_font = other.m_font;
    m_text = other.m_text;
    m_points = other.m_points;
}

int TDrawObj::HitHandle(QPoint p) const
{
    for (size_t i = 0; i < m_points.size(); ++i) {
        const QPoint h = m_points[i];
        if (WBRect{h.x(), h.y(), h.x(), h.y()}.Inflated(5).Contains(p.x(), p.y()))
            return static_cast<int>(i);
    }
    return -1;
}

bool TDrawObj::IntersectsRect(const WBRect& r) const
{
    return GetRect().Intersects(r);
}

bool TDrawObj::HitTest(QPoint p) const
{
    return GetRect().Contains(p.x(), p.y());
}

void TDrawObj::MoveHandle(int index, int32_t dx, int32_t dy)
{
    if (index < 0 || static_cast<size_t>(index) >= m_points.size())
        return;
    m_points[index] = Moved(m_points[index], dx, dy);
}

void TDrawObj::Offset(int32_t dx, int32_t dy)
{
    for (QPoint& p : m_points)
        p = Moved(p, dx, dy);
}

void TDrawObj::DrawHandlesScaled(QPainter& painter, int zoom, int base) const
{
    if (base <= 0)
        return;
    PainterState state(painter);
    const int half =
        static_cast<int>(std::clamp<int64_t>(int64_t{10} * zoom / (int64_t{2} * base), 0, kPaintLimit));
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (QPoint p : m_points) {
        const QPoint s = Scale(p, zoom, base);
        painter.fillRect(QRect(s.x() - half, s.y() - half, 2 * half, 2 * half), Qt::white);
    }
}

void TDrawObj::SetRect(const WBRect& r)
{
    m_points.assign(8, QPoint());
    m_points[0] = QPoint(r.left, r.top);
    m_points[4] = QPoint(r.right, r.bottom);
    DeriveHandles();
}

void TDrawObj::DeriveHandles()
{
    const int32_t x0 = m_points[0].x(), y0 = m_points[0].y();
    const int32_t x4 = m_points[4].x(), y4 = m_points[4].y();
    const int32_t mx = static_cast<int32_t>(x0 + Half(int64_t{x4} - x0));
    const int32_t my = static_cast<int32_t>(y0 + Half(int64_t{y4} - y0));
    m_points[1] = {mx, y0};
    m_points[2] = {x4, y0};
    m_points[3] = {x4, my};
    m_points[5] = {mx, y4};
    m_points[6] = {x0, y4};
    m_points[7] = {x0, my};
}

size_t TDrawObj::Save(std::span<uint8_t> out) const
{
    const size_t length = DataLength();
    if (out.empty())
        return length;
    if (out.size() < length)
        return 0;
    std::memset(out.data(), 0, length);
    SaveData(out.first(length));
    return length;
}

int TDrawObj::GetHandleCursor(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_points.size() || m_type < 1 || m_type > 13)
        return 0;
    return 4;
}

WBRect TDrawObj::GetBoundRect()
{
    const WBRect now = GetRect();
    const WBRect area = now.United(m_lastBounds).Inflated(10);
    m_lastBounds = now;
    return area;
}

WBRect TDrawObj::GetRect() const
{
    if (m_points.size() < 8)
        return {};
    return WBRect{m_points[0].x(), m_points[0].y(), m_points[4].x(), m_points[4].y()}.Normalized().Inflated(
        1);
}

WBRect TDrawObj::PointsRect() const
{
    if (m_points.empty())
        return {};
    WBRect r{m_points[0].x(), m_points[0].y(), m_points[0].x(), m_points[0].y()};
    for (QPoint p : m_points) {
        r.left = std::min(r.left, p.x());
        r.top = std::min(r.top, p.y());
        r.right = std::max(r.right, p.x());
        r.bottom = std::max(r.bottom, p.y());
    }
    return r.Inflated(1);
}

// --- Line and arrow ----------------------------------------------------------

void TLineObj::Load(std::span<const uint8_t> d)
{
    if (d.size() != 22)
        return;
    m_color = byteorder::Le32(d, 0);
    m_penStyle = byteorder::U8(d, 4);
    m_penWidth = byteorder::U8(d, 5);
    m_points = {ReadPoint(d, 6), ReadPoint(d, 14)};
}

void TLineObj::SaveData(std::span<uint8_t> d) const
{
    byteorder::PutLe32(d, 0, m_color);
    byteorder::PutU8(d, 4, m_penStyle);
    byteorder::PutU8(d, 5, m_penWidth);
    if (m_points.size() >= 2) {
        WritePoint(d, 6, m_points[0]);
        WritePoint(d, 14, m_points[1]);
    }
}

WBRect TLineObj::GetRect() const
{
    if (m_points.size() < 2)
        return {};
    return WBRect{m_points[0].x(), m_points[0].y(), m_points[1].x(), m_points[1].y()}.Normalized().Inflated(
        1);
}

bool TLineObj::IntersectsRect(const WBRect& r) const
{
    return m_points.size() >= 2 && SegmentMeets(m_points[0], m_points[1], m_penWidth, r);
}

bool TLineObj::HitTest(QPoint p) const
{
    return IntersectsRect(WBRect{p.x(), p.y(), p.x(), p.y()}.Inflated(1));
}

void TLineObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.size() < 2 || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    PainterState state(painter);
    painter.setPen(pen);
    painter.drawLine(Scale(m_points[0], zoom, base), Scale(m_points[1], zoom, base));
}

int TLineObj::OnButtonDown(QPoint p)
{
    m_points = {p, p};
    m_creating = true;
    return kWBCreateGoingOn;
}

int TLineObj::OnMouseMove(QPoint p)
{
    if (m_creating && m_points.size() >= 2)
        m_points[1] = p;
    return kWBCreateGoingOn;
}

int TLineObj::OnButtonUp(QPoint p)
{
    if (m_points.size() < 2) {
        m_creating = false;
        return kWBCreateCancel;
    }
    m_points[1] = p;
    m_creating = false;
    return kWBCreateDone;
}

void TArrowObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.size() < 2 || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    const QPoint p0 = Scale(m_points[0], zoom, base);
    const QPoint p1 = Scale(m_points[1], zoom, base);
    PainterState state(painter);
    painter.setPen(pen);
    const int64_t dx = int64_t{m_points[1].x()} - m_points[0].x();
    const int64_t dy = int64_t{m_points[1].y()} - m_points[0].y();
    if (dx == 0 && dy == 0) {
        // No direction, so no head: the shaft alone, a point.
        painter.drawLine(p0, p0);
        return;
    }
    // The angle of the unscaled points; a vertical arrow takes the limit of arctan.
    const double theta = dx == 0 ? (dy > 0 ? M_PI / 2 : -M_PI / 2) : std::atan(double(dy) / double(dx));
    const double len = static_cast<double>(int64_t{20} * m_penWidth * zoom / base);
    constexpr double alpha = 0.1963495375;
    auto trunc = [](double v) {
        return static_cast<int64_t>(std::clamp(v, -double(kPaintLimit), double(kPaintLimit)));
    };
    int64_t ax, ay, bx, by;
    if (m_points[1].x() >= m_points[0].x()) {
        ax = p1.x() - trunc(len * std::cos(theta - alpha));
        ay = p1.y() - trunc(len * std::sin(theta - alpha));
        bx = p1.x() - trunc(len * std::cos(theta + alpha));
        by = p1.y() - trunc(len * std::sin(theta + alpha));
    } else {
        const double t = -theta;
        ax = p1.x() + trunc(len * std::cos(t - alpha));
        ay = p1.y() - trunc(len * std::sin(t - alpha));
        bx = p1.x() + trunc(len * std::cos(t + alpha));
        by = p1.y() - trunc(len * std::sin(t + alpha));
    }
    auto clampPoint = [](int64_t x, int64_t y) {
        return QPoint(static_cast<int>(std::clamp(x, -kPaintLimit, kPaintLimit)),
                      static_cast<int>(std::clamp(y, -kPaintLimit, kPaintLimit)));
    };
    const QPoint a = clampPoint(ax, ay), b = clampPoint(bx, by);
    painter.drawLine(p0, clampPoint((ax + bx) / 2, (ay + by) / 2));
    painter.setBrush(ColorOf(m_color));
    const QPoint head[] = {a, b, p1};
    painter.drawPolygon(head, 3);
}

// --- Rectangle kinds and text ------------------------------------------------

bool TBoxObj::Filled() const
{
    return m_type == WB_OBJ_RECTFILL || m_type == WB_OBJ_ROUNDRECTFILL || m_type == WB_OBJ_ELLIPSEFILL;
}

WBRect TBoxObj::Box() const
{
    return WBRect{m_points[0].x(), m_points[0].y(), m_points[4].x(), m_points[4].y()}.Normalized();
}

void TBoxObj::Load(std::span<const uint8_t> d)
{
    if (d.size() != DataLength())
        return;
    m_color = byteorder::Le32(d, 0);
    if (Filled()) {
        m_fillStyle = byteorder::U8(d, 4);
        SetRect(ReadRect(d, 5).Normalized());
    } else {
        m_penStyle = byteorder::U8(d, 4);
        m_penWidth = byteorder::U8(d, 5);
        SetRect(ReadRect(d, 6).Normalized());
    }
}

void TBoxObj::SaveData(std::span<uint8_t> d) const
{
    byteorder::PutLe32(d, 0, m_color);
    const size_t rectAt = Filled() ? 5 : 6;
    if (Filled()) {
        byteorder::PutU8(d, 4, m_fillStyle);
    } else {
        byteorder::PutU8(d, 4, m_penStyle);
        byteorder::PutU8(d, 5, m_penWidth);
    }
    if (m_points.size() >= 8)
        WriteRect(d, rectAt, m_points[0].x(), m_points[0].y(), m_points[4].x(), m_points[4].y());
}

void TBoxObj::MoveHandle(int index, int32_t dx, int32_t dy)
{
    if (index < 0 || static_cast<size_t>(index) >= m_points.size() || m_points.size() < 8)
        return;
    QPoint& h = m_points[index];
    h = Moved(h, dx, dy);
    QPoint& c0 = m_points[0];
    QPoint& c4 = m_points[4];
    switch (index) {
    case 1:
        c0.setY(h.y());
        break;
    case 2:
        c0.setY(h.y());
        c4.setX(h.x());
        break;
    case 3:
        c4.setX(h.x());
        break;
    case 5:
        c4.setY(h.y());
        break;
    case 6:
        c0.setX(h.x());
        c4.setY(h.y());
        break;
    case 7:
        c0.setX(h.x());
        break;
    default:
        break; // 0 and 4 are the corners themselves
    }
    DeriveHandles();
}

int TBoxObj::OnButtonDown(QPoint p)
{
    m_points.assign(8, p);
    m_creating = true;
    return kWBCreateGoingOn;
}

int TBoxObj::OnMouseMove(QPoint p)
{
    if (m_creating && m_points.size() >= 8)
        m_points[4] = p;
    return kWBCreateGoingOn;
}

int TBoxObj::OnButtonUp(QPoint p)
{
    m_creating = false;
    if (m_points.size() < 8)
        return kWBCreateCancel;
    SetRect(WBRect{m_points[0].x(), m_points[0].y(), p.x(), p.y()}.Normalized());
    return kWBCreateDone;
}

int TBoxObj::GetHandleCursor(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_points.size() || m_points.size() < 8)
        return 0;
    // The sign of (y4 - y0) x (x4 - x0), whose product may not fit 64 bits.
    auto sign = [](int32_t from, int32_t to) { return (to > from) - (to < from); };
    const int product = sign(m_points[0].y(), m_points[4].y()) * sign(m_points[0].x(), m_points[4].x());
    switch (index) {
    case 1:
    case 5:
        return 2;
    case 3:
    case 7:
        return 3;
    case 0:
    case 4:
        return product < 0 ? 3 : 4;
    default:
        return product >= 0 ? 5 : 4; // 2 and 6
    }
}

void TRectObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.size() < 8 || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    const QPoint p0 = Scale(m_points[0], zoom, base);
    const QPoint p4 = Scale(m_points[4], zoom, base);
    PainterState state(painter);
    painter.setPen(pen);
    painter.drawLine(p0, QPoint(p4.x(), p0.y()));
    painter.drawLine(p0, QPoint(p0.x(), p4.y()));
    painter.drawLine(p4, QPoint(p4.x(), p0.y()));
    painter.drawLine(p4, QPoint(p0.x(), p4.y()));
}

void TRoundrectObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.size() < 8 || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    const QRect r = Scale(Box(), zoom, base).ToQRect();
    PainterState state(painter);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, r.width() / 10, r.height() / 10, Qt::AbsoluteSize);
}

void TEllipseObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.size() < 8 || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    PainterState state(painter);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(Scale(Box(), zoom, base).ToQRect());
}

void TFilledBoxObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    Qt::BrushStyle style;
    if (base <= 0 || m_points.size() < 8 || !BrushStyleOf(m_fillStyle, style))
        return;
    const WBRect box = Scale(Box(), zoom, base);
    // The outline covers left..right-1 and top..bottom-1, as the area of the box does.
    const QRect outline(box.left, box.top, std::max(box.ToQRect().width() - 1, 0),
                        std::max(box.ToQRect().height() - 1, 0));
    PainterState state(painter);
    painter.setPen(QPen(ColorOf(m_color), 1));
    painter.setBrush(QBrush(ColorOf(m_color), style));
    // Hatches line up with the shape, whatever its place.
    painter.setBrushOrigin(((box.left % 8) + 8) % 8, ((box.top % 8) + 8) % 8);
    switch (m_type) {
    case WB_OBJ_RECTFILL:
        painter.drawRect(outline);
        break;
    case WB_OBJ_ROUNDRECTFILL:
        // Corner ellipses of a fifth of the box's width and height.
        painter.drawRoundedRect(outline, (int64_t{box.right} - box.left) / 10,
                                (int64_t{box.bottom} - box.top) / 10, Qt::AbsoluteSize);
        break;
    default:
        painter.drawEllipse(outline);
        break;
    }
}

void TTextObj::Load(std::span<const uint8_t> d)
{
    if (d.size() < 82)
        return;
    m_color = byteorder::Le32(d, 0);
    std::memcpy(m_font.bytes.data(), d.data() + 4, WBLogFont::kSize);
    SetRect(ReadRect(d, 66).Normalized());
    const size_t t = byteorder::Le16(d, 64);
    if (d.size() == 82 + t && d.size() < 260)
        m_text.assign(reinterpret_cast<const char*>(d.data() + 82), t);
}

void TTextObj::SaveData(std::span<uint8_t> d) const
{
    byteorder::PutLe32(d, 0, m_color);
    std::memcpy(d.data() + 4, m_font.bytes.data(), WBLogFont::kSize);
    byteorder::PutLe16(d, 64, static_cast<uint16_t>(m_text.size()));
    if (m_points.size() >= 8)
        WriteRect(d, 66, m_points[0].x(), m_points[0].y(), m_points[4].x(), m_points[4].y());
    if (d.size() >= 82 + m_text.size())
        std::memcpy(d.data() + 82, m_text.data(), m_text.size());
}

void TTextObj::MoveHandle(int index, int32_t dx, int32_t dy)
{
    if (index < 0 || static_cast<size_t>(index) >= m_points.size() || m_points.size() < 8)
        return;
    TBoxObj::MoveHandle(index, dx, dy);
    const int64_t height = std::llabs(int64_t{m_points[4].y()} - m_points[0].y());
    m_font.SetHeight(static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX)));
}

void TTextObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    if (base <= 0 || m_points.size() < 8)
        return;
    QFont font(QString::fromUtf8(m_font.FaceName()));
    const int64_t height = std::llabs(int64_t{m_font.Height()}) * zoom / base;
    if (m_font.Height() != 0)
        font.setPixelSize(static_cast<int>(std::clamp<int64_t>(height, kMinFontPixels, kMaxFontPixels)));
    const int32_t weight = m_font.Weight();
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(m_font.Italic());
    font.setUnderline(m_font.Underline());
    font.setStrikeOut(m_font.StrikeOut());
    PainterState state(painter);
    painter.setFont(font);
    painter.setPen(ColorOf(m_color));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(Scale(Box(), zoom, base).ToQRect(), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size())));
}

// --- Polygon, pen and pencil -------------------------------------------------

void TPolyObj::Load(std::span<const uint8_t> d)
{
    if (d.size() < 10)
        return;
    m_color = byteorder::Le32(d, 0);
    m_penStyle = byteorder::U8(d, 4);
    m_penWidth = byteorder::U8(d, 5);
    // 10 + 8n wraps in 32 bits for a hostile n: the count is checked against the bytes first.
    const uint32_t n = byteorder::Le32(d, 6);
    if (n > (d.size() - 10) / 8 || d.size() != 10 + size_t{n} * 8)
        return;
    m_points.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_points[i] = ReadPoint(d, 10 + size_t{i} * 8);
}

void TPolyObj::SaveData(std::span<uint8_t> d) const
{
    byteorder::PutLe32(d, 0, m_color);
    byteorder::PutU8(d, 4, m_penStyle);
    byteorder::PutU8(d, 5, m_penWidth);
    byteorder::PutLe32(d, 6, static_cast<uint32_t>(m_points.size()));
    for (size_t i = 0; i < m_points.size(); ++i)
        WritePoint(d, 10 + i * 8, m_points[i]);
}

bool TPolyObj::IntersectsRect(const WBRect& r) const
{
    if (m_points.empty())
        return false;
    if (r.Contains(GetRect()))
        return true;
    if (m_points.size() == SegmentTestCount())
        return SegmentMeets(m_points[0], m_points[1], m_penWidth, r);
    // A path rather than a region: a region is built scanline by scanline,
    // which a recorded polygon miles high would turn into millions of rows.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(m_points[0]);
    for (size_t i = 1; i < m_points.size(); ++i)
        path.lineTo(m_points[i]);
    path.closeSubpath();
    return path.intersects(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)));
}

void TPolyObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    QPen pen;
    if (base <= 0 || m_points.empty() || !OutlinePen(m_penStyle, m_penWidth, m_color, zoom, base, pen))
        return;
    const bool polygon = m_type == WB_OBJ_POLY;
    const size_t n = m_points.size();
    TWBScratchBuffer& scratch = TWBScratchBuffer::Instance();
    auto lock = scratch.Lock();
    QPoint* pts = scratch.Reserve(n + 1);
    for (size_t i = 0; i < n; ++i)
        pts[i] = Scale(m_points[i], zoom, base);
    size_t count = n;
    // A polygon of two points is a line; any larger one closes on its first point.
    if (polygon && n != 2)
        pts[count++] = pts[0];
    PainterState state(painter);
    painter.setPen(pen);
    painter.drawPolyline(pts, static_cast<int>(count));
}

int TPolyObj::OnButtonDown(QPoint p)
{
    if (!m_creating) {
        m_points.clear();
        m_points.reserve(10);
        m_points = {p, p};
        m_creating = true;
    } else {
        m_points.push_back(p);
    }
    return kWBCreateGoingOn;
}

int TPolyObj::OnMouseMove(QPoint p)
{
    if (m_creating && !m_points.empty())
        m_points.back() = p;
    return kWBCreateGoingOn;
}

int TPolyObj::OnRightButton(QPoint p)
{
    if (!m_points.empty())
        m_points.pop_back();
    if (m_points.size() < 2) {
        m_creating = false;
        return kWBCreateCancel;
    }
    return kWBCreateGoingOn;
}

int TPencilObj::OnButtonDown(QPoint p)
{
    m_points.clear();
    m_points.reserve(10);
    m_points.push_back(p);
    m_creating = true;
    return kWBCreateGoingOn;
}

int TPencilObj::OnMouseMove(QPoint p)
{
    if (!m_creating || m_points.empty())
        return kWBCreateGoingOn;
    const QPoint last = m_points.back();
    if (std::llabs(int64_t{p.x()} - last.x()) + std::llabs(int64_t{p.y()} - last.y()) >= 6)
        m_points.push_back(p);
    return kWBCreateGoingOn;
}

int TPencilObj::OnButtonUp(QPoint p)
{
    m_creating = false;
    if (m_points.empty())
        return kWBCreateCancel;
    m_points.back() = p;
    return kWBCreateDone;
}

// --- Icon --------------------------------------------------------------------

void TIconObj::Load(std::span<const uint8_t> d)
{
    if (d.size() != 12)
        return;
    m_iconId = byteorder::Le32(d, 0);
    const QPoint at = ReadPoint(d, 4);
    m_icon = m_iconId == kIconId ? QImage(QStringLiteral(":/whiteboard/icon136.bmp")) : QImage();
    SetRect({at.x(), at.y(), static_cast<int32_t>(std::min<int64_t>(int64_t{at.x()} + 32, INT32_MAX)),
             static_cast<int32_t>(std::min<int64_t>(int64_t{at.y()} + 32, INT32_MAX))});
}

void TIconObj::SaveData(std::span<uint8_t> d) const
{
    byteorder::PutLe32(d, 0, m_iconId);
    if (!m_points.empty())
        WritePoint(d, 4, m_points[0]);
}

void TIconObj::DrawScaled(QPainter& painter, int zoom, int base) const
{
    if (base <= 0 || m_icon.isNull() || m_points.empty())
        return;
    const int side = Scale(32, zoom, base);
    painter.drawImage(QRect(Scale(m_points[0], zoom, base), QSize(side, side)), m_icon);
}

// --- Scratch buffer ----------------------------------------------------------

TWBScratchBuffer& TWBScratchBuffer::Instance()
{
    static TWBScratchBuffer buffer;
    return buffer;
}

QPoint* TWBScratchBuffer::Reserve(size_t count)
{
    if (count > m_capacity) {
        m_points.reset();
        m_points = std::make_unique<QPoint[]>(count);
        m_capacity = count;
    }
    return m_points.get();
}
