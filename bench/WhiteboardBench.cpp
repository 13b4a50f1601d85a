// Repainting a whiteboard page of 1000 objects over its cached picture, at
// zoom 100 and 400, beside the same primitives drawn with QPainter directly.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "DrawObj.h"
#include "WBFrame.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_whiteboard";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr int kObjects = 1000;
constexpr int kPageWidth = 800, kPageHeight = 600;

class Le
{
public:
    Le& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Le& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Le& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Le& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    std::vector<uint8_t> b;
};

// Object i: a line, a rectangle outline, an ellipse outline or a pencil stroke of 8 points.
struct Shape
{
    int kind;
    QRect box;
};

Shape ShapeOf(int i)
{
    const int x = (i * 37) % (kPageWidth - 60), y = (i * 53) % (kPageHeight - 40);
    return {i % 4, QRect(x, y, 20 + i % 40, 10 + i % 30)};
}

std::vector<uint8_t> PageRecord()
{
    Le objects;
    for (int i = 0; i < kObjects; ++i) {
        const Shape s = ShapeOf(i);
        Le data;
        data.u32(0x00B56F2F).u8(0).u8(2);
        uint8_t type;
        if (s.kind == 3) {
            type = WB_OBJ_PENCIL;
            data.u32(8);
            for (int k = 0; k < 8; ++k)
                data.i32(s.box.left() + k * s.box.width() / 7).i32(s.box.top() + (k % 2) * s.box.height());
        } else {
            type = s.kind == 0 ? WB_OBJ_LINE : s.kind == 1 ? WB_OBJ_RECT : WB_OBJ_ELLIPSE;
            data.i32(s.box.left())
                .i32(s.box.top())
                .i32(s.box.left() + s.box.width())
                .i32(s.box.top() + s.box.height());
        }
        objects.u8(0).u8(type).u32(static_cast<uint32_t>(i)).u16(static_cast<uint16_t>(data.b.size()));
        objects.b.insert(objects.b.end(), data.b.begin(), data.b.end());
    }
    Le op;
    op.u8(WB_OP_ADDOBJECTS).u32(kObjects).u16(static_cast<uint16_t>(objects.b.size()));
    op.b.insert(op.b.end(), objects.b.begin(), objects.b.end());
    Le record;
    record.u8(2).u32(1).u32(kPageWidth).u32(kPageHeight).u8(1).u8(0).u16(0).u8(0).u8(0).u8(0);
    record.u8(1).u32(1).u16(static_cast<uint16_t>(op.b.size()));
    record.b.insert(record.b.end(), op.b.begin(), op.b.end());
    return record.b;
}

class SlideFiles : public IWhiteboardFiles
{
public:
    SlideFiles()
    {
        QImage slide(400, 300, QImage::Format_RGB32);
        slide.fill(QColor(250, 250, 244));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        slide.save(&buffer, "PNG");
        m_png.assign(bytes.begin(), bytes.end());
    }
    bool FindEmbeddedFile(uint32_t, uint32_t id2, uint32_t& length) override
    {
        length = static_cast<uint32_t>(m_png.size());
        return id2 == 0;
    }
    bool ReadEmbeddedFile(uint32_t, uint32_t, uint8_t* buffer, uint32_t size) override
    {
        std::memcpy(buffer, m_png.data(), size);
        return size == m_png.size();
    }

private:
    std::vector<uint8_t> m_png;
};

void BM_RepaintPage(benchmark::State& state)
{
    App();
    SlideFiles files;
    TWBFrame frame(nullptr);
    frame.SetFiles(&files);
    frame.resize(kPageWidth, kPageHeight);
    const std::vector<uint8_t> record = PageRecord();
    frame.ParseBoardData(record.data(), record.size());
    const uint8_t zoom[] = {5, static_cast<uint8_t>(state.range(0)),
                            static_cast<uint8_t>(state.range(0) >> 8), 100, 0};
    frame.ParseBoardData(zoom, sizeof zoom);
    TWBView* page = frame.Manager().CurrentPage();
    QImage target(kPageWidth, kPageHeight, QImage::Format_RGB32);
    const QRect area(0, 0, kPageWidth, kPageHeight);
    {
        QPainter warm(&target);
        page->Render(warm, area); // decodes and caches the picture
    }
    for (auto _ : state) {
        QPainter painter(&target);
        page->Render(painter, area);
    }
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_RepaintPage)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

// The same primitives with the same pens, drawn straight onto a copy of the picture.
void BM_DirectPrimitives(benchmark::State& state)
{
    App();
    const int z = static_cast<int>(state.range(0));
    QImage background(kPageWidth * z / 100, kPageHeight * z / 100, QImage::Format_RGB32);
    background.fill(QColor(250, 250, 244));
    QImage target(kPageWidth, kPageHeight, QImage::Format_RGB32);
    const QPen pen(QColor(0x2F, 0x6F, 0xB5), 2 * z / 100, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    std::vector<QPoint> points(8);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(QPoint(0, 0), background, QRect(0, 0, kPageWidth, kPageHeight));
        p.setPen(pen);
        for (int i = 0; i < kObjects; ++i) {
            const Shape s = ShapeOf(i);
            const QRect r(s.box.topLeft() * z / 100, s.box.size() * z / 100);
            switch (s.kind) {
            case 0:
                p.drawLine(r.topLeft(), r.topLeft() + QPoint(r.width(), r.height()));
                break;
            case 1:
                p.drawLine(r.left(), r.top(), r.left() + r.width(), r.top());
                p.drawLine(r.left(), r.top(), r.left(), r.top() + r.height());
                p.drawLine(r.left() + r.width(), r.top() + r.height(), r.left() + r.width(), r.top());
                p.drawLine(r.left() + r.width(), r.top() + r.height(), r.left(), r.top() + r.height());
                break;
            case 2:
                p.drawEllipse(r);
                break;
            default:
                for (int k = 0; k < 8; ++k)
                    points[k] = QPoint(r.left() + k * r.width() / 7, r.top() + (k % 2) * r.height());
                p.drawPolyline(points.data(), 8);
            }
        }
    }
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_DirectPrimitives)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
