#pragma once
#include "SettingsPage.h"

#include <functional>

class CCommonButton;
class QLineEdit;
struct ClientSettings;

// The folders page of the settings dialog: where received files and
// snapshots go. The folders are neither made nor tested here.
class CDlgPathConfig : public CSettingsPage
{
public:
    static constexpr unsigned kIdRecvFile = 2030;
    static constexpr unsigned kIdBrowseRecvFile = 2031;
    static constexpr unsigned kIdPhotoFile = 2032;
    static constexpr unsigned kIdBrowsePhotoFile = 2033;
    // Asks the user for a folder, starting at `current`; empty when cancelled.
    using FolderBrowser = std::function<QString(QWidget* owner, const QString& current)>;

    CDlgPathConfig(ClientSettings& settings, QWidget* parent = nullptr);

    void LoadSettings();
    void OnOK() override;
    void BrowseRecvFile();
    void BrowsePhotoFile();
    // Replaces the system folder browser (tests).
    void SetFolderBrowser(FolderBrowser browser) { m_browse = std::move(browser); }

    QLineEdit* RecvFileEdit() const { return m_recvEdit; }
    QLineEdit* PhotoFileEdit() const { return m_photoEdit; }

protected:
    void OnInitDialog() override;

private:
    void Browse(QString& folder, QLineEdit* edit);

    ClientSettings& m_settings;
    FolderBrowser m_browse;
    QString m_recvFile;
    QString m_photoFile;
    QLineEdit* m_recvEdit;
    QLineEdit* m_photoEdit;
};
