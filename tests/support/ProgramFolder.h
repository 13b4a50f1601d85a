#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

// A built program in a program folder of its own, `folder` (its library logs
// go to log/ there), whose "Config.ini" names the server's port: a copy of the
// program beside links to the build's libraries, language packs and skins.
struct ProgramFolder
{
    std::string folder;

    ProgramFolder(std::string where, const std::string& program, uint16_t serverPort)
        : folder(std::move(where))
    {
        namespace fs = std::filesystem;
        const fs::path built(program);
        fs::create_directories(folder + "log");
        for (const auto& entry : fs::directory_iterator(built.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".so") || name == "language" || name == "Skins")
                fs::create_symlink(entry.path(), folder + name);
        }
        fs::copy_file(built, folder + built.filename().string());
        std::ofstream(folder + "Config.ini", std::ios::binary)
            << "[Config]\nServerPort=" << serverPort << "\n";
    }
    std::string Log(const std::string& name) const
    {
        std::ifstream in(folder + "log/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
