#pragma once
#include "DBPopupDialog.h"
#include "RecordBrowser.h"
#include "RecordListCtrl.h"
#include "SkinBitmap.h"

#include <QStringList>
#include <QTimer>
#include <memory>

class QLabel;

namespace ostrel {

class CCommonButton;
class CDBSliderCtrl;
class CImageButton;
class CPlayVideoWnd;
class CScreenSaverInhibit;
class CWindowProperty;
class IPlayerEngine;

// A conversion's progress as the full-screen video shows it: elapsed and
// total time, "mm:ss / mm:ss" (hours in front when there are any).
QString ProgressLine(uint32_t elapsedMs, uint32_t totalMs);

// The player's main window: the recording browser on the left, the
// recording list on the right, the button band with the seek slider below,
// and the video window the engine draws into while a recording plays or
// converts.
class CPlayDlg : public CDBPopupDialog, public IRecordingConverter
{
public:
    static constexpr int kTimerMs = 500;
    // Posted to the dialog to end a running conversion (Escape in full screen).
    static constexpr QEvent::Type kStopConvertEvent = QEvent::Type(QEvent::User + 101);
    // Strips of the play/pause button.
    static constexpr int kPlayStrip = 223;
    static constexpr int kPauseStrip = 222;
    // The name the full client finds a running player by.
    static constexpr const char* kWindowProperty = "Ostrel";

    // programFolder ends in "/"; the recordings lie below its "Record/".
    CPlayDlg(IPlayerEngine& engine, const QString& programFolder, QWidget* parent = nullptr);
    ~CPlayDlg() override;

    QStringList& PlayListPaths() { return m_playList; }
    int PlayFile(const QString& path);
    void PlayList();
    void StopPlayback();
    void EnterFullScreen();
    void ExitFullScreen();
    int ConvertFile(const QString& path) override;
    void StopConvert();
    void OnPlayEnd();
    void OnPlayError();

    // The buttons' commands.
    void OnPlayPause();
    void OnStop();
    void OnPrevious();
    void OnNext();
    void OnOpen();
    void OnListDoubleClick();
    void OnDropFiles(const QStringList& paths);
    void OnTimer();
    // Escape, or the window manager's close request, while the video fills
    // the screen.
    void OnEscapeInFullScreen();

    bool IsFullScreen() const { return m_fullScreen; }
    bool IsRunning() const { return m_running; }
    bool IsStarted() const { return m_started; }
    bool IsConverting() const { return m_converting; }
    int CurrentIndex() const { return m_current; }
    CRecordListCtrl* List() const { return m_list; }
    CRecordBrowser& Browser() { return m_browser; }
    CDBSliderCtrl* Slider() const { return m_slider; }
    CPlayVideoWnd* VideoWnd() const { return m_video; }
    CCommonButton* PlayButton() const { return m_play; }
    // The strip the play/pause button shows: kPlayStrip or kPauseStrip.
    int PlayButtonStrip() const { return m_playStrip; }
    const QString& RecordFolder() const { return m_recordFolder; }

protected:
    void OnInitDialog() override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnMousePress(const QMouseEvent& event);
    void LayoutControls();
    void ShowPlayState(bool pause);
    void ToggleRunning();
    void ShowBrowsing(bool on);
    void SetButtonTip(QWidget* button, unsigned stringId);

    IPlayerEngine& m_engine;
    QString m_programFolder;
    QString m_recordFolder;
    CRecordListCtrl* m_list;
    CCommonButton* m_play;
    CCommonButton* m_previous;
    CCommonButton* m_next;
    CCommonButton* m_stop;
    CCommonButton* m_open;
    CCommonButton* m_fullScreenButton;
    std::array<CImageButton*, 4> m_pageButtons{};
    CDBSliderCtrl* m_slider;
    QLabel* m_panelFrame;
    QLabel* m_panelTitle;
    QLabel* m_listFrame;
    CPlayVideoWnd* m_video;
    CRecordBrowser m_browser;
    CSkinBitmap m_band;
    QTimer m_timer;
    std::unique_ptr<CWindowProperty> m_property;
    std::unique_ptr<CScreenSaverInhibit> m_inhibit;
    QRect m_savedVideoRect;
    QStringList m_playList;
    int m_current = -1;
    int m_playStrip = kPlayStrip;
    bool m_fullScreen = false;
    bool m_running = false;
    bool m_started = false;
    bool m_converting = false;
};

} // namespace ostrel
