#include "RecordingControl.h"

#include "ClientUtils.h"
#include "DlgRight.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PackText.h"
#include "RecordingSwitch.h"
#include "SkinLanguage.h"
#include "SnapshotName.h"
#include "UserManager.h"

bool CRecordingControl::IsRecording() const
{
    return g_bRecording.load() != 0;
}

std::string CRecordingControl::RecordFolder() const
{
    const std::time_t now = m_ctx.now ? m_ctx.now() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return m_ctx.programFolder + "Record/" + date + "/" + FileNameComponent(m_ctx.login.confName) + "/";
}

void CRecordingControl::StartRecord()
{
    if (IsRecording())
        return;
    const std::string folder = RecordFolder();
    CreateDirectoryTree(folder, kRecordFolderMode);
    if (m_ctx.log)
        m_ctx.log->Print(1, "start record,filepath = %s\n", folder.c_str());
    if (!m_ctx.recorder.StartRecord(m_ctx.login.confName, folder.c_str())) {
        m_ctx.recorder.StopRecord();
        // The notice shown before the attempt said the recording starts: say it did not.
        if (m_ctx.infoMessage)
            m_ctx.infoMessage(FormatPackText(PackString(kIdsRecordStartFailed).toStdString(), {folder}));
        if (m_ctx.logSysInfo)
            m_ctx.logSysInfo(kIdsLogTitleConference, kIdsLogRecordStartFailed, folder);
        return;
    }
    m_folder = folder;
    g_bRecording = 1;
    m_ctx.av.SetAudioRecord(1, AudioRecordCallback, &m_ctx.recorder);
    if (m_ctx.videoArea)
        m_ctx.videoArea->SetRecording(true);
    SyncRecorderLayout(true);
    for (int i = 0, n = m_ctx.users.GetCount(); i < n; ++i) {
        UserEntry user;
        if (m_ctx.users.GetUserAt(i, user) && user.bSpeekStatus == 2)
            m_ctx.recorder.AddAudio(static_cast<int>(user.userId));
    }
}

void CRecordingControl::StopRecord()
{
    if (IsRecording()) {
        if (m_ctx.log)
            m_ctx.log->Print(1, "stop record");
        // The recorder stops first, so a write arriving before the callbacks
        // are unregistered is refused by it.
        m_ctx.recorder.StopRecord();
        g_bRecording = 0;
        m_ctx.av.SetAudioRecord(0, nullptr, nullptr);
        if (m_ctx.videoArea)
            m_ctx.videoArea->SetRecording(false);
    }
    g_bRecording = 0;
}

void CRecordingControl::StopAfterWriterEnd(bool diskFull)
{
    if (!IsRecording())
        return;
    StopRecord();
    if (m_ctx.notice)
        m_ctx.notice(PackString(diskFull ? kIdsRecordDiskFull : kIdsRecordWriteFailed).toStdString());
    if (m_ctx.logSysInfo)
        m_ctx.logSysInfo(kIdsLogTitleConference, diskFull ? kIdsLogRecordDiskFull : kIdsLogRecordWriteFailed,
                         m_folder);
}

void CRecordingControl::LogSizeLimitStop()
{
    if (m_ctx.logSysInfo)
        m_ctx.logSysInfo(kIdsLogTitleConference, kIdsLogRecordSizeLimit, m_folder);
}

void CRecordingControl::SyncRecorderLayout(bool force)
{
    const int n = m_ctx.splitCount ? m_ctx.splitCount() : 0;
    if (n != m_lastSplitCount || force) {
        m_ctx.recorder.SplitVideoWnd(n);
        m_lastSplitCount = n;
    }
    m_ctx.recorder.ShowVideoWnd(1);
    m_ctx.recorder.ShowBoardWnd(0);
    m_ctx.recorder.ShowChatWnd(0);
}
