#include "MainFrameLayout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase
{
    const char* what;
    QRect free;
    int viewMode;
    bool fullScreen;
    bool showLeft, showVideo, showChat;
    QRect left, video, chat;
};

// Hand-derived: left panel 200 wide from x 0; the chat view's video strip is
// ((H * 200) / 166) / 4 wide at the right, else 156 is subtracted for the chat.
TEST(MainFrameLayoutTest, ViewsPlaceThePanels)
{
    const LayoutCase cases[] = {
        {"normal view", QRect(0, 30, 1000, 600), 0, false, true, true, false, QRect(0, 30, 200, 600),
         QRect(200, 30, 800, 600), QRect(200, 30, 644, 600)},
        {"normal view in full screen hides the left panel", QRect(0, 0, 1920, 1080), 0, true, false, true, false,
         QRect(0, 0, 200, 1080), QRect(0, 0, 1920, 1080), QRect(0, 0, 1764, 1080)},
        // (600 * 200) / 166 = 722, / 4 = 180.
        {"chat view", QRect(0, 30, 1000, 600), 1, false, true, true, true, QRect(0, 30, 200, 600),
         QRect(820, 30, 180, 600), QRect(200, 30, 620, 600)},
        // (481 * 200) / 166 = 579 (579.5 toward zero), / 4 = 144 (144.75 toward zero).
        {"chat view rounds toward zero", QRect(0, 25, 840, 481), 1, false, true, true, true, QRect(0, 25, 200, 481),
         QRect(696, 25, 144, 481), QRect(200, 25, 496, 481)},
        {"chat view keeps the left panel in full screen", QRect(0, 0, 1000, 600), 1, true, true, true, true,
         QRect(0, 0, 200, 600), QRect(820, 0, 180, 600), QRect(200, 0, 620, 600)},
        {"free area off the left edge", QRect(10, 30, 990, 600), 0, false, true, true, false,
         QRect(0, 30, 200, 600), QRect(210, 30, 790, 600), QRect(210, 30, 634, 600)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MainFramePanels p = LayoutMainFramePanels(c.free, c.viewMode, c.fullScreen);
        EXPECT_EQ(p.showLeft, c.showLeft);
        EXPECT_EQ(p.showVideo, c.showVideo);
        EXPECT_EQ(p.showChat, c.showChat);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.video, c.video);
        EXPECT_EQ(p.chat, c.chat);
    }
}

} // namespace
