#include "CameraControl.h"

#include "ClientSettings.h"
#include "EVI_D31.h"
#include "Logger.h"
#include "PELCO_D.h"
#include "ProfileFile.h"
#include "SU_301P.h"
#include "SU_320.h"
#include "TAC.h"
#include "VC_C50i.h"
#include "VIDEOTREC_PWT.h"

const CameraTypeRow CameraTypeTable[kCameraTypeCount] = {
    {0, "EVI_D31"},       {1, "SU_301P"}, {2, "SU_320"},  {3, "TAC"},
    {4, "VIDEOTREC_PWT"}, {5, "PELCO_D"}, {6, "VC_C50i"},
};

CameraPortPaths DefaultCameraPortPaths()
{
    return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

CameraPortPaths ReadCameraPortPaths(const std::string& settingsFile, std::string_view section)
{
    CameraPortPaths paths = DefaultCameraPortPaths();
    const ProfileFile file(settingsFile);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string key = "COM" + std::to_string(i + 1);
        const std::string path = file.GetString(section, key, "", kMaxPathBytes);
        if (!path.empty())
            paths[i] = path;
    }
    return paths;
}

std::unique_ptr<CCameraControl> CCameraControl::CreateController(int row, QWidget* parent,
                                                                 const CameraEnvironment& env)
{
    if (row < 0 || row >= kCameraTypeCount)
        return nullptr;
    std::unique_ptr<CCameraControl> controller;
    switch (CameraTypeTable[row].type) {
    case 0:
        controller = std::make_unique<CEVI_D31>(env);
        break;
    case 1:
        controller = std::make_unique<CSU_301P>(env);
        break;
    case 2:
        controller = std::make_unique<CSU_320>(env);
        break;
    case 3:
        controller = std::make_unique<CTAC>(env);
        break;
    case 4:
        controller = std::make_unique<CVIDEOTREC_PWT>(env);
        break;
    case 5:
        controller = std::make_unique<CPELCO_D>(env);
        break;
    case 6:
        controller = std::make_unique<CVC_C50i>(env);
        break;
    default:
        return nullptr;
    }
    if (!controller->Create(parent)) {
        if (env.log)
            env.log->Print(1, "Camera controler create failed,Controler type = %d\n", row);
        return nullptr;
    }
    return controller;
}
