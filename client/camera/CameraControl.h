#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Logger;
class QWidget;

// One row of the camera type table: the type value the factory selects by
// and the name the camera settings page lists.
struct CameraTypeRow
{
    uint32_t type;
    char name[32];
};

inline constexpr int kCameraTypeCount = 7;
extern const CameraTypeRow CameraTypeTable[kCameraTypeCount];

// One-byte camera command: the panel's buttons, the camera keys and the
// payload of commands 2090 and 2091.
enum CameraCode : uint8_t
{
    kCameraStop = 0,
    kCameraLeft = 1,
    kCameraRight = 2,
    kCameraUp = 3,
    kCameraDown = 4,
    kCameraNear = 5,
    kCameraFar = 6,
};

// COM1-COM4 as device paths.
using CameraPortPaths = std::array<std::string, 4>;
// /dev/ttyS0 to /dev/ttyS3.
CameraPortPaths DefaultCameraPortPaths();
// The keys "COM1" to "COM4" of `section` in the client's per-user settings
// file; a missing or empty key keeps its default.
CameraPortPaths ReadCameraPortPaths(const std::string& settingsFile, std::string_view section);

// What a controller needs of the client around it.
struct CameraEnvironment
{
    Logger* log = nullptr;
    // Where the camera libraries are looked for first; absolute, with a
    // trailing '/'. Empty: the running program's folder.
    std::string programFolder;
    CameraPortPaths portPaths = DefaultCameraPortPaths();
    // The video capture device index at the moment a controller is made.
    uint32_t captureDevice = 0;
};

// A pan/tilt/zoom camera controller. The panel calls one operation per
// camera code; a held button repeats its code every 100 ms.
class CCameraControl
{
public:
    virtual ~CCameraControl() = default;
    CCameraControl(const CCameraControl&) = delete;
    CCameraControl& operator=(const CCameraControl&) = delete;

    // Prepares the controller as a child of the panel.
    virtual bool Create(QWidget* parent) { return true; }
    // Opens or reopens the connection to the camera.
    virtual bool Open(int port, int baud) { return true; }
    virtual bool Left() { return true; }
    virtual bool Right() { return true; }
    virtual bool Up() { return true; }
    virtual bool Down() { return true; }
    // Camera code 5.
    virtual bool ZoomNear() { return true; }
    // Camera code 6.
    virtual bool ZoomFar() { return true; }
    // Stops every movement.
    virtual bool Stop() { return true; }

    int Port() const { return m_port; }

    // The controller of the table row, created as a child of `parent`; none
    // for a row outside the table or when its Create fails (logged).
    static std::unique_ptr<CCameraControl> CreateController(int row, QWidget* parent,
                                                            const CameraEnvironment& env);

protected:
    CCameraControl() = default;

    // The serial port number, 1 to 4; -1 until one is opened.
    int m_port = -1;
};
