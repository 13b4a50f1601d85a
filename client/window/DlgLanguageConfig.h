#pragma once
#include "SettingsPage.h"

class CLanguageManager;
class QListWidget;

// The language page of the settings dialog: the language packs by name.
// Its OK selects the chosen pack and has every window translate itself.
class CDlgLanguageConfig : public CSettingsPage
{
public:
    static constexpr unsigned kIdList = 2084;
    static constexpr unsigned kIdCaption = 2085;

    CDlgLanguageConfig(CLanguageManager& language, QWidget* parent = nullptr);

    // The packs' names again, the current one selected, the page's own texts translated.
    void FillList();
    // The manager's current pack; with none, the first entry and the
    // manager's Chinese pack.
    void SelectCurrent();
    // Every time, changed or not: every window of the program translates itself again.
    void OnOK() override;

    QListWidget* List() const { return m_list; }

protected:
    void OnInitDialog() override;
    bool event(QEvent* event) override;

private:
    CLanguageManager& m_language;
    QListWidget* m_list;
};
