#include "MainStatusBar.h"

#include "LoginParams.h"
#include "PackText.h"
#include "SkinLanguage.h"
#include "UserManager.h"

namespace {
// The formats stand a little apart from the pane's left edge.
const QString kLead = QStringLiteral("      ");

QString Fill(const QString& format, PackArg value)
{
    // Pack texts are never printf formats: the checked formatter fills them.
    return QString::fromStdString(FormatPackText(format.toStdString(), {value}));
}
} // namespace

CMainStatusBar::CMainStatusBar(const CUserManager& users, const LoginParams& login, QWidget* parent)
    : CDBStatusBar(parent), m_users(users), m_login(login)
{}

void CMainStatusBar::LoadFormats()
{
    m_userFormat = kLead + PackString(kPaneUser);
    m_countFormat = kLead + PackString(kPaneCount);
    m_rateFormat = kLead + PackString(kIdsRateFormat);
}

bool CMainStatusBar::SetIndicators(const std::vector<unsigned>& ids)
{
    if (!CDBStatusBar::SetIndicators(ids))
        return false;
    LoadFormats();
    SetUserCount(m_users.GetCountExceptType5());
    SetOwnName(m_login.userName);
    if (m_rateSource)
        m_rate = m_rateSource();
    SetRate(m_rate);
    return true;
}

void CMainStatusBar::SetUserCount(int count)
{
    m_userCount = count;
    SetPaneText(CommandToIndex(kPaneCount), Fill(m_countFormat, count));
}

void CMainStatusBar::SetOwnName(const std::string& name)
{
    m_ownName = name;
    SetPaneText(CommandToIndex(kPaneUser), Fill(m_userFormat, name));
}

void CMainStatusBar::SetRate(uint32_t rate)
{
    m_rate = rate;
    SetPaneText(CommandToIndex(kPaneRate), Fill(m_rateFormat, rate));
}

void CMainStatusBar::Refresh()
{
    LoadFormats();
    SetOwnName(m_ownName);
    SetUserCount(m_userCount);
    SetRate(m_rateSource ? m_rateSource() : m_rate);
}

bool CMainStatusBar::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent || event->type() == kVideoRateEvent) {
        Refresh();
        return true;
    }
    return CDBStatusBar::event(event);
}
