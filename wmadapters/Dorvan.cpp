#include "Dorvan.h"

#include <memory>
#include <mutex>

#include "WmvConverter.h"

namespace {
// Open and Close run one at a time; the converter pointer has its own lock so
// that audio pushed while a conversion closes never reaches a deleted converter.
std::mutex g_openCloseLock;
std::mutex g_converterLock;
WmvConverter* g_converter = nullptr;

void CloseCurrent()
{
    WmvConverter* converter;
    {
        std::lock_guard<std::mutex> lock(g_converterLock);
        converter = g_converter;
        g_converter = nullptr;
    }
    if (converter) {
        converter->Close();
        delete converter;
    }
}
} // namespace

extern "C" {

int Dorvan_Open(const char* path, const VIDEOFORMAT& videoFormat, const WAVEFORMATEX& audioFormat,
                IWmvFrameSource* frameSource, unsigned fileMode)
{
    try {
        std::lock_guard<std::mutex> lock(g_openCloseLock);
        CloseCurrent();
        auto converter = std::make_unique<WmvConverter>();
        if (!converter->Open(path, videoFormat, audioFormat, frameSource, fileMode))
            return 0;
        std::lock_guard<std::mutex> pointerLock(g_converterLock);
        g_converter = converter.release();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void Dorvan_WriteAudioData(const uint8_t* data, uint32_t length)
{
    try {
        std::lock_guard<std::mutex> lock(g_converterLock);
        if (g_converter)
            g_converter->QueueAudio(data, length);
    } catch (const std::exception&) {
    }
}

void Dorvan_Close()
{
    try {
        std::lock_guard<std::mutex> lock(g_openCloseLock);
        CloseCurrent();
    } catch (const std::exception&) {
    }
}
}
