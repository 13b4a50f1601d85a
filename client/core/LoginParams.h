#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LoginRecords.h"

// A multicast group as the login reply hands it over.
struct LoginGroup
{
    char address[16] = {};
    uint16_t port = 0;
};

// The client's one block of login data: what the user or the command line
// gave for the login, and what the server's reply returned. Texts are
// zero-terminated and cut at a UTF-8 character boundary to fit.
struct LoginParams
{
    char serverAddress[16] = {};
    uint32_t serverPort = 0;
    uint32_t mcuNo = 0;
    char confName[24] = {};
    uint32_t confId = 0;
    uint32_t reserved = 0;
    uint32_t meetingLocked = 0;
    uint32_t fileSendingAllowed = 0;
    char userName[65] = {};
    // The password's bytes, zero-padded: at most kMaxPasswordBytes, so a zero
    // byte always ends it.
    uint8_t password[kPasswordField] = {};
    uint32_t userId = 0;
    uint8_t userType = 0;
    uint16_t audioPort = 0;
    uint16_t audioPort2 = 0;
    uint32_t replyValue = 0;
    LoginGroup groups[3];

    // Whether a login can carry `text` whole: at most kMaxPasswordBytes, and
    // no NUL byte, which would end it in the login's field.
    static bool PasswordFits(std::string_view text);
    // Takes `text` whole; one that does not fit is refused (false, and the
    // password is empty) rather than cut: a cut password is a wrong one.
    bool SetPassword(std::string_view text);
    // Overwrites the password so that it does not linger in memory.
    void WipePassword();
    std::string_view Password() const;
};

// Copies text into a fixed field of `width` bytes: at most width - 1 bytes,
// never splitting a UTF-8 character, and zero-fills the rest.
void CopyTextField(char* field, size_t width, std::string_view text);
template <size_t N> void CopyTextField(char (&field)[N], std::string_view text)
{
    CopyTextField(field, N, text);
}
