#include "LoginParams.h"

#include <cstring>

#include "ByteIo.h"

void CopyTextField(char* field, size_t width, std::string_view text)
{
    if (width == 0)
        return;
    const std::string_view cut = CutUtf8(text.substr(0, text.find('\0')), width - 1);
    std::memset(field, 0, width);
    std::memcpy(field, cut.data(), cut.size());
}

bool LoginParams::PasswordFits(std::string_view text)
{
    return text.size() <= kMaxPasswordBytes && text.find('\0') == std::string_view::npos;
}

bool LoginParams::SetPassword(std::string_view text)
{
    WipePassword();
    if (!PasswordFits(text))
        return false;
    std::memcpy(password, text.data(), text.size());
    return true;
}

void LoginParams::WipePassword()
{
    // volatile, so the compiler cannot drop the stores as dead
    volatile uint8_t* p = password;
    for (size_t i = 0; i < sizeof password; ++i)
        p[i] = 0;
}

std::string_view LoginParams::Password() const
{
    const char* text = reinterpret_cast<const char*>(password);
    return std::string_view(text, strnlen(text, sizeof password));
}
