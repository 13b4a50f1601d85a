#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "ByteOrder.h"
#include "ImageOverlay.h"
#include "Logger.h"
#include "OverlayTestSupport.h"

namespace {

class CaptureSink : public LogSink
{
public:
    void Write(const char* text, size_t length) override { lines.append(text, length); }
    std::string lines;
};

std::vector<uint8_t> Good()
{
    return MakeBmp(5, 3, [](int x, int row) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(x + 1), static_cast<uint8_t>(row + 1), 7};
    });
}

TEST(BmpFileTest, ReadsPaddedRows)
{
    BmpImage image;
    std::string reason;
    ASSERT_TRUE(ReadBmpImage(Good(), image, reason));
    EXPECT_EQ(image.info.biWidth, 5);
    EXPECT_EQ(image.info.biHeight, 3);
    EXPECT_EQ(image.stride, 16u);
    ASSERT_EQ(image.pixels.size(), 48u);
    EXPECT_EQ(image.pixels[16 + 3], 2); // row 1, x 1, blue
    EXPECT_EQ(image.pixels[16 + 4], 2); // green holds the row + 1
}

TEST(BmpFileTest, MalformedFilesAreRefusedWithALogLine)
{
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const std::pair<const char*, Edit> cases[] = {
        {"truncated", [](auto& f) { f.resize(60); }},
        {"header only", [](auto& f) { f.resize(20); }},
        {"wrong magic", [](auto& f) { f[1] = 'A'; }},
        {"short info header", [](auto& f) { byteorder::PutLe32(f, 14, 12); }},
        {"32-bit", [](auto& f) { byteorder::PutLe16(f, 28, 32); }},
        {"compressed", [](auto& f) { byteorder::PutLe32(f, 30, 1); }},
        {"huge", [](auto& f) { byteorder::PutLe32(f, 18, 5000); }},
        {"too high", [](auto& f) { byteorder::PutLe32(f, 22, 4000); }},
        {"top-down", [](auto& f) { byteorder::PutLe32(f, 22, static_cast<uint32_t>(-3)); }},
        {"zero width", [](auto& f) { byteorder::PutLe32(f, 18, 0); }},
        {"offset past the end", [](auto& f) { byteorder::PutLe32(f, 10, 0xFFFFFFF0u); }},
        {"lying size",
         [](auto& f) {
             byteorder::PutLe32(f, 22, 300);
             byteorder::PutLe32(f, 2, 54 + 16 * 300);
         }},
    };
    CaptureSink sink;
    Logger::SetDebuggerSink(&sink);
    Logger log(Logger::kDebugger, 1);
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file = Good();
        edit(file);
        BmpImage image;
        std::string reason;
        EXPECT_FALSE(ReadBmpImage(file, image, reason));
        EXPECT_FALSE(reason.empty());

        const std::string path = WriteTempFile("malformed.bmp", file);
        ImageOverlay overlay(&log);
        sink.lines.clear();
        overlay.SetImage(path.c_str(), IMG_TOPLEFT);
        EXPECT_FALSE(overlay.Loaded());
        EXPECT_NE(sink.lines.find("ImageOverlay refused bitmap"), std::string::npos);
    }
    Logger::SetDebuggerSink(nullptr);
}

} // namespace
