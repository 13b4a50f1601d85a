#include "WBFrame.h"

#include <cstring>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include "CaptureSink.h"
#include "TempDir.h"
#include "VcrFileReader.h"
#include "VcrFileWriter.h"
#include "WBTestSupport.h"

namespace {

constexpr uint32_t kRed = 0x000000FF;
constexpr QRgb kRedRgb = 0xFFFF0000;
constexpr QRgb kBlackRgb = 0xFF000000;
constexpr QRgb kWhiteRgb = 0xFFFFFFFF;

std::vector<uint8_t> NewPage(uint32_t id, uint32_t w, uint32_t h, uint8_t subPages)
{
    return Bytes()
        .u8(WB_CMD_NEWPAGE)
        .u32(id)
        .u32(w)
        .u32(h)
        .u8(subPages)
        .zeros(3)
        .u8(4)
        .u8(0)
        .u8(0)
        .text("Page");
}

std::vector<uint8_t> PageData(uint32_t id, const std::vector<uint8_t>& op)
{
    return Bytes().u8(WB_CMD_PAGEDATA).u32(id).u16(static_cast<uint16_t>(op.size())).raw(op);
}

std::vector<uint8_t> AddLine(uint8_t subPage, uint32_t objId, int x0, int y0, int x1, int y1,
                             uint8_t width = 1)
{
    const std::vector<uint8_t> obj =
        Bytes().u8(subPage).u8(WB_OBJ_LINE).u32(objId).u16(22).raw(LineData(kRed, 0, width, x0, y0, x1, y1));
    return Bytes().u8(WB_OP_ADDOBJECTS).u32(1).u16(static_cast<uint16_t>(obj.size())).raw(obj);
}

std::vector<uint8_t> Move(uint8_t subPage, uint32_t objId, int dx, int dy)
{
    return Bytes().u8(WB_OP_MOVEOBJECTS).u8(subPage).i32(dx).i32(dy).u16(1).u32(objId);
}

std::vector<uint8_t> Zoom(uint16_t zoom, uint16_t base = 100)
{
    return Bytes().u8(WB_CMD_ZOOM).u16(zoom).u16(base);
}

std::vector<uint8_t> SubPage(uint32_t id, uint8_t index)
{
    return Bytes().u8(WB_CMD_SUBPAGE).u32(id).u8(index);
}

std::vector<uint8_t> SelPage(uint32_t id)
{
    return Bytes().u8(WB_CMD_SELPAGE).u32(id);
}
std::vector<uint8_t> DelPage(uint32_t id)
{
    return Bytes().u8(WB_CMD_DELPAGE).u32(id);
}

std::vector<uint8_t> Png(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The CRC-32 of PNG chunks (ISO 3309), bit by bit.
uint32_t Crc32(const uint8_t* data, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFF;
}

// Files held in memory, counting how often they are asked for.
class MemoryFiles : public IWhiteboardFiles
{
public:
    bool FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length) override
    {
        ++finds;
        if (id1 != pageId || id2 != subPage || !claimedLength)
            return false;
        length = claimedLength;
        return true;
    }
    bool ReadEmbeddedFile(uint32_t, uint32_t, uint8_t* buffer, uint32_t size) override
    {
        ++reads;
        if (shortRead || size != data.size())
            return false;
        std::memcpy(buffer, data.data(), size);
        return true;
    }
    uint32_t pageId = 1, subPage = 0, claimedLength = 0;
    std::vector<uint8_t> data;
    bool shortRead = false;
    int finds = 0, reads = 0;
};

// The player's files over a recording, as the player gives them to the frame.
class RecordingFiles : public IWhiteboardFiles
{
public:
    explicit RecordingFiles(const CVcrFileReader& reader) : m_reader(reader) {}
    bool FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length) override
    {
        const VCRFILEENTRY* entry = m_reader.FileIndex().Find(id1, id2);
        if (!entry)
            return false;
        length = entry->length;
        return true;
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

class WBFrameTest : public testing::Test
{
protected:
    WBFrameTest()
    {
        frame.resize(400, 300);
        frame.show();
        QCoreApplication::processEvents();
    }
    void Feed(const std::vector<uint8_t>& record)
    {
        EXPECT_EQ(frame.ParseBoardData(record.data(), record.size()), record.size());
        QCoreApplication::processEvents();
    }
    QImage Shot()
    {
        QCoreApplication::processEvents();
        return frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    TWBView* Page() { return frame.Manager().CurrentPage(); }
    // Every repaint the current page asks for, from now on.
    std::vector<std::pair<QRect, bool>>& WatchRepaints(TWBView* page)
    {
        page->onRepaint = [this](const QRect& r, bool erase) { repaints.emplace_back(r, erase); };
        repaints.clear();
        return repaints;
    }

    QApplication& app = App(); // before the frame
    TWBFrame frame{nullptr};
    std::vector<std::pair<QRect, bool>> repaints;
};

TEST_F(WBFrameTest, ANewPageWithALineShowsAtOnce)
{
    Feed(Bytes().raw(NewPage(1, 400, 100, 2)).raw(PageData(1, AddLine(0, 1, 20, 50, 300, 50))));
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->ScrollSize(), QSize(400, 100));
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(150, 50), kRedRgb);
    EXPECT_EQ(shot.pixel(150, 60), kWhiteRgb);
    EXPECT_EQ(shot.pixel(150, 200), kBlackRgb) << "outside the page the window is black";
}

TEST_F(WBFrameTest, ZoomFourHundredAndTheZoomsThatChangeNothing)
{
    Feed(Bytes().raw(NewPage(1, 100, 60, 1)).raw(PageData(1, AddLine(0, 1, 10, 10, 50, 10))));
    // At 100 the page fits the width: scroll size 400 x 240, the line still one pixel per unit.
    EXPECT_EQ(Page()->ScrollSize(), QSize(400, 240));
    QImage shot = Shot();
    EXPECT_EQ(shot.pixel(30, 10), kRedRgb);
    EXPECT_EQ(shot.pixel(150, 40), kWhiteRgb);
    Feed(Zoom(400));
    EXPECT_EQ(frame.Zoom(), 400);
    EXPECT_EQ(Page()->ScrollSize(), QSize(400, 240));
    shot = Shot();
    EXPECT_EQ(shot.pixel(150, 40), kRedRgb);
    EXPECT_EQ(shot.pixel(30, 10), kWhiteRgb);
    for (const auto& z : {Zoom(401), Zoom(24), Zoom(200, 99)}) {
        Feed(z);
        EXPECT_EQ(frame.Zoom(), 400);
        EXPECT_EQ(frame.ZoomBase(), 100);
    }
}

TEST_F(WBFrameTest, ZoomHundredAfterTwoHundredFitsTheWidthAgain)
{
    Feed(NewPage(1, 100, 50, 1));
    EXPECT_EQ(Page()->ScrollSize(), QSize(400, 200));
    Feed(Zoom(200));
    EXPECT_EQ(Page()->ScrollSize(), QSize(200, 100));
    Feed(Zoom(100));
    EXPECT_EQ(Page()->ScrollSize(), QSize(400, 200));
}

TEST_F(WBFrameTest, SubPages)
{
    MemoryFiles files;
    files.data = Png(4, 4, QColor(0, 0, 200));
    files.claimedLength = static_cast<uint32_t>(files.data.size());
    frame.SetFiles(&files);
    Feed(NewPage(1, 400, 100, 2));
    auto& seen = WatchRepaints(Page());
    EXPECT_EQ(Shot().pixel(150, 50), qRgb(0, 0, 200));
    EXPECT_EQ(files.reads, 1);
    // The current index or one beyond the page: no repaint, no reload.
    Feed(SubPage(1, 0));
    Feed(SubPage(1, 2));
    Feed(SubPage(9, 1));
    EXPECT_TRUE(seen.empty());
    Page()->viewport()->update();
    Shot();
    EXPECT_EQ(Page()->CurrentSubPage(), 0);
    EXPECT_EQ(files.reads, 1);
    // An object added to the hidden sub-page 1 repaints nothing; selecting it shows it.
    Feed(PageData(1, AddLine(1, 5, 20, 50, 300, 50)));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Shot().pixel(150, 50), qRgb(0, 0, 200));
    Feed(SubPage(1, 1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].second);
    EXPECT_EQ(Shot().pixel(150, 50), kRedRgb);
}

TEST_F(WBFrameTest, MovesRepaintOldAndNewPlaceInWindowCoordinates)
{
    Feed(Bytes().raw(NewPage(1, 100, 60, 2)).raw(Zoom(200)).raw(PageData(1, AddLine(0, 1, 10, 10, 20, 10))));
    auto& seen = WatchRepaints(Page());
    Feed(PageData(1, Move(0, 1, 30, 0)));
    ASSERT_EQ(seen.size(), 1u);
    // Bounds (9, 9, 51, 11) widened by 10, times two.
    EXPECT_EQ(seen[0].first, QRect(QPoint(-2, -2), QPoint(121, 41)));
    EXPECT_TRUE(seen[0].second);
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(90, 20), kRedRgb);
    EXPECT_EQ(shot.pixel(30, 20), kWhiteRgb);
}

TEST_F(WBFrameTest, DeletingTheCurrentPageLeavesTheBoardEmpty)
{
    Feed(Bytes()
             .raw(NewPage(1, 400, 100, 1))
             .raw(PageData(1, AddLine(0, 1, 20, 50, 300, 50)))
             .raw(DelPage(1)));
    EXPECT_EQ(Page(), nullptr);
    EXPECT_EQ(frame.Manager().PageCount(), 0u);
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(150, 50), kBlackRgb);
    Feed(NewPage(2, 400, 100, 1));
    EXPECT_EQ(Shot().pixel(150, 50), kWhiteRgb);
}

TEST_F(WBFrameTest, SeveralPagesOfOneId)
{
    Feed(Bytes().raw(NewPage(1, 400, 100, 1)).raw(PageData(1, AddLine(0, 1, 20, 50, 300, 50))));
    TWBView* first = Page();
    Feed(NewPage(1, 400, 100, 1));
    TWBView* second = Page();
    ASSERT_NE(first, second);
    // Page data goes to the first page of the id; selecting shows the last of them.
    Feed(SelPage(1));
    EXPECT_EQ(Page(), second);
    EXPECT_EQ(Shot().pixel(150, 50), kWhiteRgb);
    EXPECT_EQ(frame.Manager().FindPage(1), first);
    Feed(DelPage(1));
    EXPECT_EQ(frame.Manager().FindPage(1), second);
    EXPECT_EQ(Page(), second);
}

TEST_F(WBFrameTest, APictureEmbeddedInTheRecordingShowsUnderTheObjects)
{
    TempDir dir;
    const std::string picture = dir / "page.png";
    {
        const std::vector<uint8_t> png = Png(8, 4, QColor(0, 200, 0));
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    const std::string path = dir / "board.vcr";
    {
        CVcrFileWriter writer;
        ASSERT_TRUE(writer.Create(path, "board"));
        ASSERT_TRUE(writer.AppendFile(picture, 1, 0)) << writer.Error().text;
        writer.Close();
    }
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    RecordingFiles files(reader);
    frame.SetFiles(&files);
    Feed(Bytes().raw(NewPage(1, 100, 50, 2)).raw(PageData(1, AddLine(0, 1, 20, 25, 80, 25))));
    QImage shot = Shot();
    // The picture is stretched over the zoomed page (400 x 200), the line drawn over it.
    EXPECT_EQ(shot.pixel(200, 150), qRgb(0, 200, 0));
    EXPECT_EQ(shot.pixel(50, 25), kRedRgb);
    EXPECT_EQ(shot.pixel(200, 250), kBlackRgb);
    EXPECT_TRUE(Page()->HasBackground());
    // Sub-page 1 has no picture: white.
    Feed(SubPage(1, 1));
    EXPECT_EQ(Shot().pixel(200, 150), kWhiteRgb);
}

TEST_F(WBFrameTest, PicturesThatCannotBeUsedLeaveThePageWhite)
{
    MemoryFiles files;
    frame.SetFiles(&files);
    files.data = Png(4, 4, Qt::green);
    files.claimedLength = static_cast<uint32_t>(files.data.size());
    files.shortRead = true;
    Feed(NewPage(1, 100, 50, 1));
    EXPECT_EQ(Shot().pixel(200, 100), kWhiteRgb);
    const int reads = files.reads;
    EXPECT_GE(reads, 1);
    // Tried again at the next draw; once the read succeeds the picture shows.
    files.shortRead = false;
    Page()->viewport()->update();
    EXPECT_EQ(Shot().pixel(200, 100), qRgb(0, 255, 0));
    EXPECT_GT(files.reads, reads);

    // Longer than 32 MB: not read at all.
    MemoryFiles huge;
    huge.claimedLength = TWBView::kMaxPictureBytes + 1;
    frame.SetFiles(&huge);
    Feed(NewPage(1, 100, 50, 1));
    EXPECT_EQ(Shot().pixel(200, 100), kWhiteRgb);
    EXPECT_EQ(huge.reads, 0);

    // Bytes no decoder reads, and a header claiming a picture of gigapixels.
    CaptureSink sink;
    Logger::SetDebuggerSink(&sink);
    Logger log(Logger::kDebugger, 0);
    TWBFrame logged(nullptr, &log);
    logged.resize(400, 300);
    logged.show();
    for (std::vector<uint8_t> bad : {std::vector<uint8_t>(100, 0x5A), [] {
                                         auto png = Png(4, 4, Qt::green);
                                         // IHDR width and height at 16 and 20: 60000 x 60000.
                                         for (int at : {16, 20}) {
                                             png[at] = 0;
                                             png[at + 1] = 0;
                                             png[at + 2] = 0xEA;
                                             png[at + 3] = 0x60;
                                         }
                                         // The chunk's CRC (over type and data, 12..28) at 29.
                                         const uint32_t crc = Crc32(&png[12], 17);
                                         for (int i = 0; i < 4; ++i)
                                             png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
                                         return png;
                                     }()}) {
        MemoryFiles broken;
        broken.data = bad;
        broken.claimedLength = static_cast<uint32_t>(bad.size());
        logged.SetFiles(&broken);
        const auto record = NewPage(1, 100, 50, 1);
        logged.ParseBoardData(record.data(), record.size());
        QCoreApplication::processEvents();
        EXPECT_EQ(logged.grab().toImage().pixel(200, 100), kWhiteRgb);
        EXPECT_GE(broken.reads, 1);
    }
    Logger::SetDebuggerSink(nullptr);
    EXPECT_GE(sink.Count("picture of 60000 x 60000 not decoded"), 1u) << sink.Text();
    frame.SetFiles(nullptr);
}

TEST_F(WBFrameTest, ASeekReplaysFromTheStartAndShowsThePageSelectedLast)
{
    const std::vector<std::vector<uint8_t>> stream = {
        Bytes().raw(NewPage(1, 400, 100, 1)).raw(PageData(1, AddLine(0, 1, 20, 20, 300, 20))),
        Bytes().raw(NewPage(2, 400, 100, 1)).raw(PageData(2, AddLine(0, 1, 20, 70, 300, 70))),
        SelPage(1),
        SelPage(2),
    };
    for (const auto& record : stream)
        QCoreApplication::postEvent(&frame, new TWBDataEvent(record));
    QCoreApplication::processEvents();
    EXPECT_EQ(Page()->PageId(), 2u);
    // Seek to just after the third record: reset, then the stream from its start.
    QCoreApplication::postEvent(&frame, new QEvent(kWBResetEvent));
    for (size_t i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&frame, new TWBDataEvent(stream[i]));
    QCoreApplication::processEvents();
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->PageId(), 1u);
    EXPECT_EQ(frame.Manager().PageCount(), 2u);
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(150, 20), kRedRgb);
    EXPECT_EQ(shot.pixel(150, 70), kWhiteRgb);
}

} // namespace
