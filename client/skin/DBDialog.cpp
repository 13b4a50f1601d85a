#include "DBDialog.h"

#include "SkinLanguage.h"

#include <QKeyEvent>

CDBDialog::CDBDialog(const QString& section, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_section(section)
{}

void CDBDialog::TranslateTexts(bool apply)
{
    ILanguageLookup* language = GetSkinLanguage();
    if (!language)
        return;
    if (apply)
        TranslateDialog(*language, m_section, this);
    else if (auto* packs = dynamic_cast<CLanguageManager*>(language))
        SaveDialogTexts(*packs, m_section, this);
}

int CDBDialog::DoModal()
{
    // Other codes given to done() pass through unchanged.
    const int result = exec();
    return result == QDialog::Accepted ? kIdOk : result == QDialog::Rejected ? kIdCancel : result;
}

bool CDBDialog::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent) {
        TranslateTexts(true);
        return true;
    }
    return QDialog::event(event);
}

void CDBDialog::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitDialog();
    if (ILanguageLookup* language = GetSkinLanguage()) {
        // Only the full client's INI packs record texts; the player's XML pack is read-only.
        auto* packs = dynamic_cast<CLanguageManager*>(language);
        if (GetTranslateSwitch())
            TranslateTexts(true);
        else if (packs && packs->GetCurSel() >= 0 && packs->GetCurSel() == packs->FindChinesePack())
            TranslateTexts(false);
    }
}

void CDBDialog::showEvent(QShowEvent* event)
{
    InitDialog();
    QDialog::showEvent(event);
}

void CDBDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    case Qt::Key_Escape:
        OnCancel();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
