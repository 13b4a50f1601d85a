#include "SettingsDialog.h"

#include "BmpButton.h"
#include "SettingsNavList.h"
#include "SettingsPageControls.h"
#include "SettingsPageHost.h"
#include "SkinLanguage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
constexpr int kNavWidth = 110;
// The largest page (the audio page).
constexpr QSize kPageSize(430, 330);
} // namespace

CSettingsDialog::CSettingsDialog(const QString& section, QWidget* mainWindow)
    : CDBPopupDialog(section, kStyleSysMenu, nullptr), m_mainWindow(mainWindow)
{
    m_nav = new CSettingsNavList(this);
    SetControlId(m_nav, kIdNavList);
    m_host = new CSettingsPageHost(this);
    SetControlId(m_host, kIdPageHost);
    const QSize hostSize = CSettingsPageHost::SizeForBody(kPageSize);
    m_host->setFixedSize(hostSize);
    m_nav->setFixedSize(kNavWidth, hostSize.height());
    m_nav->SetOnClick([this](QPoint point) { OnNavClick(point); });

    m_ok = new CCommonButton(this);
    m_ok->setText(QStringLiteral("OK"));
    SetControlId(m_ok, kIdOk);
    m_cancel = new CCommonButton(this);
    m_cancel->setText(QStringLiteral("Cancel"));
    SetControlId(m_cancel, kIdCancel);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    auto* lists = new QHBoxLayout;
    lists->setSpacing(8);
    lists->addWidget(m_nav);
    lists->addWidget(m_host);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CSettingsDialog::AddPage(QWidget* page, uint32_t titleId)
{
    page->setParent(m_host, Qt::Widget);
    page->hide();
    m_pages.push_back({page, titleId});
}

void CSettingsDialog::OnInitDialog()
{
    CDBPopupDialog::OnInitDialog();
    if (m_mainWindow)
        move(m_mainWindow->pos() + QPoint(kOffsetFromMainWindow, kOffsetFromMainWindow));
    for (const Page& page : m_pages) {
        const QString title = settingspage::Text(page.titleId);
        m_nav->AddItem(title);
        m_host->AddPage(title, page.page);
        // The pages are ready before the dialog is first shown.
        if (auto* dialog = dynamic_cast<CDBDialog*>(page.page))
            dialog->InitDialog();
    }
    m_nav->SetCurSel(0);
    m_host->SelectPage(0);
}

void CSettingsDialog::TranslateTitles()
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        const QString title = settingspage::Text(m_pages[i].titleId);
        m_nav->SetItemText(int(i), title);
        m_host->SetPageTitle(m_pages[i].page, title);
    }
}

void CSettingsDialog::OnNavClick(QPoint point)
{
    const int index = m_nav->HitTest(point);
    if (index == -1)
        return;
    m_nav->SetCurSel(index);
    m_host->SelectPage(index);
}
