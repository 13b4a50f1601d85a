#include "RecordListCtrl.h"

#include "Brisel.h"
#include "PlayerMessageBox.h"
#include "SkinLanguage.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPointer>

namespace ostrel {

void BuildListMenu(QMenu& menu)
{
    menu.clear();
    // The program's own texts; the pack replaces them.
    const struct
    {
        int id;
        const char* text;
    } items[] = {
        {kCmdDeleteFiles, "Delete"},
        {kCmdConvert, "Convert"},
        {kCmdDeleteFolder, "Delete folder"},
    };
    for (const auto& item : items)
        menu.addAction(QString::fromLatin1(item.text))->setData(item.id);
    menu.actions().at(2)->setEnabled(false);
    if (ILanguageLookup* language = GetSkinLanguage())
        TranslateMenu(*language, QStringLiteral("ListMenu"), &menu);
}

CRecordListCtrl::CRecordListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsMovable(false);
    m_menuPainter.Attach(&m_menu);
}

void CRecordListCtrl::Clear()
{
    clear();
    m_folder.clear();
}

void CRecordListCtrl::ShowFolder(const QString& folder)
{
    m_folder = folder;
    clear();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    // Without QDir::Hidden, names with a leading dot stay out. By name, case
    // aside: the order in which the folder lists its files elsewhere.
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        const QString shown = file.fileName().toLower();
        if (!shown.contains(QLatin1String("vcr")))
            continue;
        const QString path = folder + file.fileName();
        const uint32_t totalMs = BSP_GetFileTotalTime(QFile::encodeName(path).constData());
        auto* row = new QTreeWidgetItem(this);
        row->setText(0, shown);
        row->setData(0, kNameRole, file.fileName());
        row->setText(1, QString::number(file.size() / 1024));
        row->setText(2, QString::number(totalMs / 1000));
    }
}

int CRecordListCtrl::GetSelectedPaths(QStringList& paths) const
{
    paths.clear();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = topLevelItem(i);
        if (row->isSelected())
            paths << m_folder + row->data(0, kNameRole).toString();
    }
    return int(paths.size());
}

QMenu* CRecordListCtrl::PrepareMenu()
{
    const int selected = int(selectedItems().size());
    if (selected == 0)
        return nullptr;
    BuildListMenu(m_menu);
    for (QAction* action : m_menu.actions())
        if (action->data().toInt() == kCmdConvert)
            action->setEnabled(selected == 1);
    return &m_menu;
}

void CRecordListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = PrepareMenu();
    if (!menu)
        return;
    // The menu runs its own event loop: the list may be gone when it returns.
    QPointer<CRecordListCtrl> alive(this);
    QAction* chosen = menu->exec(event->globalPos());
    if (alive && chosen)
        OnMenuCommand(chosen->data().toInt());
}

void CRecordListCtrl::OnMenuCommand(int command)
{
    QStringList paths;
    if (GetSelectedPaths(paths) == 0)
        return;
    if (command == kCmdDeleteFiles) {
        if (ShowMessageBox(PackString(3000), 1) != CDBDialog::kIdOk)
            return;
        // QFile::remove takes a symbolic link away, never what it points to.
        for (const QString& path : paths)
            QFile::remove(path);
        ShowFolder(m_folder);
    } else if (command == kCmdConvert && m_converter) {
        m_converter->ConvertFile(paths.first());
    }
}

} // namespace ostrel
