#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

class CLanguageManager;
class CUserManager;
struct LoginParams;

// Bits of GetPathParts.
enum PathPart : unsigned
{
    kPathDrive = 1, // always empty on Linux
    kPathDirectory = 2,
    kPathFileName = 4,
    kPathExtension = 8,
};

// The parts of `path` selected by `parts`, in the order drive, directory,
// file name, extension, concatenated. Both '/' and '\' separate folders.
std::string GetPathParts(const std::string& path, unsigned parts);
// The program's folder with its trailing '/'.
std::string GetExeDirectory();
// True when the path (one trailing separator removed) is an existing folder.
bool IsDirectory(const std::string& path);
// The mode of a folder that gets what the umask leaves.
constexpr mode_t kFolderModeFromUmask = 0777;
// Creates every missing level of the folder path with `mode` (exactly, unless
// it is kFolderModeFromUmask); levels already there keep theirs. True when it
// is a folder afterwards.
bool CreateDirectoryTree(const std::string& path, mode_t mode = kFolderModeFromUmask);
// The folders of recordings (Record/, each day, each conference): their names
// tell which conferences were held and when, so only their user may list them.
constexpr mode_t kRecordFolderMode = 0700;
// Deletes every file and sub-folder inside `folder` except hidden ones (names
// beginning with '.'); the folder itself stays. Failures are skipped.
void DeleteFolderContents(const char* folder);
// Whether the own user id is in the registry.
bool IsSelfInMeeting(const LoginParams& login, const CUserManager& users);

// The "String" id that tells the user what a server result code means.
uint32_t ServerResultStringId(uint32_t resultCode);
// The text of a server result code (at most 259 bytes).
std::string ServerResultText(const CLanguageManager& language, uint32_t resultCode);

// The record callback the main window registers with the audio/video manager
// while recording; `context` is the IRecorder that writes the packets. It runs
// on the manager's threads and only writes while `g_bRecording` is set.
long AudioRecordCallback(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data, int length);
