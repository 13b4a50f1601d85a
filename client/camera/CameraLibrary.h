#pragma once
#include <string>

// An outside camera library loaded by name: from the program folder first,
// then through the system's library search path (which, unlike the Windows
// search order, does not include the current folder). Missing is silent.
class CCameraLibrary
{
public:
    // `programFolder` must be absolute; empty means the running program's folder.
    CCameraLibrary(const std::string& programFolder, const char* fileName);
    ~CCameraLibrary();
    CCameraLibrary(const CCameraLibrary&) = delete;
    CCameraLibrary& operator=(const CCameraLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // The function by its plain (C) name, else by the name g++ gives the
    // C++ signature; null when the library has neither.
    void* Find(const char* plainName, const char* decoratedName = nullptr) const;
    template <class F> F Function(const char* plainName, const char* decoratedName = nullptr) const
    {
        return reinterpret_cast<F>(Find(plainName, decoratedName));
    }

private:
    void* m_handle = nullptr;
};
