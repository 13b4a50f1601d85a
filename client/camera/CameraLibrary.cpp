#include "CameraLibrary.h"

#include "ModulePath.h"

#include <dlfcn.h>

CCameraLibrary::CCameraLibrary(const std::string& programFolder, const char* fileName)
{
    std::string folder = programFolder.empty() ? ProgramFolder() : programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // A relative folder would be looked up from the current one.
    if (!folder.empty() && folder.front() == '/')
        m_handle = ::dlopen((folder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

CCameraLibrary::~CCameraLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void* CCameraLibrary::Find(const char* plainName, const char* decoratedName) const
{
    if (!m_handle)
        return nullptr;
    void* function = ::dlsym(m_handle, plainName);
    if (!function && decoratedName)
        function = ::dlsym(m_handle, decoratedName);
    return function;
}
