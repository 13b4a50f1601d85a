// Stand-ins for the outside camera libraries: every call and its arguments
// go as one line to the file named by QUILLON_CAMERA_STANDIN_LOG. Built in
// several forms: CDll (ZX_Control), 301P with plain names, 301P with the
// names g++ gives the C++ signatures, and 301P without MotoLeft.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void Note(const char* format, int a = 0, int b = 0)
{
    const char* path = std::getenv("QUILLON_CAMERA_STANDIN_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, format, a, b);
        std::fputc('\n', f);
        std::fclose(f);
    }
}
} // namespace

#define STANDIN_EXPORT __attribute__((visibility("default")))

#if defined(STANDIN_CDLL)
extern "C" STANDIN_EXPORT int ZX_Control(int direction, int device)
{
    Note("ZX_Control %d %d", direction, device);
    return 1;
}
#else
#if defined(STANDIN_PLAIN_NAMES)
extern "C" {
#endif
STANDIN_EXPORT int GetCamNum()
{
    Note("GetCamNum");
    return 1;
}
STANDIN_EXPORT bool GetCamName(int index, char* name)
{
    // The caller's buffer is 512 bytes: the last of them must be writable.
    name[511] = 0;
    std::strcpy(name, "Stand-in camera");
    Note("GetCamName %d", index);
    return true;
}
STANDIN_EXPORT bool OpenCam(int index)
{
    Note("OpenCam %d", index);
    return true;
}
STANDIN_EXPORT bool CloseCam()
{
    Note("CloseCam");
    return true;
}
STANDIN_EXPORT void MotoUp()
{
    Note("MotoUp");
}
STANDIN_EXPORT void MotoDown()
{
    Note("MotoDown");
}
#if !defined(STANDIN_NO_MOTOLEFT)
STANDIN_EXPORT void MotoLeft()
{
    Note("MotoLeft");
}
#endif
STANDIN_EXPORT void MotoRight()
{
    Note("MotoRight");
}
#if defined(STANDIN_PLAIN_NAMES)
}
#endif
#endif
