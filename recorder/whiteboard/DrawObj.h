#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>

#include "WBRect.h"

class QPainter;

// The font of a text object as it is recorded: the 60-byte LOGFONT record
// (i32 height at 0, i32 weight at 16, u8 italic, underline and strike-out at
// 20..22, a NUL-padded face name of 32 bytes at 28). The bytes are kept as
// recorded so that saving gives them back unchanged.
struct WBLogFont
{
    static constexpr size_t kSize = 60;
    std::array<uint8_t, kSize> bytes{};

    int32_t Height() const;
    void SetHeight(int32_t height);
    int32_t Weight() const;
    bool Italic() const;
    bool Underline() const;
    bool StrikeOut() const;
    std::string FaceName() const;
    bool operator==(const WBLogFont&) const = default;
};

enum TDrawObjType : int
{
    WB_OBJ_LINE = 1,
    WB_OBJ_ARROW,
    WB_OBJ_RECT,
    WB_OBJ_RECTFILL,
    WB_OBJ_ROUNDRECT,
    WB_OBJ_ROUNDRECTFILL,
    WB_OBJ_ELLIPSE,
    WB_OBJ_ELLIPSEFILL,
    WB_OBJ_POLY,
    WB_OBJ_TEXT,
    WB_OBJ_PEN,
    WB_OBJ_PENCIL,
    WB_OBJ_ICON,
};

// Results of the mouse-driven creation steps.
inline constexpr int kWBCreateCancel = -1;
inline constexpr int kWBCreateGoingOn = 0;
inline constexpr int kWBCreateDone = 1;

// One drawing object of a whiteboard sub-page. Playback loads, draws, offsets,
// reshapes and bounds it; hit tests, handles and mouse-driven creation serve
// an editor. Objects are used on their page's thread only.
class TDrawObj
{
public:
    TDrawObj(int type, uint32_t id) : m_id(id), m_type(type) {}
    virtual ~TDrawObj() = default;
    TDrawObj(const TDrawObj&) = delete;
    TDrawObj& operator=(const TDrawObj&) = delete;

    // The object of a recorded type (1..13) with its id; null for any other type.
    static std::unique_ptr<TDrawObj> Create(int type, uint32_t id);

    // The archive form: u8 type, u32 object id, u32 data length, the data.
    void Serialize(std::vector<uint8_t>& out) const;
    // One object from the front of `in`; null when the archive is cut short or
    // of no known type. `used` is set to the bytes it took.
    static std::unique_ptr<TDrawObj> Deserialize(std::span<const uint8_t> in, size_t& used);

    virtual void CopyFrom(const TDrawObj& other);
    virtual int HitHandle(QPoint p) const;
    virtual bool IntersectsRect(const WBRect& r) const;
    virtual bool HitTest(QPoint p) const;
    virtual void MoveHandle(int index, int32_t dx, int32_t dy);
    virtual void Offset(int32_t dx, int32_t dy);
    void Draw(QPainter& painter) const { DrawScaled(painter, 1, 1); }
    virtual void DrawScaled(QPainter& painter, int zoom, int base) const = 0;
    void DrawHandles(QPainter& painter) const { DrawHandlesScaled(painter, 1, 1); }
    virtual void DrawHandlesScaled(QPainter& painter, int zoom, int base) const;
    virtual int OnExtraEvent(QPoint p) { return -1; }
    virtual int OnRightButton(QPoint p) { return -1; }
    virtual int OnButtonUp(QPoint p) = 0;
    virtual int OnMouseMove(QPoint p) = 0;
    virtual int OnButtonDown(QPoint p) = 0;
    void SetRect(const WBRect& r);
    void SetText(std::string text) { m_text = std::move(text); }
    void SetFont(const WBLogFont& font) { m_font = font; }
    void SetColor(uint32_t color) { m_color = color; }
    void SetPenWidth(uint8_t width) { m_penWidth = width; }
    void SetPenStyle(uint8_t style) { m_penStyle = style; }
    void SetFillStyle(uint8_t style) { m_fillStyle = style; }
    uint32_t GetId() const { return m_id; }
    int GetType() const { return m_type; }
    const std::string& GetText() const { return m_text; }
    const WBLogFont& GetFont() const { return m_font; }
    uint32_t GetColor() const { return m_color; }
    uint8_t GetPenWidth() const { return m_penWidth; }
    uint8_t GetPenStyle() const { return m_penStyle; }
    uint8_t GetFillStyle() const { return m_fillStyle; }
    const std::vector<QPoint>& Points() const { return m_points; }
    bool Creating() const { return m_creating; }

    // Loads the recorded data; a length the kind does not allow changes nothing.
    virtual void Load(std::span<const uint8_t> data) = 0;
    // Writes the data into `out` and gives its length; with an empty `out` only
    // the length needed, and 0 when `out` is too short.
    size_t Save(std::span<uint8_t> out) const;
    // The sizing cursor for a handle: 0 none, 2 up-down, 3 left-right,
    // 4 top-left to bottom-right, 5 top-right to bottom-left.
    virtual int GetHandleCursor(int index) const;
    // The area to repaint: the current rectangle united with the one of the
    // previous call, widened by 10 units.
    WBRect GetBoundRect();
    virtual WBRect GetRect() const;

protected:
    virtual size_t DataLength() const = 0;
    virtual void SaveData(std::span<uint8_t> out) const = 0;
    // Points 1, 2, 3, 5, 6, 7 from the corners 0 and 4.
    void DeriveHandles();
    // The rectangle of every point, normalised and widened by 1.
    WBRect PointsRect() const;

    WBRect m_lastBounds;
    uint32_t m_id;
    int m_type;
    WBLogFont m_font;
    uint32_t m_color = 0;
    uint8_t m_penWidth = 1;
    uint8_t m_penStyle = 0;
    uint8_t m_fillStyle = 0;
    std::string m_text;
    std::vector<QPoint> m_points;
    bool m_creating = false;
};

// Line (type 1) and arrow (type 2): two points, the arrow with a filled head at the second.
class TLineObj : public TDrawObj
{
public:
    TLineObj(uint32_t id, int type = WB_OBJ_LINE) : TDrawObj(type, id) {}
    bool IntersectsRect(const WBRect& r) const override;
    bool HitTest(QPoint p) const override;
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
    int OnButtonUp(QPoint p) override;
    int OnMouseMove(QPoint p) override;
    int OnButtonDown(QPoint p) override;
    void Load(std::span<const uint8_t> data) override;
    WBRect GetRect() const override;

protected:
    size_t DataLength() const override { return 22; }
    void SaveData(std::span<uint8_t> out) const override;
};

class TArrowObj : public TLineObj
{
public:
    explicit TArrowObj(uint32_t id) : TLineObj(id, WB_OBJ_ARROW) {}
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
};

// The kinds held by two opposite corners and their six derived handles.
class TBoxObj : public TDrawObj
{
public:
    using TDrawObj::TDrawObj;
    void MoveHandle(int index, int32_t dx, int32_t dy) override;
    int OnButtonUp(QPoint p) override;
    int OnMouseMove(QPoint p) override;
    int OnButtonDown(QPoint p) override;
    int GetHandleCursor(int index) const override;
    void Load(std::span<const uint8_t> data) override;

protected:
    WBRect Box() const; // corners 0 and 4, normalised
    bool Filled() const;
    size_t DataLength() const override { return Filled() ? 21 : 22; }
    void SaveData(std::span<uint8_t> out) const override;
};

class TRectObj : public TBoxObj
{
public:
    explicit TRectObj(uint32_t id) : TBoxObj(WB_OBJ_RECT, id) {}
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
};

class TRoundrectObj : public TBoxObj
{
public:
    explicit TRoundrectObj(uint32_t id) : TBoxObj(WB_OBJ_ROUNDRECT, id) {}
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
};

class TEllipseObj : public TBoxObj
{
public:
    explicit TEllipseObj(uint32_t id) : TBoxObj(WB_OBJ_ELLIPSE, id) {}
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
};

// The three filled kinds share their drawing: a solid pen of width 1 and the fill style's brush.
class TFilledBoxObj : public TBoxObj
{
public:
    using TBoxObj::TBoxObj;
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
};

class TRectfillObj : public TFilledBoxObj
{
public:
    explicit TRectfillObj(uint32_t id) : TFilledBoxObj(WB_OBJ_RECTFILL, id) {}
};

class TRoundrectfillObj : public TFilledBoxObj
{
public:
    explicit TRoundrectfillObj(uint32_t id) : TFilledBoxObj(WB_OBJ_ROUNDRECTFILL, id) {}
};

class TEllipsefillObj : public TFilledBoxObj
{
public:
    explicit TEllipsefillObj(uint32_t id) : TFilledBoxObj(WB_OBJ_ELLIPSEFILL, id) {}
};

class TTextObj : public TBoxObj
{
public:
    explicit TTextObj(uint32_t id) : TBoxObj(WB_OBJ_TEXT, id) {}
    // The longest text a loaded object takes.
    static constexpr size_t kMaxText = 177;
    void MoveHandle(int index, int32_t dx, int32_t dy) override;
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
    int OnExtraEvent(QPoint p) override { return 0; }
    int OnRightButton(QPoint p) override { return 1; }
    int OnButtonUp(QPoint p) override { return 0; }
    int OnMouseMove(QPoint p) override { return 0; }
    int OnButtonDown(QPoint p) override { return 1; }
    void Load(std::span<const uint8_t> data) override;

protected:
    size_t DataLength() const override { return 82 + m_text.size(); }
    void SaveData(std::span<uint8_t> out) const override;
};

// Polygon (9), pen (11) and pencil (12): a list of points.
class TPolyObj : public TDrawObj
{
public:
    explicit TPolyObj(uint32_t id, int type = WB_OBJ_POLY) : TDrawObj(type, id) {}
    bool IntersectsRect(const WBRect& r) const override;
    bool HitTest(QPoint p) const override
    {
        return IntersectsRect(WBRect{p.x(), p.y(), p.x(), p.y()}.Inflated(1));
    }
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
    int OnRightButton(QPoint p) override;
    int OnButtonUp(QPoint p) override { return 0; }
    int OnMouseMove(QPoint p) override;
    int OnButtonDown(QPoint p) override;
    void Load(std::span<const uint8_t> data) override;
    WBRect GetRect() const override { return PointsRect(); }

protected:
    size_t DataLength() const override { return 10 + 8 * m_points.size(); }
    void SaveData(std::span<uint8_t> out) const override;
    // The point count at which the segment test stands in for the region test.
    virtual size_t SegmentTestCount() const { return 3; }
};

class TPenObj : public TPolyObj
{
public:
    explicit TPenObj(uint32_t id, int type = WB_OBJ_PEN) : TPolyObj(id, type) {}

protected:
    size_t SegmentTestCount() const override { return 2; }
};

class TPencilObj : public TPenObj
{
public:
    explicit TPencilObj(uint32_t id) : TPenObj(id, WB_OBJ_PENCIL) {}
    int OnRightButton(QPoint p) override { return -1; }
    int OnButtonUp(QPoint p) override;
    int OnMouseMove(QPoint p) override;
    int OnButtonDown(QPoint p) override;
};

// A 32 x 32 picture from the library's resources; ids other than 136 have none.
class TIconObj : public TDrawObj
{
public:
    explicit TIconObj(uint32_t id) : TDrawObj(WB_OBJ_ICON, id) {}
    static constexpr uint32_t kIconId = 136;
    int HitHandle(QPoint p) const override { return -1; }
    void MoveHandle(int index, int32_t dx, int32_t dy) override {}
    void DrawScaled(QPainter& painter, int zoom, int base) const override;
    int OnButtonUp(QPoint p) override { return 1; }
    int OnMouseMove(QPoint p) override { return 1; }
    int OnButtonDown(QPoint p) override { return 1; }
    int GetHandleCursor(int index) const override { return 0; }
    void Load(std::span<const uint8_t> data) override;
    uint32_t IconId() const { return m_iconId; }
    bool HasPicture() const { return !m_icon.isNull(); }

protected:
    size_t DataLength() const override { return 12; }
    void SaveData(std::span<uint8_t> out) const override;

private:
    uint32_t m_iconId = 0;
    QImage m_icon;
};

// The one point buffer that the scaled drawing of every point-list object
// shares, so that a repaint allocates nothing once it is large enough.
class TWBScratchBuffer
{
public:
    static TWBScratchBuffer& Instance();
    // Holds the lock while the caller fills and draws the buffer.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }
    // A buffer of at least `count` points (the caller holds the lock); growing
    // it loses the contents, a smaller request keeps the buffer as it is.
    QPoint* Reserve(size_t count);
    size_t Capacity() const { return m_capacity; }

private:
    std::mutex m_lock;
    std::unique_ptr<QPoint[]> m_points;
    size_t m_capacity = 0;
};
