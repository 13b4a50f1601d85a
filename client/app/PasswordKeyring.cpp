#include "PasswordKeyring.h"

#include "SessionBus.h"

#include <libsecret/secret.h>
#include <map>
#include <mutex>

namespace {

// One schema per entry, made on first use and kept for the program's life;
// its name points into the map's own key, which never moves.
const SecretSchema* Schema(const std::string& entry)
{
    static std::mutex lock;
    static std::map<std::string, SecretSchema> schemas;
    const std::lock_guard guard(lock);
    auto [at, added] = schemas.try_emplace(entry);
    if (added)
        at->second = SecretSchema{at->first.c_str(),
                                  SECRET_SCHEMA_NONE,
                                  {
                                      {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SecretSchemaAttributeType(0)},
                                  },
                                  0,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};
    return &at->second;
}

// A missing Secret Service shows up as a D-Bus error; anything else failed in the keyring.
CPasswordKeyring::Result FromError(GError* error)
{
    if (!error)
        return CPasswordKeyring::Result::Ok;
    const bool missing = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
    g_error_free(error);
    return missing ? CPasswordKeyring::Result::NoKeyring : CPasswordKeyring::Result::Failed;
}

} // namespace

bool CPasswordKeyring::SessionBusPresent()
{
    return SessionBus::Present();
}

CPasswordKeyring::Result CPasswordKeyring::Store(const std::string& user, const std::string& password)
{
    if (!SessionBusPresent())
        return Result::NoKeyring;
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(Schema(m_entry), SECRET_COLLECTION_DEFAULT, "Quillon login",
                                   password.c_str(), nullptr, &error, "user", user.c_str(), nullptr);
    if (!ok && !error)
        return Result::Failed;
    return FromError(error);
}

std::optional<std::string> CPasswordKeyring::Lookup(const std::string& user)
{
    if (!SessionBusPresent())
        return std::nullopt;
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(m_entry), nullptr, &error, "user", user.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

CPasswordKeyring::Result CPasswordKeyring::Clear(const std::string& user)
{
    if (!SessionBusPresent())
        return Result::NoKeyring;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(m_entry), nullptr, &error, "user", user.c_str(), nullptr);
    return FromError(error);
}
