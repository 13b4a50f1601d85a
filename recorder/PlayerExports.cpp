#include <string>

#include "Brisel.h"
#include "BriselLibrary.h"
#include "VcrFileReader.h"

BRISEL_API uint32_t BSP_GetFileTotalTime(const char* path)
{
    BriselLog();
    if (!path)
        return 0;
    VCRHEADER header;
    std::string why;
    return CVcrFileReader::ReadHeader(path, header, why) ? header.duration : 0;
}
