// Plays the whiteboard of a small recording under a real display and writes a
// screenshot of the screen: a developer tool for checking its look
// (scripts/screenshots.sh).
//   whiteboard_demo playback <out.png>   the page at its first zoom (fitted to the width)
//   whiteboard_demo zoom <out.png>       the same recording after a zoom of 150 and a move
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "ByteOrder.h"
#include "DrawObj.h"
#include "SessionBus.h"
#include "VcrFileReader.h"
#include "VcrFileWriter.h"
#include "VcrRecord.h"
#include "WBFrame.h"

namespace {

// Little-endian fields appended one after another.
class Out
{
public:
    Out& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Out& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Out& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Out& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Out& bytes(const std::vector<uint8_t>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Out& text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> b;
};

std::vector<uint8_t> Object(uint8_t type, uint32_t id, const std::vector<uint8_t>& data)
{
    return Out().u8(0).u8(type).u32(id).u16(static_cast<uint16_t>(data.size())).bytes(data).b;
}

std::vector<uint8_t> Outline(uint32_t color, uint8_t style, uint8_t width, int a, int b, int c, int d)
{
    return Out().u32(color).u8(style).u8(width).i32(a).i32(b).i32(c).i32(d).b;
}

std::vector<uint8_t> Filled(uint32_t color, uint8_t fill, int l, int t, int r, int b)
{
    return Out().u32(color).u8(fill).i32(l).i32(t).i32(r).i32(b).b;
}

std::vector<uint8_t> Points(uint32_t color, uint8_t width, std::initializer_list<std::pair<int, int>> pts)
{
    Out o;
    o.u32(color).u8(0).u8(width).u32(static_cast<uint32_t>(pts.size()));
    for (auto [x, y] : pts)
        o.i32(x).i32(y);
    return o.b;
}

std::vector<uint8_t> Text(uint32_t color, int height, int weight, int l, int t, int r, int b,
                          const std::string& s)
{
    std::string face = "DejaVu Sans";
    face.resize(32, '\0');
    Out font;
    font.i32(-height).i32(0).i32(0).i32(0).i32(weight).u8(0).u8(0).u8(0).u8(0).u32(0).text(face);
    return Out()
        .u32(color)
        .bytes(font.b)
        .u16(static_cast<uint16_t>(s.size()))
        .i32(l)
        .i32(t)
        .i32(r)
        .i32(b)
        .text(s)
        .b;
}

// The records of the recording's whiteboard stream.
std::vector<std::vector<uint8_t>> BoardRecords(bool zoomed)
{
    constexpr uint32_t kInk = 0x00333333, kBlue = 0x00B56F2F, kRed = 0x004F53D9, kGreen = 0x0050A040;
    Out objects;
    int count = 0;
    auto add = [&](uint8_t type, const std::vector<uint8_t>& data) {
        objects.bytes(Object(type, static_cast<uint32_t>(++count), data));
    };
    add(WB_OBJ_TEXT, Text(kInk, 24, 700, 30, 20, 560, 50, "Quarterly review"));
    add(WB_OBJ_TEXT, Text(kInk, 14, 400, 30, 56, 560, 100,
                          "Line, arrow, shapes, polygon, pen, pencil and icon\n\xE7\x99\xBD\xE6\x9D\xBF"));
    add(WB_OBJ_LINE, Outline(kInk, 0, 2, 30, 110, 230, 110));
    add(WB_OBJ_ARROW, Outline(kRed, 0, 2, 260, 150, 380, 110));
    add(WB_OBJ_ARROW, Outline(kRed, 1, 1, 540, 110, 420, 150));
    add(WB_OBJ_RECT, Outline(kBlue, 0, 3, 30, 140, 150, 220));
    add(WB_OBJ_ROUNDRECT, Outline(kBlue, 1, 1, 170, 180, 290, 260));
    add(WB_OBJ_ELLIPSE, Outline(kBlue, 0, 2, 420, 170, 560, 250));
    add(WB_OBJ_RECTFILL, Filled(kGreen, 0, 30, 250, 130, 310));
    add(WB_OBJ_ROUNDRECTFILL, Filled(kRed, 3, 150, 280, 260, 340));
    add(WB_OBJ_ELLIPSEFILL, Filled(kBlue, 5, 300, 270, 400, 340));
    add(WB_OBJ_POLY, Points(kInk, 2, {{430, 280}, {560, 280}, {500, 340}}));
    add(WB_OBJ_PEN, Points(kGreen, 3, {{30, 340}, {80, 370}, {130, 345}, {190, 375}}));
    add(WB_OBJ_PENCIL, Points(kRed, 2,
                              {{220, 360},
                               {226, 356},
                               {234, 358},
                               {242, 366},
                               {252, 370},
                               {266, 364},
                               {276, 354},
                               {290, 352},
                               {302, 360}}));
    add(WB_OBJ_ICON, Out().u32(TIconObj::kIconId).i32(330).i32(355).b);
    const std::vector<uint8_t> op = Out()
                                        .u8(WB_OP_ADDOBJECTS)
                                        .u32(static_cast<uint32_t>(count))
                                        .u16(static_cast<uint16_t>(objects.b.size()))
                                        .bytes(objects.b)
                                        .b;
    std::vector<std::vector<uint8_t>> records;
    records.push_back(Out()
                          .u8(2) // WB_CMD_NEWPAGE: 600 x 400, two sub-pages, "Review"
                          .u32(1)
                          .u32(600)
                          .u32(400)
                          .u8(2)
                          .u8(0)
                          .u16(0)
                          .u8(6)
                          .u8(0)
                          .u8(0)
                          .text("Review")
                          .b);
    records.push_back(Out().u8(1).u32(1).u16(static_cast<uint16_t>(op.size())).bytes(op).b);
    if (zoomed) {
        const std::vector<uint8_t> move = Out().u8(WB_OP_MOVEOBJECTS).u8(0).i32(40).i32(-20).u16(1).u32(8).b;
        records.push_back(Out().u8(5).u16(150).u16(100).b);
        records.push_back(Out().u8(1).u32(1).u16(static_cast<uint16_t>(move.size())).bytes(move).b);
    }
    return records;
}

// The page's picture: a pale slide with a heading band and a grid.
bool WriteSlide(const QString& path)
{
    QImage slide(300, 200, QImage::Format_RGB32);
    slide.fill(QColor(250, 250, 244));
    QPainter p(&slide);
    p.fillRect(QRect(0, 0, 300, 28), QColor(222, 232, 246));
    p.setPen(QColor(225, 228, 236));
    for (int x = 0; x < 300; x += 20)
        p.drawLine(x, 28, x, 200);
    for (int y = 28; y < 200; y += 20)
        p.drawLine(0, y, 300, y);
    p.end();
    return slide.save(path, "PNG");
}

bool WriteRecording(const std::string& path, const QString& slide, bool zoomed)
{
    CVcrFileWriter writer;
    if (!writer.Create(path, "Whiteboard demo"))
        return false;
    std::vector<uint8_t> block;
    uint32_t time = 0;
    for (const auto& payload : BoardRecords(zoomed)) {
        VCRRECORD head{time += 40, static_cast<uint32_t>(payload.size())};
        const size_t at = block.size();
        block.resize(at + VCRRECORD::kHeadSize);
        head.WriteHead(std::span<uint8_t>(block.data() + at, VCRRECORD::kHeadSize));
        block.insert(block.end(), payload.begin(), payload.end());
    }
    const bool ok =
        writer.AppendFile(slide.toStdString(), 1, 0) &&
        writer.AppendBlock(VCR_STREAM_BOARD, 0, block.data(), static_cast<uint32_t>(block.size()));
    writer.Close();
    return ok;
}

class ReaderFiles : public IWhiteboardFiles
{
public:
    explicit ReaderFiles(const CVcrFileReader& reader) : m_reader(reader) {}
    bool FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length) override
    {
        const VCRFILEENTRY* entry = m_reader.FileIndex().Find(id1, id2);
        if (entry)
            length = entry->length;
        return entry != nullptr;
    }
    bool ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t size) override
    {
        std::vector<uint8_t> data;
        if (!m_reader.ReadEmbeddedFile(id1, id2, data) || data.size() != size)
            return false;
        std::memcpy(buffer, data.data(), size);
        return true;
    }

private:
    const CVcrFileReader& m_reader;
};

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    const QString scene = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (scene != QLatin1String("playback") && scene != QLatin1String("zoom")) {
        std::fprintf(stderr, "usage: whiteboard_demo playback|zoom <out.png>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir dir;
    const QString slide = dir.filePath("slide.png");
    const std::string path = dir.filePath("board.vcr").toStdString();
    if (!dir.isValid() || !WriteSlide(slide) ||
        !WriteRecording(path, slide, scene == QLatin1String("zoom"))) {
        std::fprintf(stderr, "could not write the recording\n");
        return 1;
    }
    CVcrFileReader reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "%s\n", reader.ErrorText().c_str());
        return 1;
    }
    ReaderFiles files(reader);

    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Whiteboard"));
    owner.setGeometry(10, 10, 780, 500);
    TWBFrame frame(&owner);
    frame.SetFiles(&files);
    frame.setGeometry(0, 0, 780, 500);
    owner.show();

    // The play thread's part: every record of the whiteboard stream, in order, to the frame.
    std::vector<uint8_t> block;
    for (const VCRBLOCKENTRY& entry : reader.StreamBlocks(VCR_STREAM_BOARD)) {
        if (!reader.ReadBlock(entry, block))
            continue;
        CVcrRecordWalker walker(block.data(), block.size());
        VcrRecordView record;
        while (walker.Next(record))
            QCoreApplication::postEvent(
                &frame, new TWBDataEvent(std::vector<uint8_t>(record.data, record.data + record.length)));
    }
    QTimer::singleShot(800, [out] { Shoot(out); });
    return app.exec();
}
