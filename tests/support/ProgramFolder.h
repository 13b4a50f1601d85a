#pragma once
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>

#include "OtherUser.h"

// A built program in a program folder of its own, `folder` (its library logs
// go to log/ there), whose "Config.ini" names the server's port: a copy of the
// program beside links to the build's libraries, language packs and skins.
// For a program that another user runs (OtherUser.h) they are copies and the
// folder is that user's: the build tree may lie where only its owner may enter
// (a clone in /root or in a private home), and the links would lead there.
struct ProgramFolder
{
    enum class RunBy
    {
        ThisUser,
        OtherUser
    };

    std::string folder;

    ProgramFolder(std::string where, const std::string& program, uint16_t serverPort,
                  RunBy runBy = RunBy::ThisUser)
        : folder(std::move(where))
    {
        namespace fs = std::filesystem;
        const fs::path built(program);
        fs::create_directories(folder + "log");
        for (const auto& entry : fs::directory_iterator(built.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".so") && name != "language" && name != "Skins")
                continue;
            if (runBy == RunBy::OtherUser)
                fs::copy(entry.path(), folder + name, fs::copy_options::recursive);
            else
                fs::create_symlink(entry.path(), folder + name);
        }
        fs::copy_file(built, folder + built.filename().string());
        std::ofstream(folder + "Config.ini", std::ios::binary)
            << "[Config]\nServerPort=" << serverPort << "\n";
        if (runBy == RunBy::OtherUser) {
            GiveToOtherUser(folder);
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                GiveToOtherUser(entry.path());
        }
    }
    std::string Log(const std::string& name) const
    {
        std::ifstream in(folder + "log/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static void GiveToOtherUser(const std::filesystem::path& path)
    {
        if (::lchown(path.c_str(), other_user::kUid, other_user::kGid) != 0)
            throw std::filesystem::filesystem_error("cannot give to the other user", path,
                                                    std::error_code(errno, std::generic_category()));
    }
};
