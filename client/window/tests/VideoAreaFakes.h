#pragma once
// What the video area's tests share: a media manager and a recorder that note
// every call, and a program folder with a small skin of solid-colour pictures
// and a language pack of its own.
#include "IAvManager.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "SkinLanguage.h"
#include "SkinTestFolder.h"

#include <QApplication>
#include <QFile>
#include <cstdint>
#include <string>
#include <vector>

using CallLog = std::vector<std::string>;

inline std::string RectText(const IAvManager::Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Receivers are numbered from 1; the `user` values given at the start are
// kept so that a test can post the renderer's notice the manager would.
class RecordingAv : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}

    void SetAudioRecord(int on, AudioPacketCallback callback, void* context) override
    {
        Note("SetAudioRecord " + std::to_string(on) + (callback ? " cb" : " -") + (context ? " ctx" : " -"));
    }
    int StartPreview(void* user, WindowId window, uint32_t message) override
    {
        ownUser = reinterpret_cast<uintptr_t>(user);
        Note("StartPreview " + std::to_string(window != 0) + " " + std::to_string(message));
        return startPreviewResult;
    }
    void StopPreview() override { Note("StopPreview"); }
    void SetRender(int on) override { Note("SetRender " + std::to_string(on)); }
    void SetPreviewPos(const Rect& r) override { Note("SetPreviewPos " + RectText(r)); }
    void DrawText(const char* text, int on) override
    {
        Note("DrawText " + std::string(text) + " " + std::to_string(on));
    }
    void DrawTextAt(const char* text, int x, int y, int on) override
    {
        Note("DrawTextAt " + std::string(text) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(on));
    }
    void OnEraseBk() override {}
    void SetRecord(int on, void* context, VideoFrameCallback callback) override
    {
        Note("SetRecord " + std::to_string(on) + " " + std::to_string(reinterpret_cast<uintptr_t>(context)));
        ownCallback = callback;
    }
    int SavePicture(const char* path) override { return Save("SavePicture", path); }
    int AddPreviewWindow(void*, WindowId, uint32_t) override
    {
        Note("AddPreviewWindow");
        return 1;
    }
    void StopPreviewWindow() override { Note("StopPreviewWindow"); }
    void SetRenderWindow(int on) override { Note("SetRenderWindow " + std::to_string(on)); }
    void SetPreviewPosWindow(const Rect& r) override { Note("SetPreviewPosWindow " + RectText(r)); }

    Receiver RmgrStartPreview(void* user, WindowId, uint32_t) override
    {
        if (!receiverResult)
            return nullptr;
        users.push_back(reinterpret_cast<uintptr_t>(user));
        const auto handle = reinterpret_cast<Receiver>(users.size());
        Note("RmgrStartPreview " + std::to_string(users.size()));
        return handle;
    }
    void RmgrStopPreview(Receiver& receiver) override
    {
        Note("RmgrStopPreview " + N(receiver));
        receiver = nullptr;
    }
    int RmgrBindLocalPort(Receiver r, int confId, int userId, int remoteUserId, uint16_t& port) override
    {
        Note("RmgrBindLocalPort " + N(r) + " " + std::to_string(confId) + " " + std::to_string(userId) + " " +
             std::to_string(remoteUserId));
        port = 10002;
        return bindResult;
    }
    int RmgrSendTo(Receiver r, const char* address, uint16_t port) override
    {
        Note("RmgrSendTo " + N(r) + " " + address + " " + std::to_string(port));
        return 1;
    }
    void RmgrSetRender(Receiver r, int on) override
    {
        Note("RmgrSetRender " + N(r) + " " + std::to_string(on));
    }
    void RmgrSetPreviewPos(Receiver r, const Rect& rect) override
    {
        Note("RmgrSetPreviewPos " + N(r) + " " + RectText(rect));
    }
    void RmgrDrawText(Receiver r, const char* text, int on) override
    {
        Note("RmgrDrawText " + N(r) + " " + text + " " + std::to_string(on));
    }
    void RmgrDrawTextAt(Receiver r, const char* text, int x, int y, int on) override
    {
        Note("RmgrDrawTextAt " + N(r) + " " + text + " " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(on));
    }
    void RmgrOnEraseBk(Receiver) override {}
    void RmgrSetRecord(Receiver r, int on, void* context, VideoFrameCallback callback) override
    {
        Note("RmgrSetRecord " + N(r) + " " + std::to_string(on) + " " +
             std::to_string(reinterpret_cast<uintptr_t>(context)));
        remoteCallback = callback;
    }
    int RmgrSavePicture(Receiver r, const char* path) override
    {
        return Save("RmgrSavePicture " + N(r), path);
    }

    static std::string N(Receiver r) { return std::to_string(reinterpret_cast<uintptr_t>(r)); }
    void Note(const std::string& call) { calls.push_back(call); }
    int Save(const std::string& call, const char* path)
    {
        Note(call + " " + path);
        QFile file(QString::fromUtf8(path));
        return file.open(QIODevice::WriteOnly) ? 1 : 0;
    }

    CallLog calls;
    std::vector<uintptr_t> users; // the user value of receiver i + 1
    uintptr_t ownUser = 0;
    VideoFrameCallback ownCallback = nullptr;
    VideoFrameCallback remoteCallback = nullptr;
    int startPreviewResult = 1;
    bool receiverResult = true;
    int bindResult = 1;
};

class RecordingRecorder : public IRecorder
{
public:
    int AddAudio(int id) override { return Note("BSR_AddAudio " + std::to_string(id)); }
    int DelAudio(int id) override { return Note("BSR_DelAudio " + std::to_string(id)); }
    int WriteAudioData(const uint8_t*, int length, int id, uint32_t seq) override
    {
        return Note("BSR_WriteAudioData " + std::to_string(length) + " " + std::to_string(id) + " " +
                    std::to_string(seq));
    }
    int StartRecord(const char* name, const char* folder) override
    {
        startFolder = folder;
        Note("BSR_StartRecord " + std::string(name));
        return startResult;
    }
    void StopRecord() override { Note("BSR_StopRecord"); }
    int WriteVideoData(const uint8_t*, int length, int id) override
    {
        return Note("BSR_WriteVideoData " + std::to_string(length) + " " + std::to_string(id));
    }
    int AddVideo(int id) override { return Note("BSR_AddVideo " + std::to_string(id)); }
    int DelVideo(int id) override { return Note("BSR_DelVideo " + std::to_string(id)); }
    int FullVideo(int id, int on) override
    {
        return Note("BSR_FullVideo " + std::to_string(id) + " " + std::to_string(on));
    }
    int MainVideo(int id) override { return Note("BSR_MainVideo " + std::to_string(id)); }
    int LastVideo(int id) override { return Note("BSR_LastVideo " + std::to_string(id)); }
    int SplitVideoWnd(int n) override { return Note("BSR_SplitVideoWnd " + std::to_string(n)); }
    int ShowVideoWnd(int on) override { return Note("BSR_ShowVideoWnd " + std::to_string(on)); }
    int ShowBoardWnd(int on) override { return Note("BSR_ShowBoardWnd " + std::to_string(on)); }
    int ShowChatWnd(int on) override { return Note("BSR_ShowChatWnd " + std::to_string(on)); }

    int Note(const std::string& call)
    {
        calls.push_back(call);
        return 1;
    }
    CallLog calls;
    std::string startFolder;
    int startResult = 1;
};

// Colours of the area's pictures, so that a pixel names the picture drawn there.
namespace areacolour {
inline constexpr QRgb kCellBackground = 0xFF30A030;
inline constexpr QRgb kTitleStrip = 0xFFA03030;
inline constexpr QRgb kSplitter = 0xFF606060;
inline constexpr QRgb kListSlot = 0xFFD0D0F0;
inline constexpr int kTitleHeight = 20;
} // namespace areacolour

class VideoAreaFolder : public SkinTestFolder
{
public:
    VideoAreaFolder()
    {
        using namespace areacolour;
        Solid("Skins/Pavistra/DlgRight/DlgRight_Video_BK.bmp", 40, 40, kCellBackground);
        Solid("Skins/Pavistra/DlgRight/DlgRight_Tool_BK.bmp", 40, kTitleHeight, kTitleStrip);
        Solid("Skins/Pavistra/MainFrame/RightDBSpliterBarBk0.bmp", 6, 40, kSplitter);
        Solid("Skins/Pavistra/DlgRight/SmallVideoBkgndEng.bmp", 40, 40, kListSlot);
        WriteText("language/Test.ini", QString::fromUtf8(kPack));
        m_language.ScanLanguageFiles(Path().toStdString() + "/");
        m_language.SetCurSel(0);
        SetSkinLanguage(&m_language);
        SetTranslateSwitch(true);
    }
    ~VideoAreaFolder() { SetSkinLanguage(nullptr); }

    static constexpr const char* kPack = "[Info]\nCodePage=1252\nLanguage=Test\n\n"
                                         "[String]\n61519=Waiting\n61520=No recording in %s\n\n"
                                         "[SysInfoLog]\n61998=Conference\n62018=Not recording in %s\n\n"
                                         "[VideoControlMenu]\n33067=Name\n33023=Picture\n";

private:
    void Solid(const QString& relative, int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(colour);
        Save(relative, image);
    }
    CLanguageManager m_language;
};
