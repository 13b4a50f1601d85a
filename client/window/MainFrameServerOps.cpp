// What the server's connection makes the main frame do: the lost connection
// with the program's restart, the start of a requested video, the banner
// text and the order to stop every speaker.
#include "MainFrame.h"

#include "BuiltinTexts.h"
#include "CmdManager.h"
#include "DlgBanner.h"
#include "DlgLeft.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PackText.h"
#include "RecordingSwitch.h"
#include "SkinMessages.h"
#include "UserListCtrl.h"
#include "UserManager.h"

namespace {

constexpr unsigned kNoTimeout = 0xFFFFFFFF;
constexpr int kAnswerOk = 1;

} // namespace

void CMainFrame::OnConnectionLost()
{
    if (m_connectionLost)
        return;
    m_connectionLost = true;
    // Nothing more can reach the server.
    m_timers->Kill(kKeepAliveTimer);
    StopMedia();
    if (m_context.log)
        m_context.log->Print(1, "connection to the server lost\n");
    if (ShowQuestionMessageById(kIdsRestartQuestion, kNoTimeout) != kAnswerOk)
        return;
    StartAgain();
    PostClose();
}

void CMainFrame::StartAgain()
{
    m_context.restart.StartAgain(m_context.login, kRestartDelayMs, m_context.log);
}

void CMainFrame::OnStartRecvVideo(const StartRecvVideo& reply)
{
    // The record was only made from a packet of the right length; a source
    // that left in the meantime is not shown.
    const uint32_t source = reply.sourceUserID;
    std::string name;
    if (!m_context.users.GetUserName(source, name))
        return;
    if (m_context.log)
        m_context.log->Print(
            1, "received start recv video info, bResult = %d,dwUserID = %d,nServerport = %d,bBroadcast = %d\n",
            reply.result, static_cast<int>(source), reply.sendPort, reply.broadcast);
    uint8_t state = 0;
    m_context.users.GetVideoState(source, state);
    if (reply.result != 0) {
        // Result 4: the source is on another server, which says nothing about this request.
        if (reply.result != 4 && state == 1) {
            const char* format = FindBuiltinText(ProgramOwnStrings(), kIdsVideoOpenFailed);
            ShowInfoMessage(FormatPackText(format ? format : "", {name}), kMessageMs);
            if (m_right)
                m_right->RemoveUserVideo(source);
            state = 0;
        }
    } else if (reply.broadcast) {
        if (state == 1 || state == 2) {
            m_context.commands.SendStopVideo(source);
            if (m_right)
                m_right->RemoveUserVideo(source);
        }
        state = 0;
        if (m_right && m_right->AddUserVideo(name, source)) {
            m_right->StartRecvVideo(source, reply.sendPort);
            state = 2;
        }
    } else if (state == 1) {
        if (m_right)
            m_right->StartRecvVideo(source, reply.sendPort);
        state = 2;
    }
    m_context.users.SetVideoState(source, state);
    if (m_left)
        m_left->UpdateUser(source);
}

void CMainFrame::ShowBannerText(const std::string& text, uint32_t passes, uint32_t colour)
{
    if (!m_banner)
        return;
    if (text.empty()) {
        m_banner->Hide();
        return;
    }
    m_banner->SetTextColor(colour);
    m_banner->Show(text, int(passes));
}

void CMainFrame::StopAllSpeakers()
{
    const bool recording = g_bRecording.load() != 0;
    UserEntry entry;
    for (int i = 0; m_context.users.GetUserAt(i, entry); ++i) {
        if (entry.bSpeekStatus == 0)
            continue;
        const uint32_t userId = entry.userId;
        m_context.users.SetSpeakStatus(userId, 0);
        m_context.av.DelSource(userId);
        if (recording)
            m_context.recorder.DelAudio(static_cast<int>(userId));
        if (m_left)
            m_left->UserList()->RedrawUser(userId);
        if (userId == m_context.login.userId) {
            m_context.commands.SendStopSpeak();
            // The left panel stops the own audio with its speaking state.
            SetSpeakState(0);
            UpdateControlMenu(0);
        }
    }
}
