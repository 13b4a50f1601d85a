#pragma once
#include "DBPopupDialog.h"

#include <QPointer>
#include <cstdint>
#include <vector>

class CCommonButton;
class CSettingsNavList;
class CSettingsPageHost;

// What the local and the remote settings dialogs share: the page titles on
// the left, the page host on the right, OK and Cancel below, the place
// beside the main window, and pages that switch by a click on their title.
// Made once and then only shown and hidden.
class CSettingsDialog : public CDBPopupDialog
{
public:
    static constexpr unsigned kIdNavList = 1031;
    static constexpr unsigned kIdPageHost = 1032;
    // Where the dialog opens from the main window's top-left corner.
    static constexpr int kOffsetFromMainWindow = 100;

    CSettingsNavList* NavList() const { return m_nav; }
    CSettingsPageHost* PageHost() const { return m_host; }
    CCommonButton* OkButton() const { return m_ok; }
    CCommonButton* CancelButton() const { return m_cancel; }
    // A click on the title list at `point` (list coordinates): below the
    // last title nothing changes.
    void OnNavClick(QPoint point);

    // Closing by the caption button or Esc is Cancel.
    void reject() override { OnCancel(); }

protected:
    // `mainWindow` (may be null) is where the dialog opens beside.
    CSettingsDialog(const QString& section, QWidget* mainWindow);

    // A page, made as a child of the page host, and its title text id, in
    // list order; taken into both lists at the first initialisation.
    void AddPage(QWidget* page, uint32_t titleId);
    // Both lists' titles in the present language.
    void TranslateTitles();
    void OnInitDialog() override;

private:
    struct Page
    {
        QWidget* page;
        uint32_t titleId;
    };

    QPointer<QWidget> m_mainWindow;
    CSettingsNavList* m_nav;
    CSettingsPageHost* m_host;
    CCommonButton* m_ok;
    CCommonButton* m_cancel;
    std::vector<Page> m_pages;
};
