#pragma once
#include "FolderList.h"
#include "RecordListCtrl.h"

#include <QMenu>
#include <QPointer>
#include <array>

class QPainter;

namespace ostrel {

class CRecordListCtrl;

// Deletes what the folder holds, subfolders depth first, but not the folder
// itself; hidden entries (a leading dot) are left alone. A symbolic link is
// removed as a link: nothing it points to is touched. What cannot be deleted
// stays, silently.
void DeleteFolderContents(const QString& folder);
// Deletes the folder (no trailing "/") and its contents, when it lies inside
// the record folder; a folder that is a symbolic link loses only the link.
// True when it is gone.
bool DeleteRecordFolder(const QString& folder, const QString& recordFolder);

// The browsing half of the player's main dialog: the day and meeting folder
// lists it draws, their page buttons, the folder context menu and the
// recording list they fill. The dialog hands its mouse presses, painting,
// page buttons and layout to it.
class CRecordBrowser
{
public:
    enum PageButton
    {
        kFirstUp = 0,   // 1009
        kFirstDown = 1, // 1010
        kSecondUp = 2,  // 1011
        kSecondDown = 3 // 1012
    };

    // host: the dialog the lists are drawn on; list: its recording list.
    CRecordBrowser(QWidget* host, CRecordListCtrl* list);

    // The record folder (ending in "/") goes into the first list.
    void SetRecordFolder(const QString& folder);
    const QString& RecordFolder() const { return m_recordFolder; }
    void SetPageButton(PageButton which, QWidget* button);
    void SetColors(QColor text, QColor background, QColor selected);
    // At every layout: both lists go back to their first rows, their
    // selections stay.
    void SetListRects(const QRect& first, const QRect& second);

    // A left press on the dialog: a day opens its meetings, a meeting its recordings.
    void OnLButtonDown(const QPoint& at);
    // A right press on the dialog: the folder menu of the row under it, run
    // at the global point; null when the press is on no row.
    QMenu* PrepareFolderMenu(const QPoint& at);
    void OnRButtonDown(const QPoint& at, const QPoint& global);
    // The folder menu's delete command: asks, then deletes the folder and
    // shows what the disk then holds.
    void OnDeleteFolder();
    void OnPageButton(PageButton which);
    // Shows each page button while its list can page that way.
    void UpdatePageButtons();
    void Draw(QPainter& painter) const;

    CFolderList& First() { return m_first; }
    CFolderList& Second() { return m_second; }
    const QString& MenuFolder() const { return m_menuFolder; }

private:
    void Repaint(const CFolderList& list);

    QWidget* m_host;
    CRecordListCtrl* m_list;
    CFolderList m_first;
    CFolderList m_second;
    std::array<QPointer<QWidget>, 4> m_pageButtons;
    QString m_recordFolder;
    QString m_menuFolder;
    bool m_menuOnFirst = false;
    QMenu m_menu;
    CSkinMenu m_menuPainter;
};

} // namespace ostrel
