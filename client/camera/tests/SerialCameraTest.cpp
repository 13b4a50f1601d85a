#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "CameraTestSupport.h"
#include "CaptureSink.h"
#include "Logger.h"
#include "PtyPair.h"
#include "SerialPortSpeed.h"
#include "TAC.h"
#include "VC_C50i.h"

#include <termios.h>

namespace {

// The frames as the camera manuals lay them out, byte by byte.
const std::map<std::string, std::string> kFrames = {
    {"PELCO L", "FF 01 00 04 20 00 25"},
    {"PELCO R", "FF 01 00 02 20 00 23"},
    {"PELCO U", "FF 01 00 08 10 10 29"},
    {"PELCO D", "FF 01 00 10 10 10 31"},
    {"PELCO N", "FF 01 00 40 0A 0A 55"},
    {"PELCO F", "FF 01 00 20 0A 0A 35"},
    {"PELCO S", "FF 01 00 00 00 00 01"},
    {"VISCA L", "81 01 06 01 09 10 01 03 FF 00"},
    {"VISCA R", "81 01 06 01 09 10 02 03 FF 00"},
    {"VISCA U", "81 01 06 01 03 07 03 01 FF 00"},
    {"VISCA D", "81 01 06 01 03 07 03 02 FF 00"},
    {"VISCA N", "81 01 04 07 24 FF 00"},
    {"VISCA F", "81 01 04 07 34 FF 00"},
    {"VISCA SPT", "81 01 06 01 10 10 03 03 FF 00"},
    {"VISCA SZ", "81 01 04 07 00 FF 00"},
    {"PWT L", "FA 03 00 00 60 00 5D"},
    {"PWT R", "FA 04 00 00 60 00 5E"},
    {"PWT U", "FA 01 00 00 60 00 5B"},
    {"PWT D", "FA 02 00 00 60 00 5C"},
    {"PWT N", "FA 0C 00 00 60 00 66"},
    {"PWT F", "FA 0B 00 00 60 00 65"},
    {"PWT S", "FA 01 00 00 00 00 7B"},
    {"C50 L", "FF 30 30 00 53 32 EF"},
    {"C50 R", "FF 30 30 00 53 31 EF"},
    {"C50 U", "FF 30 30 00 53 33 EF"},
    {"C50 D", "FF 30 30 00 53 34 EF"},
    {"C50 N", "FF 30 30 00 A2 32 EF"},
    {"C50 F", "FF 30 30 00 A2 31 EF"},
    {"C50 SPT", "FF 30 30 00 53 30 EF"},
    {"C50 SZ", "FF 30 30 00 A2 30 EF"},
    {"C50 BEGIN", "FF 30 30 00 90 30 EF FF 30 30 00 A0 31 EF"},
    {"C50 END", "FF 30 30 00 90 31 EF"},
    {"TAC L", "2A 30 30 36 03 30 30 32 00 35 35"},
    {"TAC R", "2A 30 30 36 04 30 30 32 00 35 36"},
    {"TAC U", "2A 30 30 36 01 32 00 30 30 35 33"},
    {"TAC D", "2A 30 30 36 02 32 00 30 30 35 34"},
    {"TAC N", "2A 30 30 37 35 30 32 30 30 42 38"},
    {"TAC F", "2A 30 30 37 35 30 34 30 30 42 41"},
    {"TAC S", "2A 30 30 37 35 30 39 30 30 42 46"},
};

std::vector<uint8_t> Frames(const std::string& names)
{
    // "PELCO L, PELCO S" -> the frames one after the other.
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find(',', at);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(at, end - at);
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) {
            const auto bytes = Hex(kFrames.at(name));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        at = end + 1;
    }
    return out;
}

// Camera code order of the operations: L R U D N F, and S for Stop.
bool RunOperation(CCameraControl& c, char op)
{
    switch (op) {
    case 'L':
        return c.Left();
    case 'R':
        return c.Right();
    case 'U':
        return c.Up();
    case 'D':
        return c.Down();
    case 'N':
        return c.ZoomNear();
    case 'F':
        return c.ZoomFar();
    default:
        return c.Stop();
    }
}

struct Protocol
{
    int row;
    const char* prefix;
};
constexpr Protocol kEvi{0, "VISCA"}, kTac{3, "TAC"}, kPwt{4, "PWT"}, kPelco{5, "PELCO"}, kC50{6, "C50"};

class SerialCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ports.env.log = &log;
        Logger::SetDebuggerSink(&sink);
    }
    void TearDown() override { Logger::SetDebuggerSink(nullptr); }

    std::unique_ptr<CCameraControl> Make(int row)
    {
        auto c = CCameraControl::CreateController(row, &parent, ports.env);
        EXPECT_TRUE(c);
        return c;
    }
    // A controller of the row with COM1 open on the pty.
    std::unique_ptr<CCameraControl> Opened(int row, int baud = 9600)
    {
        ports.Link(1, pty.path);
        auto c = Make(row);
        EXPECT_TRUE(c && c->Open(1, baud));
        return c;
    }

    QApplication& app = CameraTestApp();
    QWidget parent;
    CameraPorts ports;
    PtyPair pty;
    CaptureSink sink;
    Logger log{Logger::kDebugger, 1};
};

} // namespace

// Every serial controller, every operation: a move, its repeat, the stop.
TEST_F(SerialCameraTest, FramesOnTheWire)
{
    struct Case
    {
        Protocol protocol;
        std::string ops;
        std::string expected;
    };
    std::vector<Case> cases;
    const std::string moves = "LRUDNF";
    for (char m : moves) {
        const bool zoom = m == 'N' || m == 'F';
        const std::string op(1, m);
        cases.push_back({kPelco, op + op + "S", "PELCO " + op + ", PELCO S"});
        cases.push_back({kEvi, op + op + "S", "VISCA " + op + (zoom ? ", VISCA SZ" : ", VISCA SPT")});
        cases.push_back({kPwt, op + op + "S", "PWT " + op + ", PWT S"});
        cases.push_back(
            {kC50, op + op + "S", "C50 BEGIN, C50 " + op + (zoom ? ", C50 SZ" : ", C50 SPT") + ", C50 END"});
        cases.push_back({kTac, op, "TAC " + op});
    }
    const Case more[] = {
        // Pan and zoom at once, then one release: both stops, pan/tilt first.
        {kEvi, "LNLNS", "VISCA L, VISCA N, VISCA SPT, VISCA SZ"},
        {kEvi, "NFUS", "VISCA N, VISCA U, VISCA SPT, VISCA SZ"},
        {kPelco, "LNS", "PELCO L, PELCO N, PELCO S, PELCO S"},
        {kPelco, "S", ""},
        {kPelco, "LSLS", "PELCO L, PELCO S, PELCO L, PELCO S"},
        {kC50, "S", "C50 END"},
        {kC50, "LNS", "C50 BEGIN, C50 L, C50 BEGIN, C50 N, C50 SPT, C50 SZ, C50 END"},
        {kPwt, "SS", "PWT S, PWT S"},
        {kPwt, "LRS", "PWT L, PWT S"},
        {kTac, "LLS", "TAC L, TAC L, TAC S"},
        {kEvi, "S", ""},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));

    ports.Link(1, pty.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol.prefix) + " " + c.ops);
        const bool tac = c.protocol.row == kTac.row;
        {
            auto controller = Make(c.protocol.row);
            ASSERT_TRUE(controller->Open(1, 9600));
            for (char op : c.ops)
                RunOperation(*controller, op);
            if (tac) {
                EXPECT_EQ(pty.Expecting(Frames(c.expected)), Frames(c.expected));
            }
        }
        // Only TAC sends on its way out: its stop.
        const auto after = tac ? Frames("TAC S") : Frames(c.expected);
        EXPECT_EQ(pty.Expecting(after), after);
    }
    EXPECT_EQ(sink.Text(), "");
}

// The tabled frames carry the check bytes their protocols compute.
TEST_F(SerialCameraTest, CheckBytesOfTheTabledFrames)
{
    int checked = 0;
    for (const auto& [name, hex] : kFrames) {
        SCOPED_TRACE(name);
        const auto f = Hex(hex);
        if (name.rfind("PELCO", 0) == 0) {
            ASSERT_EQ(f.size(), 7u);
            EXPECT_EQ(f[0], 0xFF);
            EXPECT_EQ(f[6], uint8_t(f[1] + f[2] + f[3] + f[4] + f[5]));
        } else if (name.rfind("PWT", 0) == 0) {
            ASSERT_EQ(f.size(), 7u);
            EXPECT_EQ(f[6], uint8_t((f[0] + f[1] + f[2] + f[3] + f[4] + f[5]) & 0x7F));
        } else if (name.rfind("TAC", 0) == 0) {
            ASSERT_EQ(f.size(), 11u);
            unsigned sum = 0;
            for (int i = 0; i < 9; ++i)
                sum += f[size_t(i)];
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
            EXPECT_EQ(f[9], uint8_t(digits[0]));
            EXPECT_EQ(f[10], uint8_t(digits[1]));
            EXPECT_EQ(CTAC::CheckDigits(f.data()), (std::array<uint8_t, 2>{f[9], f[10]}));
        } else if (name.rfind("VISCA", 0) == 0) {
            // Address 1 header, terminator, then the trailing 00.
            EXPECT_EQ(f.front(), 0x81);
            EXPECT_EQ(f[f.size() - 2], 0xFF);
            EXPECT_EQ(f.back(), 0x00);
        } else {
            ASSERT_EQ(f.size() % 7, 0u);
            for (size_t i = 0; i < f.size(); i += 7) {
                EXPECT_EQ(f[i], 0xFF);
                EXPECT_EQ(f[i + 6], 0xEF);
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, int(kFrames.size()));
}

TEST_F(SerialCameraTest, OpenChecksItsArgumentsAndRetriesAFailedPair)
{
    auto c = Make(kPelco.row);
    EXPECT_FALSE(c->Open(5, 9600));
    EXPECT_FALSE(c->Open(0, 9600));
    EXPECT_FALSE(c->Open(1, 19200));
    EXPECT_FALSE(c->Open(1, 1199));
    EXPECT_EQ(c->Port(), -1);
    EXPECT_EQ(sink.Text(), "") << "a refused pair is not an open attempt";

    // COM2 has no device yet: 0 with a log line, and the same call works once it exists.
    EXPECT_FALSE(c->Open(2, 9600));
    EXPECT_EQ(sink.Count("Camera port COM2"), 1u) << sink.Text();
    ports.Link(2, pty.path);
    EXPECT_TRUE(c->Open(2, 9600));
    EXPECT_EQ(c->Port(), 2);

    // The same pair again does nothing: with the device gone it still reports 1.
    ports.Link(2, "");
    EXPECT_TRUE(c->Open(2, 9600));
    c->Left();
    EXPECT_EQ(pty.Expecting(Frames("PELCO L")), Frames("PELCO L"));

    // Another rate reopens, and fails now; the pair before is not kept either.
    EXPECT_FALSE(c->Open(2, 4800));
    EXPECT_FALSE(c->Open(2, 9600));
}

TEST_F(SerialCameraTest, PortSettingsAsTheSlaveSeesThem)
{
    struct Case
    {
        Protocol protocol;
        int baud;
    };
    const Case cases[] = {{kPelco, 1200}, {kEvi, 2400}, {kPwt, 4800},
                          {kC50, 7200},   {kTac, 9600}, {kTac, 7200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol.prefix) + " " + std::to_string(c.baud));
        PtyPair device;
        ports.Link(3, device.path);
        auto controller = Make(c.protocol.row);
        ASSERT_TRUE(controller->Open(3, c.baud));
        termios t{};
        ASSERT_EQ(::tcgetattr(device.slave, &t), 0);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(GetSerialSpeedAnyRate(device.slave), c.baud);
        const tcflag_t flow = c.protocol.row == kTac.row ? tcflag_t(IXON | IXOFF) : 0;
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), flow);
        controller.reset();
    }
}

// A frame for a closed port or a failed write is logged once until the next good Open.
TEST_F(SerialCameraTest, DroppedFramesAreLoggedOnce)
{
    auto c = Make(kPelco.row);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(c->Left());
        c->Stop();
    }
    EXPECT_EQ(sink.Count("Camera command"), 1u) << sink.Text();

    ports.Link(1, pty.path);
    ASSERT_TRUE(c->Open(1, 9600));
    EXPECT_TRUE(c->Left());
    EXPECT_TRUE(c->Stop());
    EXPECT_EQ(pty.Expecting(Frames("PELCO L, PELCO S")), Frames("PELCO L, PELCO S"));
    EXPECT_EQ(sink.Count("Camera command"), 1u);

    // The far end hangs up: writes fail, logged once more.
    PtyPair second;
    ports.Link(2, second.path);
    ASSERT_TRUE(c->Open(2, 9600));
    ::close(second.master);
    second.master = -1;
    for (int i = 0; i < 3; ++i) {
        c->Left();
        c->Stop();
    }
    EXPECT_EQ(sink.Count("Camera command"), 2u) << sink.Text();
}

TEST_F(SerialCameraTest, FactoryTableAndFailure)
{
    const char* names[] = {"EVI_D31", "SU_301P", "SU_320", "TAC", "VIDEOTREC_PWT", "PELCO_D", "VC_C50i"};
    for (int row = 0; row < kCameraTypeCount; ++row) {
        EXPECT_EQ(CameraTypeTable[row].type, uint32_t(row));
        EXPECT_STREQ(CameraTypeTable[row].name, names[row]);
    }
    EXPECT_FALSE(CCameraControl::CreateController(7, &parent, ports.env));
    EXPECT_FALSE(CCameraControl::CreateController(-1, &parent, ports.env));
    EXPECT_TRUE(dynamic_cast<CVC_C50i*>(CCameraControl::CreateController(6, &parent, ports.env).get()));
    EXPECT_EQ(sink.Text(), "");

    // A serial controller has nothing to belong to without the panel.
    EXPECT_FALSE(CCameraControl::CreateController(5, nullptr, ports.env));
    EXPECT_EQ(sink.Count("Camera controler create failed,Controler type = 5\n"), 1u) << sink.Text();
    // The library controllers need no window.
    EXPECT_TRUE(CCameraControl::CreateController(2, nullptr, ports.env));
}

TEST_F(SerialCameraTest, TacChecksItsReply)
{
    auto c = Opened(kTac.row);
    auto* tac = dynamic_cast<CTAC*>(c.get());
    ASSERT_TRUE(tac);
    const auto good = Hex("2A 30 30 36 03 30 30 32 00 35 35");
    auto bad = good;
    bad[10] = 0x36;
    auto thirteen = bad;
    thirteen.push_back(0x0D);
    thirteen.push_back(0x0A);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> reply;
        bool result;
    };
    const Case cases[] = {
        {"right checksum", good, true},
        {"wrong checksum", bad, false},
        {"13 bytes, unchecked", thirteen, true},
        {"short reply", std::vector<uint8_t>(good.begin(), good.begin() + 5), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The camera's answer waits in the port before the command goes, so
        // the result does not hang on how soon a thread of the test runs.
        pty.WriteMaster(k.reply);
        ASSERT_TRUE(pty.WaitSlaveHolds(k.reply.size()));
        EXPECT_EQ(tac->Left(), k.result);
        EXPECT_EQ(tac->ReceivedCount(), k.reply.size());
        const size_t kept = std::min(k.reply.size(), size_t(11));
        EXPECT_TRUE(std::equal(k.reply.begin(), k.reply.begin() + long(kept), tac->Reply().begin()));
        EXPECT_EQ(pty.Expecting(Frames("TAC L")), Frames("TAC L"));
    }

    // A camera that answers while the controller waits.
    std::thread camera([&] {
        if (pty.ReadMaster(11).size() == 11)
            pty.WriteMaster(good);
    });
    const bool answered = tac->Up();
    camera.join();
    EXPECT_TRUE(answered);

    // Silence: 0 once the 200 ms are over.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tac->Stop());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(tac->ReceivedCount(), 0u);
    EXPECT_EQ(pty.Expecting(Frames("TAC S")), Frames("TAC S"));
}

TEST_F(SerialCameraTest, TacStopsTheCameraWhenItGoes)
{
    {
        auto c = Opened(kTac.row);
        c->Left();
        EXPECT_EQ(pty.Expecting(Frames("TAC L")), Frames("TAC L"));
    }
    EXPECT_EQ(pty.Expecting(Frames("TAC S")), Frames("TAC S"));
}

TEST(CameraPortPathsTest, ComPortsFromThePerUserSettings)
{
    TempDir dir;
    const std::string file = dir / "Client.ini";
    EXPECT_EQ(ReadCameraPortPaths(file, "Config"), DefaultCameraPortPaths());
    EXPECT_EQ(DefaultCameraPortPaths()[3], "/dev/ttyS3");
    WriteAll(file, "[Config]\nCOM2=/dev/ttyUSB0\ncom4=/dev/serial/by-id/cam\nCOM3=\n[Other]\nCOM1=/dev/x\n");
    const CameraPortPaths paths = ReadCameraPortPaths(file, "config");
    EXPECT_EQ(paths, (CameraPortPaths{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/serial/by-id/cam"}));

    // A path is read whole up to the longest the system takes, 4095 bytes.
    const std::string longest = "/dev/serial/by-path/" + std::string(4095 - 20, 'p');
    WriteAll(file, "[Config]\nCOM1=" + longest + "\n");
    EXPECT_EQ(ReadCameraPortPaths(file, "Config")[0], longest);
}
