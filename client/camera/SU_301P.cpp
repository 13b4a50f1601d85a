#include "SU_301P.h"

CSU_301P::CSU_301P(const CameraEnvironment& env)
    : m_library(env.programFolder, kLibraryName),
      m_getCamNum(m_library.Function<GetCamNumFn>("GetCamNum", "_Z9GetCamNumv")),
      m_getCamName(m_library.Function<GetCamNameFn>("GetCamName", "_Z10GetCamNameiPc")),
      m_openCam(m_library.Function<OpenCamFn>("OpenCam", "_Z7OpenCami")),
      m_closeCam(m_library.Function<CloseCamFn>("CloseCam", "_Z8CloseCamv")),
      m_motoUp(m_library.Function<MotoFn>("MotoUp", "_Z6MotoUpv")),
      m_motoDown(m_library.Function<MotoFn>("MotoDown", "_Z8MotoDownv")),
      m_motoLeft(m_library.Function<MotoFn>("MotoLeft", "_Z8MotoLeftv")),
      m_motoRight(m_library.Function<MotoFn>("MotoRight", "_Z9MotoRightv"))
{}

bool CSU_301P::Move(MotoFn motor)
{
    if (m_getCamNum)
        m_getCamNum();
    if (m_getCamName) {
        char name[512] = {};
        m_getCamName(0, name);
    }
    if (m_openCam)
        m_openCam(0);
    if (motor) {
        motor();
        return true;
    }
    if (m_closeCam)
        m_closeCam();
    return false;
}

bool CSU_301P::Up()
{
    return Move(m_motoUp);
}
bool CSU_301P::Down()
{
    return Move(m_motoDown);
}
bool CSU_301P::Left()
{
    return Move(m_motoLeft);
}
bool CSU_301P::Right()
{
    return Move(m_motoRight);
}
