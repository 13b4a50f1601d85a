#pragma once
// What the camera tests share: a QApplication for the controllers' parent
// widget, and a temporary folder whose links stand for COM1 to COM4.
#include "CameraControl.h"
#include "TempDir.h"

#include <QApplication>
#include <QWidget>
#include <filesystem>

inline QApplication& CameraTestApp()
{
    static int argc = 1;
    static char name[] = "camera_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class CameraPorts
{
public:
    CameraPorts()
    {
        for (size_t i = 0; i < env.portPaths.size(); ++i)
            env.portPaths[i] = m_dir / ("ttyCam" + std::to_string(i + 1));
        env.programFolder = m_dir / "";
    }
    // COMn now leads to `device` (an empty device removes the link).
    void Link(int port, const std::string& device)
    {
        const std::string& link = env.portPaths[size_t(port - 1)];
        std::error_code ec;
        std::filesystem::remove(link, ec);
        if (!device.empty())
            std::filesystem::create_symlink(device, link);
    }
    std::string Folder() const { return m_dir / ""; }

    CameraEnvironment env;

private:
    TempDir m_dir;
};
