#include "RecordBrowser.h"

#include "PlayerMessageBox.h"
#include "SkinLanguage.h"

#include <QFile>
#include <QPainter>
#include <filesystem>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

void DeleteContents(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (entry.filename().string().starts_with('.'))
            continue;
        std::error_code statusError;
        // The link's own status: a link to a folder is not descended into.
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError)
            continue;
        std::error_code ignored;
        if (fs::is_directory(status)) {
            DeleteContents(entry);
            fs::remove(entry, ignored); // stays when something in it was kept
        } else {
            fs::remove(entry, ignored);
        }
    }
}

} // namespace

void DeleteFolderContents(const QString& folder)
{
    const fs::path path = ToPath(folder);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)))
        DeleteContents(path);
}

bool DeleteRecordFolder(const QString& folder, const QString& recordFolder)
{
    fs::path path = ToPath(folder);
    if (!path.has_filename())
        path = path.parent_path();
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return false;
    std::error_code ec;
    const fs::path root = fs::canonical(ToPath(recordFolder), ec);
    if (ec)
        return false;
    // The parent resolved, the folder's own name not: a folder that is a link
    // counts where the link lies, and goes as a link.
    const fs::path parent =
        fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    if (ec)
        return false;
    const fs::path full = parent / name;
    const fs::path relative = full.lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return false;
    const fs::file_status status = fs::symlink_status(full, ec);
    if (ec)
        return false;
    if (fs::is_directory(status))
        DeleteContents(full);
    else if (!fs::is_symlink(status))
        return false;
    fs::remove(full, ec);
    return !fs::exists(fs::symlink_status(full, ec));
}

CRecordBrowser::CRecordBrowser(QWidget* host, CRecordListCtrl* list) : m_host(host), m_list(list)
{
    m_menuPainter.Attach(&m_menu);
}

void CRecordBrowser::SetRecordFolder(const QString& folder)
{
    m_recordFolder = folder;
    m_first.Scan(folder);
    UpdatePageButtons();
    Repaint(m_first);
}

void CRecordBrowser::SetPageButton(PageButton which, QWidget* button)
{
    m_pageButtons[size_t(which)] = button;
    UpdatePageButtons();
}

void CRecordBrowser::SetColors(QColor text, QColor background, QColor selected)
{
    m_first.SetColors(text, background, selected);
    m_second.SetColors(text, background, selected);
}

void CRecordBrowser::SetListRects(const QRect& first, const QRect& second)
{
    m_first.SetRect(first);
    m_second.SetRect(second);
    UpdatePageButtons();
}

void CRecordBrowser::UpdatePageButtons()
{
    const bool can[] = {m_first.CanPageUp(), m_first.CanPageDown(), m_second.CanPageUp(),
                        m_second.CanPageDown()};
    for (size_t i = 0; i < m_pageButtons.size(); ++i)
        if (m_pageButtons[i])
            m_pageButtons[i]->setVisible(can[i]);
}

void CRecordBrowser::Repaint(const CFolderList& list)
{
    if (m_host)
        m_host->update(list.GetRect());
}

void CRecordBrowser::OnLButtonDown(const QPoint& at)
{
    if (m_first.GetRect().contains(at)) {
        const QString day = m_first.HitTest(at.x(), at.y());
        if (!day.isEmpty()) {
            m_second.Scan(day);
            UpdatePageButtons();
            Repaint(m_first);
            Repaint(m_second);
        }
    } else if (m_second.GetRect().contains(at)) {
        const QString meeting = m_second.HitTest(at.x(), at.y());
        if (!meeting.isEmpty()) {
            if (m_list)
                m_list->ShowFolder(meeting);
            Repaint(m_second);
        }
    }
}

QMenu* CRecordBrowser::PrepareFolderMenu(const QPoint& at)
{
    QString folder;
    bool onFirst = false;
    if (m_second.GetRect().contains(at))
        folder = m_second.HitTest(at.x(), at.y());
    else if (m_first.GetRect().contains(at)) {
        folder = m_first.HitTest(at.x(), at.y());
        onFirst = true;
    }
    if (folder.isEmpty())
        return nullptr;
    Repaint(onFirst ? m_first : m_second);
    BuildListMenu(m_menu);
    for (QAction* action : m_menu.actions())
        action->setEnabled(action->data().toInt() == kCmdDeleteFolder);
    m_menuFolder = folder;
    m_menuOnFirst = onFirst;
    return &m_menu;
}

void CRecordBrowser::OnRButtonDown(const QPoint& at, const QPoint& global)
{
    QMenu* menu = PrepareFolderMenu(at);
    if (!menu)
        return;
    const QPointer<QWidget> host(m_host);
    QAction* chosen = menu->exec(global);
    if (host && chosen && chosen->data().toInt() == kCmdDeleteFolder)
        OnDeleteFolder();
}

void CRecordBrowser::OnDeleteFolder()
{
    if (m_menuFolder.isEmpty())
        return;
    if (ShowMessageBox(PackString(3001), 1) != CDBDialog::kIdOk)
        return;
    QString folder = m_menuFolder;
    folder.chop(1);
    DeleteRecordFolder(folder, m_recordFolder);
    const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')) + 1);
    if (m_list)
        m_list->Clear();
    if (m_menuOnFirst) {
        m_second.Scan(folder + QLatin1Char('/'));
        m_first.Scan(parent);
    } else {
        m_second.Scan(parent);
    }
    UpdatePageButtons();
    Repaint(m_first);
    Repaint(m_second);
    m_menuFolder.clear();
}

void CRecordBrowser::OnPageButton(PageButton which)
{
    CFolderList& list = which <= kFirstDown ? m_first : m_second;
    if (which == kFirstUp || which == kSecondUp)
        list.PageUp();
    else
        list.PageDown();
    UpdatePageButtons();
    Repaint(list);
}

void CRecordBrowser::Draw(QPainter& painter) const
{
    m_first.Draw(painter);
    m_second.Draw(painter);
}

} // namespace ostrel
