#pragma once
#include <QString>

namespace ostrel {

// Recordings open in the player from the desktop: a shared-mime-info type
// (files named *.vcr or starting with "OBMR"), a desktop entry that opens
// them with this program, the user's default for the type, and the
// program's icon for both. Files are written only when missing or
// different; failures are silent, and the player then runs without the
// association.
class CFileAssociation
{
public:
    static constexpr const char* kMimeType = "application/x-obmrplay-file";
    static constexpr const char* kDesktopFile = "ostrel.desktop";
    // The name of the program's icon in the user's hicolor icon theme: the
    // icon of the program and of its recordings.
    static constexpr const char* kIconName = "ostrel";

    // dataHome and configHome: the user's XDG data and config folders.
    static void Register(const QString& programPath, const QString& dataHome, const QString& configHome);
    // The same in the folders of the environment (XDG_DATA_HOME, XDG_CONFIG_HOME).
    static void Register(const QString& programPath);

    // The desktop entry's Exec value for the program: its path quoted as the
    // desktop entry format asks, then the file.
    static QString ExecLine(const QString& programPath);
    // The mimeapps.list text with the program made the type's default.
    static QString WithDefault(const QString& mimeApps);
};

} // namespace ostrel
