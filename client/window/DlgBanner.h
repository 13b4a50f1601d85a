#pragma once
#include "Event.h"
#include "WorkThread.h"

#include <QFont>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The strip along the bottom of the screen's work area in which a conference
// text scrolls from right to left a given number of times. A worker thread
// moves and draws the text every 10 ms into a picture of its own and hands
// each finished picture over under a lock; the user-interface thread only
// paints finished pictures.
class CDlgBanner : public QWidget
{
public:
    static constexpr int kHeight = 60;
    static constexpr int kSideInset = 150;
    static constexpr int kStepPixels = 2;
    static constexpr int kExitMargin = 10;
    static constexpr uint32_t kStepMs = 10;
    static constexpr uint32_t kDefaultColour = 0x0007A2F3; // RGB(243, 162, 7) as 0x00BBGGRR
    // What the strip shows behind the text when the skin has no banner picture.
    static constexpr QRgb kPlainBackground = 0xFF1F3A5F;

    explicit CDlgBanner(QWidget* parent = nullptr);
    ~CDlgBanner() override;

    // Places the hidden strip over the bottom of the work area of the
    // parent's screen (the primary screen without a parent).
    bool Create();
    bool CreateIn(const QRect& workArea);
    // The colour of the texts shown from now on, as 0x00BBGGRR.
    void SetTextColor(uint32_t colorRef) { m_colour.store(colorRef); }
    // Scrolls the UTF-8 text `passes` times from the right edge; an empty text does nothing.
    void Show(const std::string& text, int passes);
    // Hides the strip and stops the scrolling.
    void Hide();

    // One scrolling step: what the worker runs every step interval.
    void Step();
    // Tests drive the steps themselves: kInfinite leaves the worker waiting
    // for the stop request only. Takes effect at the next Show.
    void SetStepInterval(uint32_t ms) { m_stepMs.store(ms); }

    // The movement rule: the text moves left by kStepPixels; once it has left
    // the strip (kExitMargin pixels beyond its width) it re-enters at the
    // right edge and one pass is used up.
    static void MoveText(int& position, int& passes, int textWidth, int clientWidth);

    int PassesLeft() const { return m_passes.load(); }
    int TextPosition() const { return m_position.load(); }
    bool IsScrolling() const { return m_worker.HasThread(); }
    QSize ClientSize() const { return m_clientSize; }
    // A copy of the last finished picture (null before the first step).
    QImage FinishedPicture() const;
    QFont TextFont() const { return m_font; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int ScrollLoop();
    void StopWorker();

    // Set by the user-interface thread only while no worker runs.
    QString m_text;
    int m_textWidth = 0;
    int m_textHeight = 0;
    QSize m_clientSize;
    QImage m_skinPicture; // as loaded
    QImage m_background;  // stretched to the client size once
    QFont m_font;

    // Moved by the worker, read by the user-interface thread.
    std::atomic<int> m_passes{0};
    std::atomic<int> m_position{0};
    std::atomic<uint32_t> m_colour{kDefaultColour};
    std::atomic<uint32_t> m_stepMs{kStepMs};
    std::atomic<bool> m_repaintPending{false};

    QImage m_drawing; // the worker's own
    mutable std::mutex m_pictureLock;
    QImage m_finished; // guarded by m_pictureLock

    Event m_stop{true};
    CWorkThread m_worker;
};
