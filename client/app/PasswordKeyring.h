#pragma once
#include <optional>
#include <string>
#include <utility>

// The remembered login password, kept in the desktop keyring (Secret Service
// through libsecret) under the program's entry and an account name. Never
// written to a file.
class CPasswordKeyring
{
public:
    static constexpr const char* kClientEntry = "com.brenfold.Quillon.Client";

    enum class Result
    {
        Ok,
        NoKeyring, // no session bus or no Secret Service on it
        Failed,
    };

    // `entry` names the program's own items (the keyring's schema).
    explicit CPasswordKeyring(std::string entry = kClientEntry) : m_entry(std::move(entry)) {}

    // Whether a session bus is there to ask (the rule of SessionBus::Present);
    // without one no call waits on D-Bus.
    static bool SessionBusPresent();

    Result Store(const std::string& user, const std::string& password);
    // The password, or nothing when none is stored or the keyring is missing.
    std::optional<std::string> Lookup(const std::string& user);
    Result Clear(const std::string& user);

private:
    std::string m_entry;
};
