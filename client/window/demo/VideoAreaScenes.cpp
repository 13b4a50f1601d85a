// The video area under a real display, in the language pack of the locale:
//   video-4 | video-6 | video-9 | video-12 | video-16 | video-list   a few videos in each layout form
//   video-full     one video in full screen
//   video-menu     the context menu over a video
//   video-record   a recording running, with the records it wrote
// Pictures come from a stand-in media manager that presents colour bars,
// named like the video library's overlays, through the Qt window host, as
// the renders of the real manager do.
//   main-frame-tray   the conference window with its notification-area menu open at the
//                     screen's corner (the conference tried end to end shows the rest of it)
//   record-disk-full  the conference window after the recorder's writer ended a recording
//                     on a full disk: the notice and the event log's line
#include "VideoAreaScenes.h"

#include "ClientSettings.h"
#include "CmdManager.h"
#include "DBFrame.h"
#include "DlgChat.h"
#include "DlgLeft.h"
#include "LeftTabCtrl.h"
#include "DlgRight.h"
#include "MainFrame.h"
#include "MenuBar.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "ModulePath.h"
#include "QtVideoWindowHost.h"
#include "RecordWindow.h"
#include "RecordingControl.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "UserManager.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Presents colour bars at every position a window is given once it is active.
class DemoAv final : public IAvManager
{
public:
    explicit DemoAv(QtVideoWindowHost& host) : m_host(host) {}

    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
    int ConnectAudio(int, uint32_t, const char*, uint16_t) override { return 1; }
    int StartAudioCapture(int) override { return 1; }
    int StartPlay(int) override { return 1; }

    int StartPreview(void* user, WindowId window, uint32_t) override
    {
        m_window = window;
        users.push_back(reinterpret_cast<uintptr_t>(user));
        m_names[nullptr] = "own";
        return 1;
    }
    void SetPreviewPos(const Rect& r) override { Present(nullptr, r); }
    void DrawText(const char* text, int on) override { Name(nullptr, on ? text : ""); }
    Receiver RmgrStartPreview(void* user, WindowId window, uint32_t) override
    {
        m_window = window;
        users.push_back(reinterpret_cast<uintptr_t>(user));
        return reinterpret_cast<Receiver>(users.size());
    }
    int RmgrBindLocalPort(Receiver, int, int, int, uint16_t& port) override
    {
        port = 10002;
        return 1;
    }
    void RmgrSetPreviewPos(Receiver r, const Rect& rect) override { Present(r, rect); }
    void RmgrDrawText(Receiver r, const char* text, int on) override { Name(r, on ? text : ""); }

    std::vector<uintptr_t> users;

private:
    // The overlay is part of the picture: the render draws it into the next frame.
    void Name(Receiver r, const char* text)
    {
        m_names[r] = text;
        if (m_rects.count(r))
            Present(r, m_rects[r]);
    }
    void Present(Receiver r, const Rect& rect)
    {
        m_rects[r] = rect;
        if (rect.right - rect.left < 8 || rect.bottom - rect.top < 8)
            return;
        // 352 x 288 bars in the order of a test pattern, each source shifted.
        QImage picture(352, 288, QImage::Format_RGB32);
        const QRgb bars[] = {0xFFC0C0C0, 0xFFC0C000, 0xFF00C0C0, 0xFF00C000,
                             0xFFC000C0, 0xFFC00000, 0xFF0000C0, 0xFF101010};
        const int shift = static_cast<int>(reinterpret_cast<uintptr_t>(r));
        QPainter p(&picture);
        for (int i = 0; i < 8; ++i)
            p.fillRect(i * 44, 0, 44, 288, bars[(i + shift) % 8]);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(22);
        p.setFont(font);
        p.drawText(QRect(8, 8, 336, 30), Qt::AlignLeft, QString::fromStdString(m_names[r]));
        p.drawText(QRect(8, 250, 336, 30), Qt::AlignRight, QStringLiteral("2026-12-14 23:05:00"));
        p.end();
        PictureFormat format;
        format.header.biWidth = 352;
        format.header.biHeight = -288;
        format.header.biBitCount = 32;
        m_host.Present(m_window, picture.constBits(), format, {0, 0, 352, 288},
                       {rect.left, rect.top, rect.right, rect.bottom});
    }

    QtVideoWindowHost& m_host;
    WindowId m_window = 0;
    std::map<Receiver, std::string> m_names;
    std::map<Receiver, Rect> m_rects;
};

// Notes the records a recording would get.
class DemoRecorder final : public IRecorder
{
public:
    int AddAudio(int id) override { return Note("AddAudio", id); }
    int DelAudio(int id) override { return Note("DelAudio", id); }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 1; }
    int StartRecord(const char*, const char* folder) override
    {
        records << QStringLiteral("StartRecord %1").arg(QString::fromUtf8(folder));
        return 1;
    }
    int AddVideo(int id) override { return Note("AddVideo", id); }
    int FullVideo(int id, int on) override { return Note("FullVideo", id, on); }
    int SplitVideoWnd(int n) override { return Note("SplitVideoWnd", n); }
    int ShowVideoWnd(int on) override { return Note("ShowVideoWnd", on); }
    int ShowBoardWnd(int on) override { return Note("ShowBoardWnd", on); }
    int ShowChatWnd(int on) override { return Note("ShowChatWnd", on); }

    QStringList records;

private:
    int Note(const char* what, int a, int b = -1)
    {
        records << (b < 0 ? QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(a)
                          : QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(a).arg(b));
        return 1;
    }
};

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

} // namespace

bool IsVideoAreaScene(const QString& scene)
{
    return scene.startsWith(QLatin1String("video-")) && scene != QLatin1String("video-pages");
}

int RunVideoAreaScene(const QString& scene, const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(ProgramFolder());
    language.SelectByCodePage(GetSystemCodePage());
    SetSkinLanguage(&language);

    QtVideoWindowHost host;
    DemoAv av(host);
    DemoRecorder recorder;
    LoginParams login;
    login.userId = 1;
    CopyTextField(login.confName, "Weekly review");
    CopyTextField(login.userName, "Ada");
    CCmdManager commands(login);
    CUserManager users;
    const char* names[] = {"Ada", "Bruno", "Chen Wei", "Dana", "Emil", "Farah", "Goran"};
    for (uint32_t i = 0; i < 7; ++i)
        users.AddUser(i + 1, names[i], i == 0 ? 1 : 2);
    users.SetSpeakStatus(2, 2);
    ClientSettings settings;
    const QString form = scene.mid(6);
    int split = 4;
    int videos = 3;
    if (form == QLatin1String("6"))
        split = 6, videos = 5;
    else if (form == QLatin1String("9"))
        split = 9, videos = 6;
    else if (form == QLatin1String("12"))
        split = 12, videos = 7;
    else if (form == QLatin1String("16"))
        split = 16, videos = 7;
    else if (form == QLatin1String("list"))
        split = 0, videos = 3;

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    frame.SetClientWidget(content);
    frame.setGeometry(0, 0, 800, 520);
    CDlgRight::Context context{users,
                               commands,
                               av,
                               recorder,
                               login,
                               settings,
                               host,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               [](const QString&, int) {},
                               {}};
    auto* area = new CDlgRight(context, content);
    const bool record = form == QLatin1String("record");
    QLabel* records = nullptr;
    if (split == 0) {
        area->setGeometry(540, 4, 250, 470);
    } else if (record) {
        area->setGeometry(4, 4, 520, 470);
        records = new QLabel(content);
        records->setGeometry(530, 4, 260, 470);
        records->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        records->setWordWrap(true);
    } else {
        area->setGeometry(4, 4, 786, 470);
    }
    frame.show();
    area->show();
    area->SetSplitCount(split);
    for (int i = 0; i < videos; ++i)
        area->AddUserVideo(names[i], static_cast<uint32_t>(i + 1));
    // The first frames: every renderer reports itself, except the last
    // video's, which still waits.
    for (size_t i = 0; i + 1 < av.users.size(); ++i)
        area->OnVideoNotify(av.users[i], 0);

    CRecordingControl control({recorder, av, users, login, std::string("/tmp/quillon-demo/"), area,
                               [area] { return area->GetSplitCount(); }, nullptr, nullptr, nullptr, nullptr});
    if (form == QLatin1String("full"))
        area->SetFullVideo(2, true);
    if (record) {
        control.StartRecord();
        records->setText(QStringLiteral("Records written:\n") + recorder.records.join(QLatin1Char('\n')));
    }
    // Rate notices of 256 kbit/s at 25 frames per second, the pointer over the second video.
    const VideoRectangle second = area->VideoRect(2);
    QCursor::setPos(
        area->mapToGlobal(QPoint((second.left + second.right) / 2, (second.top + second.bottom) / 2)));
    for (int n = 0; n < 3; ++n)
        for (size_t i = 0; i + 1 < av.users.size(); ++i)
            area->OnVideoNotify(av.users[i], (intptr_t{256} << 16) + 25);

    QTimer::singleShot(300, [area, form, second] {
        const QPoint at =
            area->mapToGlobal(QPoint((second.left + second.right) / 2, (second.top + second.bottom) / 2));
        if (form == QLatin1String("menu"))
            area->ShowVideoMenu(at);
        else if (form != QLatin1String("full") && form != QLatin1String("record"))
            QToolTip::showText(at, area->ToolTipText(), area);
    });
    QTimer::singleShot(900, [out] { Shoot(out); });
    const int result = QApplication::exec();
    control.StopRecord();
    SetSkinLanguage(nullptr);
    return result;
}

bool IsMainFrameScene(const QString& scene)
{
    return scene == QLatin1String("main-frame-tray") || scene == QLatin1String("record-disk-full");
}

int RunMainFrameScene(const QString& scene, const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(ProgramFolder());
    language.SelectByCodePage(GetSystemCodePage());
    SetSkinLanguage(&language);

    QtVideoWindowHost host;
    DemoAv av(host);
    DemoRecorder recorder;
    LoginParams login;
    login.userId = 1;
    login.confId = 1;
    login.audioPort = 5002;
    login.audioPort2 = 5003;
    CopyTextField(login.confName, "Weekly review");
    CopyTextField(login.userName, "Ada");
    CopyTextField(login.serverAddress, "127.0.0.1");
    CCmdManager commands(login);
    CUserManager users;
    const char* names[] = {"Ada", "Bruno", "Chen Wei", "Dana"};
    for (uint32_t i = 0; i < 4; ++i) {
        users.AddUser(i + 1, names[i], i == 0 ? 1 : 2);
        users.SetHasAudio(i + 1, 1);
        users.SetHasVideo(i + 1, 1);
    }
    users.SetSpeakStatus(2, 2);
    ClientSettings settings;

    CMainFrame::Context context{users, commands, av, recorder, login, settings, language, host, nullptr,
                                MixerContext{}, nullptr};
    context.programFolder = "/tmp/quillon-demo/";
    CMainFrame frame(context);
    if (!frame.Create())
        return 1;
    frame.setGeometry(0, 0, 1000, 660);
    frame.show();
    for (uint32_t id = 2; id <= 3; ++id)
        frame.VideoArea()->AddUserVideo(names[id - 1], id);
    for (uintptr_t user : av.users)
        frame.VideoArea()->OnVideoNotify(user, 0);
    std::unique_ptr<QMenu> trayMenu;
    if (scene == QLatin1String("record-disk-full")) {
        // F2 starts a recording; then the recorder's writer finds the disk
        // full and posts its end to the left panel, as from its own thread.
        frame.OnRecordToggle();
        QCoreApplication::postEvent(frame.LeftPanel(),
                                    new CRecordCommandEvent(CDlgLeft::kRecordCommand,
                                                            CRecordCommandEvent::kWriterEndedDiskFull));
        frame.LeftPanel()->Accordion()->SetCurSel(1);
    } else {
        ChatMsg line;
        line.textColor = 0x00C00000;
        line.text = "Agenda is in the shared folder";
        line.senderUserID = 2;
        frame.OnChatReceived(0, line);
        trayMenu = frame.CreateTrayMenu();
        QTimer::singleShot(300, [&trayMenu] {
            const QRect screen = QApplication::primaryScreen()->geometry();
            const QSize size = trayMenu->sizeHint();
            trayMenu->popup(screen.bottomRight() - QPoint(size.width() + 4, size.height() + 4));
        });
    }
    QTimer::singleShot(900, [out] { Shoot(out); });
    const int result = QApplication::exec();
    // The view notice opened the program's notice window; it goes before the application.
    DestroyNoticeWindow();
    SetSkinLanguage(nullptr);
    return result;
}
