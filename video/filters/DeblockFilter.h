#pragma once
#include <string>

#include "ImageFilter.h"

// Deblocking of decoded MPEG-4 pictures through libpostproc.
class DeblockFilter final : public ImageFilter
{
public:
    DeblockFilter();
    ~DeblockFilter() override { Release(); }
    void Release() override;
    int Process(Picture& picture, const FilterParams* params) override;

    // The mode byte of a quality: low four bits luma, high four chroma
    // (0x01 vertical, 0x02 horizontal deblocking, 0x04 deringing).
    static int Mode(int quality);
    // libpostproc's mode string for a mode byte ("" for 0).
    static std::string ModeString(int mode);

    // The quantiser table covers 256 x 192 macroblocks.
    static constexpr int kMaxWidth = 4096;
    static constexpr int kMaxHeight = 3072;

private:
    int8_t m_quantisers[256 * 192];
    void* m_context = nullptr;
    void* m_mode = nullptr;
    int m_modeByte = 0;
    uint32_t m_contextColorSpace = 0;
};
