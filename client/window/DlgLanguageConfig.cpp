#include "DlgLanguageConfig.h"

#include "LanguageManager.h"
#include "SettingsPageControls.h"
#include "SkinLanguage.h"

#include <QLabel>
#include <QListWidget>

using namespace settingspage;

CDlgLanguageConfig::CDlgLanguageConfig(CLanguageManager& language, QWidget* parent)
    : CSettingsPage(QStringLiteral("CDlgLanguageConfig"), parent), m_language(language)
{
    PaintBackground(this);
    resize(430, 276);
    auto* caption = new QLabel(QStringLiteral("Language:"), this);
    SetControlId(caption, kIdCaption);
    caption->setGeometry(30, 20, 370, 22);
    m_list = new QListWidget(this);
    SetControlId(m_list, kIdList);
    m_list->setGeometry(30, 46, 240, 150);
}

void CDlgLanguageConfig::OnInitDialog()
{
    SelectCurrent();
    FillList();
}

void CDlgLanguageConfig::FillList()
{
    m_list->clear();
    for (int i = 0; i < m_language.GetCount(); ++i)
        m_list->addItem(QString::fromUtf8(m_language.GetName(i)));
    m_list->setCurrentRow(m_language.GetCurSel());
    CDBDialog::TranslateTexts(true);
}

void CDlgLanguageConfig::SelectCurrent()
{
    if (m_language.GetCurSel() < 0) {
        m_list->setCurrentRow(0);
        m_language.SelectChinesePack();
        return;
    }
    m_list->setCurrentRow(m_language.GetCurSel());
}

void CDlgLanguageConfig::OnOK()
{
    m_language.SetCurSel(m_list->currentRow());
    SendMessageToThreadWindows(kLanguageChangedEvent);
}

bool CDlgLanguageConfig::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent) {
        FillList();
        return true;
    }
    return CSettingsPage::event(event);
}
