#include "ClientApp.h"

#include "ClientUtils.h"
#include "CmdReceiver.h"
#include "DlgLogin.h"
#include "INetSocket.h"
#include "Kelvane.h"
#include "MainFrame.h"
#include "MixerBackend.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "VideoExports.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <unistd.h>

CClientApp::CClientApp(std::string programFolder, std::string configFolder)
    : m_programFolder(std::move(programFolder)), m_configFolder(std::move(configFolder)),
      m_settings(m_programFolder, m_configFolder, &m_log)
{
    m_language.SetNotSavedReport(
        [this](const std::string& path, int error) { SettingsNotSaved(path, error); });
}

CClientApp::~CClientApp()
{
    if (!m_exited)
        ExitInstance();
    // The windows go before the host that served them to the video library.
    m_mainFrame.reset();
    VIDEO_SetWindowHost(nullptr);
    SetSkinLanguage(nullptr);
}

bool CClientApp::InitInstance(int argc, char** argv, const HandedPassword& handed)
{
    m_log.Open((m_programFolder + kLogName).c_str(), false);
    m_log.SetFlags(Logger::kFile);
    AUDIO_MGR_Init(1, 16000);

    m_settings.SetDefaultSettings(m_login);
    m_settings.LoadSettings(m_login, m_language, GetSystemCodePage());
    SetSkinLanguage(&m_language);
    // Every window of the program, the login dialog first, shows the picture
    // of its notification-area icon.
    QGuiApplication::setWindowIcon(
        QIcon(QPixmap::fromImage(LoadSkinImage(QString::fromUtf8(CMainFrame::kTrayIconPicture)))));
    // Before any window could ask the video library for a render.
    VIDEO_SetWindowHost(&m_videoHost);

    // An existing folder is fine and a failure only shows later, where a file is written.
    CreateDirectoryTree(m_programFolder + "Record", kRecordFolderMode);
    CreateDirectoryTree(TempFolder());
    CreateDirectoryTree(m_settings.Settings().Path_PhotoFile);
    CreateDirectoryTree(m_settings.Settings().Path_RecvFile);

    // The receiver may hear from the server as soon as it is attached, so the
    // window it reports to exists (hidden) before the login.
    CMainFrame::Context frame{m_users,    m_commands,
                              m_av,       m_recorder,
                              m_login,    m_settings.Settings(),
                              m_language, m_videoHost,
                              &m_log,     AlsaMixerContext(&m_log)};
    // The recordings go below the folder whose "Record" was made above.
    frame.programFolder = m_programFolder;
    m_mainFrame = std::make_unique<CMainFrame>(frame);

    if (ParseCommandLine(argc, argv, m_login, &m_log, handed)) {
        m_log.Print(1, "start up application form command line!\n");
        if (!LoginAndConnect())
            return false;
    } else {
        const int loggedIn = m_runLoginDialog(*this);
        m_log.Print(1, "start up application from window!\n");
        if (!loggedIn) {
            m_cancelled = true;
            return false;
        }
    }

    if (!m_mainFrame->Create())
        return false;
    m_mainFrame->show();
    return true;
}

std::string CClientApp::LoginKeyPath() const
{
    return CDlgLogin::kKeyPath;
}

int CClientApp::RunLoginDialog(CClientApp& app)
{
    CDlgLogin dialog(app);
    dialog.DoModal();
    return dialog.LoggedIn();
}

int CClientApp::LoginAndConnect()
{
    std::string text;
    const int fd = m_loginClient.Login(m_login, text);
    if (fd < 0) {
        ShowInfoMessage(QString::fromStdString(text), kMessageMs);
        return 0;
    }
    INetSocket* socket = NetCreateObject();
    if (!socket) {
        ::close(fd);
        return 0;
    }
    m_commands.SetSocket(socket);

    auto* receiver = new CCmdReceiver(
        ReceiverContext{m_login, m_users, m_commands, m_language, *m_mainFrame, m_av, m_recorder, &m_log});
    socket->AddListener(receiver);
    if (!socket->Attach(fd)) {
        ::close(fd);
        socket->RemoveListener(receiver);
        receiver->Release();
        socket->Release();
        return 0;
    }
    if (m_receiver)
        m_receiver->Release();
    m_receiver = receiver;
    socket->Release();
    return 1;
}

int CClientApp::ExitInstance()
{
    m_exited = true;
    if (m_mainFrame)
        m_mainFrame->hide();
    m_settings.SaveSettings(m_language);
    // Nothing arrives for the receiver once the channel is down.
    m_commands.Close();
    m_commands.SetSocket(nullptr);
    if (m_receiver) {
        m_receiver->Release();
        m_receiver = nullptr;
    }
    AUDIO_MGR_Release();
    DeleteFolderContents(TempFolder().c_str());
    DestroyNoticeWindow();
    m_log.Print(1, "client ended\n");
    return 0;
}
