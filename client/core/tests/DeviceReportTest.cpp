#include <gtest/gtest.h>

#include "ClientSettings.h"
#include "DeviceReport.h"
#include "Fakes.h"
#include "LanguageManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

void Put(Bytes& b, size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

DeviceSettings Sample()
{
    DeviceSettings s;
    s.Audio_Capture = 1;
    s.Audio_Play = 2;
    s.Audio_Format = 0x1FF; // only its low byte goes out
    s.Audio_PlayLocal = 1;
    s.Audio_Denoise = 3;
    s.Audio_FECType = 5;
    s.Audio_AutoFEC = 0;
    s.Audio_ASC = 1;
    s.Audio_AEC = 1;
    s.Audio_AGC = 2;
    s.Audio_AutoVolume = 1;
    s.Video_CaptureDev = 4;
    s.Video_Input = 0xFFFFFFFF;
    s.Video_CameraType = 6;
    s.Video_Encoder = 1;
    s.Video_EncodeMode = 1;
    s.Video_BitRate = 2048;
    s.Video_Size = 3;
    s.Video_EnableImgFilter = 1;
    s.Video_UserOverlay = 0;
    s.pollingInterval = 30;
    s.Video_ControlPort = 2;
    s.Video_FrameRate = 30;
    return s;
}

// Offsets 0..103, one u32 a column group: sub-type, then 4 .. 100.
const char* const kApplyHex = "03000000 01000000 02000000 ff000000 01000000 03000000 05000000 00000000"
                              "01000000 01000000 02000000 01000000 04000000 ffffffff 00000000 01000000"
                              "01000000 00080000 03000000 01000000 00000000 00000000 1e000000 00000000"
                              "00000000 1e000000";
// The same in a report: camera type (56) and control port (92) travel.
const char* const kReportHeadHex = "02000000 01000000 02000000 ff000000 01000000 03000000 05000000 00000000"
                                   "01000000 01000000 02000000 01000000 04000000 ffffffff 06000000 01000000"
                                   "01000000 00080000 03000000 01000000 00000000 00000000 1e000000 02000000"
                                   "00000000 1e000000";

TEST(DeviceReportTest, GoldenBytesOfTheThreeShapes)
{
    EXPECT_EQ(DeviceReport::WriteRequest(), Hex("0100"));

    DeviceReport record;
    record.settings = Sample();
    EXPECT_EQ(record.WriteApply(), Hex(kApplyHex));

    record.lists[DeviceReport::kVideoDevices] = {"Cam A", "Cam B"};
    record.lists[DeviceReport::kVideoInputs] = {"Composite"};
    record.lists[DeviceReport::kVideoFormats] = {"320x240", "640x480"};
    record.lists[DeviceReport::kVideoEncoders] = {"WMV9", "MPEG-4"};
    record.lists[DeviceReport::kEncodeModes] = {"CBR", "VBR"};
    record.lists[DeviceReport::kAudioCaptures] = {"Mic \xE9\xBA\xA6"}; // UTF-8 goes as it is
    // No playback devices: the list is one NUL.
    record.lists[DeviceReport::kAudioFormats] = {"G.711"};
    Bytes expected(5992, 0);
    const Bytes head = Hex(kReportHeadHex);
    std::copy(head.begin(), head.end(), expected.begin());
    Put(expected, 104, std::string("Cam A\0Cam B\0", 12));
    Put(expected, 1128, std::string("Composite\0", 10));
    Put(expected, 2152, std::string("320x240\0" "640x480\0", 16));
    Put(expected, 3176, std::string("WMV9\0MPEG-4\0", 12));
    Put(expected, 3432, std::string("CBR\0VBR\0", 8));
    Put(expected, 3688, "Mic \xE9\xBA\xA6");
    Put(expected, 5736, "G.711");
    EXPECT_EQ(record.WriteReport(), expected);

    const auto back = DeviceReport::ReadReport(expected);
    ASSERT_TRUE(back);
    DeviceSettings sent = Sample();
    sent.Audio_Format = 0xFF;
    EXPECT_EQ(back->settings, sent);
    EXPECT_EQ(back->lists, record.lists);

    const auto applied = DeviceReport::ReadApply(Hex(kApplyHex));
    ASSERT_TRUE(applied);
    sent.Video_CameraType = 0;
    sent.Video_ControlPort = 0;
    EXPECT_EQ(*applied, sent);
}

// Lengths the two kinds of field take: 1024 bytes (names up to 1022 end
// positions), 256 bytes (254).
TEST(DeviceReportTest, ListRules)
{
    struct Case
    {
        const char* what;
        DeviceReport::List list;
        std::vector<std::string> names;
        size_t kept; // names that go out
    };
    const std::string a(1, 'a');
    const Case cases[] = {
        {"nothing: one NUL", DeviceReport::kAudioPlays, {}, 0},
        {"a name ending exactly at 1022 fits", DeviceReport::kVideoDevices, {std::string(1022, 'x')}, 1},
        {"one byte more ends the list, later names untried", DeviceReport::kVideoDevices,
         {std::string(1023, 'x'), "b"}, 0},
        {"second name ending at 1022 fits", DeviceReport::kAudioCaptures, {a, std::string(1020, 'y')}, 2},
        {"second name one past", DeviceReport::kAudioCaptures, {a, std::string(1021, 'y'), "b"}, 1},
        {"short field: 254 fits", DeviceReport::kVideoEncoders, {std::string(254, 'e')}, 1},
        {"short field: 255 does not", DeviceReport::kEncodeModes, {std::string(255, 'e'), "x"}, 0},
        {"short field: 254 as the end of the second", DeviceReport::kAudioFormats, {a, std::string(252, 'f')}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceReport record;
        record.lists[c.list] = c.names;
        const Bytes bytes = record.WriteReport();
        const auto field = DeviceReport::kLists[c.list];
        // Whatever went in, the last two bytes of the field stay 0.
        EXPECT_EQ(bytes[field.offset + field.width - 1], 0);
        EXPECT_EQ(bytes[field.offset + field.width - 2], 0);
        const auto back = DeviceReport::ReadReport(bytes);
        ASSERT_TRUE(back);
        const std::vector<std::string> want(c.names.begin(), c.names.begin() + ptrdiff_t(c.kept));
        EXPECT_EQ(back->lists[c.list], want);
        for (size_t i = 0; i < DeviceReport::kListCount; ++i)
            if (i != size_t(c.list)) {
                EXPECT_TRUE(back->lists[i].empty()) << i;
            }
    }
}

TEST(DeviceReportTest, ReceivedBytesAreReadOnlyInsideTheirFieldsAndLengthsChecked)
{
    Bytes bytes = DeviceReport().WriteReport();
    // A list field full to its last byte with no NUL: one name ending at the
    // field's end; the next field's names are its own.
    std::fill_n(bytes.begin() + 3176, 256, uint8_t('z'));
    Put(bytes, 3432, std::string("m0\0\0m1\0", 7)); // the empty name ends it
    bytes.push_back(0xAA); // a longer report is read from its first 5992 bytes
    const auto report = DeviceReport::ReadReport(bytes);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lists[DeviceReport::kVideoEncoders], std::vector<std::string>{std::string(256, 'z')});
    EXPECT_EQ(report->lists[DeviceReport::kEncodeModes], std::vector<std::string>{"m0"});

    EXPECT_FALSE(DeviceReport::ReadReport(Bytes(5991, 0)));
    EXPECT_FALSE(DeviceReport::ReadApply(Bytes(103, 0)));
    Bytes apply = Hex(kApplyHex);
    apply.resize(200, 0xEE);
    ASSERT_TRUE(DeviceReport::ReadApply(apply));
    EXPECT_EQ(DeviceReport::ReadApply(apply)->Video_FrameRate, 30u);

    EXPECT_EQ(DeviceReport::SubTypeOf(Hex("01")), 0);
    EXPECT_EQ(DeviceReport::SubTypeOf(Hex("0300ffff")), 3);
}

TEST(DeviceReportTest, BuiltFromTheManagersListsSkippingUnreadableDevices)
{
    CallLog calls;
    FakeAv av(calls);
    av.playDevices = {"Speaker 1", "Speaker 2", "Speaker 3"};
    av.unreadablePlay = {1};
    av.capDevices = {"Mic"};
    av.formats = {{4, "G.723.1"}, {9, "AMR-WB"}};
    av.videoDevices = {"Cam"};
    av.encoders = {"WMV9", "MPEG-4"};
    av.inputs = {"S-Video"};
    av.videoFormats = {"176x144"};
    ClientSettings settings;
    settings.Video_CameraBaudRate = 9600;
    settings.videoPolling = 1;
    settings.Audio_Play = 2;
    CLanguageManager language; // no pack: the program's own texts

    const DeviceReport report = BuildDeviceReport(av, settings, language);
    EXPECT_EQ(report.lists[DeviceReport::kAudioPlays], (std::vector<std::string>{"Speaker 1", "Speaker 3"}));
    EXPECT_EQ(report.lists[DeviceReport::kAudioCaptures], std::vector<std::string>{"Mic"});
    EXPECT_EQ(report.lists[DeviceReport::kAudioFormats], (std::vector<std::string>{"G.723.1", "AMR-WB"}));
    EXPECT_EQ(report.lists[DeviceReport::kEncodeModes],
              (std::vector<std::string>{"Constant bit rate", "Variable bit rate"}));
    EXPECT_EQ(report.lists[DeviceReport::kVideoFormats], std::vector<std::string>{"176x144"});
    EXPECT_EQ(report.settings.Audio_Play, 2u);
    EXPECT_EQ(report.settings.pollingInterval, 15u);
    // The baud rate and the polling switch are not reported.
    const Bytes bytes = report.WriteReport();
    EXPECT_EQ(byteorder::Le32(bytes, 84), 0u);
    EXPECT_EQ(byteorder::Le32(bytes, 96), 0u);
    EXPECT_TRUE(calls.empty());
}

} // namespace
