#pragma once
#include "SkinMenu.h"

#include <QMenu>
#include <QTreeWidget>

namespace ostrel {

// What the recording list hands on: the player's main window converts.
class IRecordingConverter
{
public:
    virtual ~IRecordingConverter() = default;
    virtual int ConvertFile(const QString& path) = 0;
};

// Commands of the recording browser's context menus.
inline constexpr int kCmdDeleteFiles = 32773;
inline constexpr int kCmdConvert = 32774;
inline constexpr int kCmdDeleteFolder = 32775;

// The menu both context menus are built from: delete the selected
// recordings, convert the selected recording, delete the chosen folder (the
// last greyed), translated from "ListMenu" and painted by the skin.
void BuildListMenu(QMenu& menu);

// The recordings of one meeting folder: name, size in KB and length in
// seconds, selected by whole rows. The names are shown in lower case; each
// row keeps the file's real name, by which it is opened and deleted.
class CRecordListCtrl : public QTreeWidget
{
public:
    static constexpr int kNameRole = Qt::UserRole;

    explicit CRecordListCtrl(QWidget* parent = nullptr);

    // Fills the list from the folder (ending in "/"): every file whose name,
    // case aside, holds "vcr"; hidden files are left out.
    void ShowFolder(const QString& folder);
    // Empties the list; the folder is forgotten.
    void Clear();
    const QString& Folder() const { return m_folder; }
    // folder + real name of each selected row, in row order; their count.
    int GetSelectedPaths(QStringList& paths) const;
    void SetConverter(IRecordingConverter* converter) { m_converter = converter; }

    // The context menu for the present selection; null when no row is selected.
    QMenu* PrepareMenu();
    void OnMenuCommand(int command);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString m_folder;
    IRecordingConverter* m_converter = nullptr;
    QMenu m_menu;
    CSkinMenu m_menuPainter;
};

} // namespace ostrel
