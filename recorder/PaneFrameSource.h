#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Dorvan.h"

// The pictures of a conversion: on the owner's thread, 15 times a second, the
// playback panes are drawn at their places into the owner's top-left
// 800 x 600 area, and only they: nothing else of the owner or the screen
// reaches the file. The converter's thread copies the latest picture.
class CPaneFrameSource : public QObject, public IWmvFrameSource
{
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kFramesPerSecond = 15;

    CPaneFrameSource();

    // The panes, back to front; a pane closed meanwhile is left out.
    void SetPanes(const std::vector<QWidget*>& panes);
    // Composes at once and then 15 times a second until Stop.
    void Start();
    void Stop();
    // Owner's thread: draws the visible panes into a new picture.
    void Compose();
    QImage Latest() const;

    // Any other format than the player's (the whole area, 800 x 600, 24 bits)
    // is cut, scaled and converted on the caller's thread.
    bool GrabFrame(const VIDEOFORMAT& format, uint8_t* picture, uint32_t size) override;

private:
    std::vector<QPointer<QWidget>> m_panes;
    QTimer m_timer;
    mutable std::mutex m_lock;
    QImage m_latest;
    QImage m_ready; // the whole area as the player's conversion takes it
};
