#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CameraTestSupport.h"
#include "SU_301P.h"
#include "SU_320.h"

namespace fs = std::filesystem;

namespace {

// A program folder of its own, into which a stand-in library is copied
// under the name the controller loads; the stand-ins write their calls to
// a file there.
class CameraLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.programFolder = m_dir / "";
        m_log = m_dir / "calls.log";
        ::setenv("QUILLON_CAMERA_STANDIN_LOG", m_log.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QUILLON_CAMERA_STANDIN_LOG"); }

    void Install(const char* standIn, const char* name, const std::string& folder)
    {
        fs::copy_file(standIn, fs::path(folder) / name, fs::copy_options::overwrite_existing);
    }
    std::string Calls()
    {
        std::string text = ReadAll(m_log);
        fs::remove(m_log);
        return text;
    }
    std::string Folder() const { return m_dir / ""; }

    CameraEnvironment env;

private:
    TempDir m_dir;
    std::string m_log;
};

} // namespace

TEST_F(CameraLibraryTest, Su320DrivesItsDeviceThroughZxControl)
{
    Install(STANDIN_CDLL, CSU_320::kLibraryName, Folder());
    env.captureDevice = 5;
    CSU_320 camera(env);
    EXPECT_TRUE(camera.Up());
    EXPECT_TRUE(camera.Down());
    EXPECT_TRUE(camera.Left());
    EXPECT_TRUE(camera.Right());
    // A held button repeats: the library is called again.
    EXPECT_TRUE(camera.Right());
    camera.ZoomNear();
    camera.ZoomFar();
    camera.Stop();
    EXPECT_EQ(Calls(), "ZX_Control 0 5\nZX_Control 1 5\nZX_Control 2 5\nZX_Control 3 5\nZX_Control 3 5\n");
}

TEST_F(CameraLibraryTest, Su301PCallSequences)
{
    struct Case
    {
        const char* what;
        const char* standIn;
        char op;
        bool result;
        const char* calls;
    };
    const Case cases[] = {
        {"plain names, left", STANDIN_301P_PLAIN, 'L', true,
         "GetCamNum\nGetCamName 0\nOpenCam 0\nMotoLeft\n"},
        {"plain names, up", STANDIN_301P_PLAIN, 'U', true, "GetCamNum\nGetCamName 0\nOpenCam 0\nMotoUp\n"},
        {"C++ names, down", STANDIN_301P_CXX, 'D', true, "GetCamNum\nGetCamName 0\nOpenCam 0\nMotoDown\n"},
        {"C++ names, right", STANDIN_301P_CXX, 'R', true, "GetCamNum\nGetCamName 0\nOpenCam 0\nMotoRight\n"},
        {"no MotoLeft, left", STANDIN_301P_NOLEFT, 'L', false,
         "GetCamNum\nGetCamName 0\nOpenCam 0\nCloseCam\n"},
        {"no MotoLeft, right", STANDIN_301P_NOLEFT, 'R', true,
         "GetCamNum\nGetCamName 0\nOpenCam 0\nMotoRight\n"},
        {"zoom and stop do nothing", STANDIN_301P_PLAIN, 'S', true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.standIn, CSU_301P::kLibraryName, Folder());
        CSU_301P camera(env);
        bool result = false;
        switch (c.op) {
        case 'L':
            result = camera.Left();
            break;
        case 'R':
            result = camera.Right();
            break;
        case 'U':
            result = camera.Up();
            break;
        case 'D':
            result = camera.Down();
            break;
        default:
            result = camera.Stop() && camera.ZoomNear() && camera.ZoomFar();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(CameraLibraryTest, WithoutTheLibrariesTheControllersStayAndDoNothing)
{
    QWidget* noParent = nullptr;
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        auto camera = CCameraControl::CreateController(row, noParent, env);
        ASSERT_TRUE(camera);
        EXPECT_FALSE(camera->Left());
        EXPECT_FALSE(camera->Right());
        EXPECT_FALSE(camera->Up());
        EXPECT_FALSE(camera->Down());
        camera->Stop();
        EXPECT_TRUE(camera->Open(1, 9600)) << "the port settings do not apply";
    }
}

// A library in the current folder is not one of the program's.
TEST_F(CameraLibraryTest, NotLoadedFromTheCurrentFolder)
{
    TempDir current;
    Install(STANDIN_CDLL, CSU_320::kLibraryName, current / "");
    Install(STANDIN_301P_PLAIN, CSU_301P::kLibraryName, current / "");
    const fs::path before = fs::current_path();
    fs::current_path(current / "");
    {
        CSU_320 su320(env);
        CSU_301P su301p(env);
        EXPECT_FALSE(su320.Left());
        EXPECT_FALSE(su301p.Left());
    }
    fs::current_path(before);
    EXPECT_EQ(Calls(), "");
}
