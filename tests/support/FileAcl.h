#pragma once
// A file's access ACL and extended attributes, set and read back as text, for
// tests of writes that must keep them (the test links libacl).
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

// The ACL in numeric text, or why there is none.
inline std::string AclText(const std::string& path)
{
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return std::string("no ACL: ") + std::strerror(errno);
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const std::string out = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

// 0, or the errno of why the ACL given as `text` cannot be set.
inline int SetAclText(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_from_text(text);
    if (!acl)
        return EINVAL;
    const int error = acl_set_file(path.c_str(), type, acl) == 0 ? 0 : errno;
    acl_free(acl);
    return error;
}

// The value of the extended attribute `name`, or why there is none.
inline std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("none: ") + std::strerror(errno) : std::string(value, static_cast<size_t>(n));
}
