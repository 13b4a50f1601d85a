#include "ClientUtils.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "LanguageManager.h"
#include "LoginParams.h"
#include "ModulePath.h"
#include "IRecorder.h"
#include "RecordingSwitch.h"
#include "StringIds.h"
#include "UserManager.h"

namespace fs = std::filesystem;

std::atomic<int> g_bRecording{0};

namespace {
std::string WithoutTrailingSeparator(std::string path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}
} // namespace

std::string GetPathParts(const std::string& path, unsigned parts)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string directory = path.substr(0, nameStart);
    const std::string file = path.substr(nameStart);
    const size_t dot = file.find_last_of('.');
    const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
    std::string out;
    if (parts & kPathDirectory)
        out += directory;
    if (parts & kPathFileName)
        out += name;
    if (parts & kPathExtension)
        out += extension;
    return out;
}

std::string GetExeDirectory()
{
    return ProgramFolder();
}

bool IsDirectory(const std::string& path)
{
    // Any folder counts, whatever its permissions or other attributes.
    const std::string p = WithoutTrailingSeparator(path);
    struct stat st
    {
    };
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryTree(const std::string& path, mode_t mode)
{
    if (IsDirectory(path))
        return true;
    const std::string p = WithoutTrailingSeparator(path);
    if (p.empty())
        return false;
    // Level by level from the top, so that every level made here gets the mode
    // and one already there keeps its own.
    for (size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
        const std::string level = p.substr(0, slash);
        // The umask may take bits away, never add them: set them again as asked.
        if (::mkdir(level.c_str(), mode) == 0 && mode != kFolderModeFromUmask)
            ::chmod(level.c_str(), mode);
        if (slash == std::string::npos)
            break;
    }
    return IsDirectory(p);
}

void DeleteFolderContents(const char* folder)
{
    if (!folder)
        return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.')
            continue;
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            DeleteFolderContents(it->path().c_str());
            fs::remove(it->path(), ignored);
        } else {
            fs::remove(it->path(), ignored);
        }
    }
}

bool IsSelfInMeeting(const LoginParams& login, const CUserManager& users)
{
    return users.IsUserExist(login.userId) != 0;
}

uint32_t ServerResultStringId(uint32_t code)
{
    struct Range
    {
        uint32_t first, last, firstId;
    };
    static constexpr Range kRanges[] = {
        {0, 0, 61455},
        {1, 5, 64001},
        {8, 8, 64006},
        {257, 257, 61458},
        {258, 265, 61459},
        {272, 277, 61467},
        {280, 284, 61607},
        {287, 287, 61658},
        {293, 293, 61659},
        {2064, 2064, 61612},
        {4096, 4097, 61473},
        {32769, 32771, 61613},
        {32773, 32773, IDS_RESULT_CONF_CLOSED},
    };
    for (const Range& r : kRanges)
        if (code >= r.first && code <= r.last)
            return r.firstId + (code - r.first);
    return IDS_RESULT_UNKNOWN;
}

std::string ServerResultText(const CLanguageManager& language, uint32_t resultCode)
{
    return language.String(ServerResultStringId(resultCode));
}

long AudioRecordCallback(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data, int length)
{
    if (!g_bRecording.load(std::memory_order_relaxed) || !context)
        return 0;
    static_cast<IRecorder*>(context)->WriteAudioData(data, length, static_cast<int>(userId), sequence);
    return 0;
}
