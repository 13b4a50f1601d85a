#pragma once
#include <QWidget>
#include <functional>

namespace ostrel {

class IPlayerEngine;

// The window the player engine draws a recording into: black where no pane
// covers it; its size goes to the engine; the engine's end and read-error
// events arrive here.
class CPlayVideoWnd : public QWidget
{
public:
    CPlayVideoWnd(IPlayerEngine& engine, QWidget* parent);

    // Called with the engine's end event (the main dialog's OnPlayEnd).
    void SetEndHandler(std::function<void()> onEnd) { m_onEnd = std::move(onEnd); }
    // Called with the engine's read-error event before its message shows
    // (the main dialog's OnPlayError).
    void SetErrorHandler(std::function<void()> onError) { m_onError = std::move(onError); }
    // Called instead of closing when the window manager asks the full-screen
    // window to close (the main dialog does what Escape does).
    void SetCloseHandler(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // A line below the panes (a conversion's progress); empty: none, the
    // panes take the whole window.
    void SetProgressText(const QString& text);
    const QString& ProgressText() const { return m_progress; }
    // The part of the window the engine's panes are placed in.
    QRect PaneRect() const;

    static constexpr int kProgressHeight = 24;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    IPlayerEngine& m_engine;
    std::function<void()> m_onEnd;
    std::function<void()> m_onError;
    std::function<void()> m_onClose;
    QString m_progress;
};

} // namespace ostrel
