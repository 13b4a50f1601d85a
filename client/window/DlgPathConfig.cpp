#include "DlgPathConfig.h"

#include "BmpButton.h"
#include "ByteIo.h"
#include "ClientSettings.h"
#include "SettingsPageControls.h"
#include "SkinLanguage.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace settingspage;

namespace {

// A folder row: a group box with its label, the read-only folder text and its browse button.
QLineEdit* FolderRow(QWidget* page, int top, unsigned groupId, const char* group, unsigned labelId,
                     const char* label, unsigned editId, unsigned buttonId, std::function<void()> browse)
{
    auto* box = new QGroupBox(QString::fromUtf8(group), page);
    SetControlId(box, groupId);
    box->setGeometry(8, top, 414, 92);
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    SetControlId(caption, labelId);
    caption->setGeometry(20, top + 22, 390, 22);
    auto* edit = new QLineEdit(page);
    SetControlId(edit, editId);
    edit->setReadOnly(true);
    edit->setGeometry(20, top + 50, 300, 24);
    auto* button = new CCommonButton(page);
    SetControlId(button, buttonId);
    button->setText(QStringLiteral("Browse..."));
    button->setGeometry(330, top + 50, 80, 24);
    QObject::connect(button, &QPushButton::clicked, page, std::move(browse));
    return edit;
}

// The settings hold a folder of at most the longest path; a character is kept whole or left out.
std::string Stored(const QString& folder)
{
    return std::string(CutUtf8(folder.toStdString(), kMaxPathBytes));
}

} // namespace

CDlgPathConfig::CDlgPathConfig(ClientSettings& settings, QWidget* parent)
    : CSettingsPage(QStringLiteral("CDlgPathConfig"), parent), m_settings(settings),
      m_browse([](QWidget* owner, const QString& current) {
          return QFileDialog::getExistingDirectory(owner, QString(), current, QFileDialog::ShowDirsOnly);
      })
{
    PaintBackground(this);
    resize(430, 276);
    m_recvEdit = FolderRow(this, 8, 2018, "Received files", 2017, "Save received files in:", kIdRecvFile,
                           kIdBrowseRecvFile, [this] { BrowseRecvFile(); });
    m_photoEdit = FolderRow(this, 112, 2020, "Snapshots", 2019, "Save snapshots in:", kIdPhotoFile,
                            kIdBrowsePhotoFile, [this] { BrowsePhotoFile(); });
}

void CDlgPathConfig::OnInitDialog()
{
    LoadSettings();
}

void CDlgPathConfig::LoadSettings()
{
    m_recvFile = QString::fromStdString(m_settings.Path_RecvFile);
    m_photoFile = QString::fromStdString(m_settings.Path_PhotoFile);
    m_recvEdit->setText(m_recvFile);
    m_photoEdit->setText(m_photoFile);
}

void CDlgPathConfig::OnOK()
{
    m_recvFile = m_recvEdit->text();
    m_photoFile = m_photoEdit->text();
    m_settings.Path_RecvFile = Stored(m_recvFile);
    m_settings.Path_PhotoFile = Stored(m_photoFile);
}

void CDlgPathConfig::BrowseRecvFile()
{
    Browse(m_recvFile, m_recvEdit);
}

void CDlgPathConfig::BrowsePhotoFile()
{
    Browse(m_photoFile, m_photoEdit);
}

void CDlgPathConfig::Browse(QString& folder, QLineEdit* edit)
{
    const QString chosen = m_browse ? m_browse(this, edit->text()) : QString();
    if (chosen.isEmpty())
        return;
    folder = chosen;
    edit->setText(chosen);
}
