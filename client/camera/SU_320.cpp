#include "SU_320.h"

CSU_320::CSU_320(const CameraEnvironment& env)
    : m_device(env.captureDevice), m_library(env.programFolder, kLibraryName)
{
    m_control = m_library.Function<ZX_ControlFn>("ZX_Control");
}

bool CSU_320::Move(int direction)
{
    if (!m_control)
        return false;
    m_control(direction, int(m_device));
    return true;
}

bool CSU_320::Up()
{
    return Move(0);
}
bool CSU_320::Down()
{
    return Move(1);
}
bool CSU_320::Left()
{
    return Move(2);
}
bool CSU_320::Right()
{
    return Move(3);
}
