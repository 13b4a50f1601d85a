#include "SkinBitmap.h"
#include "SkinFiles.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The skin the build draws into the program folder must agree with the cuts
// the windows make of it.
class ShippedSkin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral(QUILLON_DIST_FOLDER "/Skins/Pavistra")))
            GTEST_SKIP() << "the skins target has not drawn " QUILLON_DIST_FOLDER "/Skins";
        SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
    }
    void TearDown() override { SetSkinProgramFolder(QString()); }
};

TEST_F(ShippedSkin, BarsAreLongerThanTheirSplits)
{
    const struct
    {
        const char* path;
        int first, second;
        bool horizontal;
    } bars[] = {
        {"Common_sys\\caption.bmp", 60, 70, true},
        {"Common_sys\\SysBorderLeft.bmp", 10, 20, false},
        {"Common_sys\\SysBorderRight.bmp", 10, 20, false},
        {"Common_sys\\SysBorderBottom.bmp", 10, 20, true},
        {"DBFrame\\DBFrameCaption.bmp", 60, 70, true},
        {"DBFrame\\DBFrameTitleBk.bmp", 50, 100, true},
        {"DBFrame\\DBFrameSysBorderLeft.bmp", 32, 60, false},
        {"DBFrame\\DBFrameSysBorderRight.bmp", 32, 60, false},
        {"DBFrame\\DBFrameSysBorderBottom.bmp", 20, 60, true},
        {"DBFrame\\DBStatusBarBkgnd.bmp", 5, 25, true},
        {"MainFrame\\capture_left_SC.bmp", 5, 10, true},
        {"MainFrame\\capture_left_TC.bmp", 5, 10, true},
        {"MainFrame\\capture_left_ENG.bmp", 5, 10, true},
        {"MainFrame\\RightDBSpliterBarBk0.bmp", 10, 20, false},
        {"DlgLeft\\userlist_bk.bmp", 10, 20, true},
        {"DlgLeft\\DBSliderCtrlChannelLeft.bmp", 10, 20, true},
        {"DlgLeft\\DBSliderCtrlChannelRight.bmp", 10, 20, true},
        {"DlgRight\\DlgRight_Video_BK.bmp", 5, 10, true},
        {"DlgRight\\DlgRight_Tool_BK.bmp", 5, 10, false},
        {"DlgRight\\DlgChatBottomBar.bmp", 5, 20, true},
    };
    for (const auto& b : bars) {
        CSkinBitmap bar;
        bar.LoadFromFile(QString("Skins\\Pavistra\\") + b.path, b.first, b.second, b.horizontal);
        EXPECT_FALSE(bar.IsEmpty()) << b.path;
    }
}

TEST_F(ShippedSkin, StripsHoldFourStatesOfTheHitSize)
{
    const struct
    {
        const char* path;
        int minWidth, minHeight;
    } strips[] = {
        {"Common_sys\\SysCloseBtn.bmp", 25, 25},
        {"Common_sys\\SysMaxBtn.bmp", 25, 25},
        {"Common_sys\\SysRestoreBtn.bmp", 25, 25},
        {"Common_sys\\SysMinBtn.bmp", 25, 25},
        {"DBFrame\\DBFrameSysCloseBtn.bmp", 33, 21},
        {"DBFrame\\DBFrameSysMaxBtn.bmp", 33, 21},
        {"DBFrame\\DBFrameSysRestoreBtn.bmp", 33, 21},
        {"DBFrame\\DBFrameSysMinBtn.bmp", 33, 21},
        // Button faces are cut 8/12, so each state must be wider than 12.
        {"Common_sys\\CommonButton.bmp", 13, 1},
        {"DlgLeft\\DlgLeftBottomBtn_Speek_SC.bmp", 13, 1},
        {"DlgLeft\\DlgLeftBottomBtn_StopControl_ENG.bmp", 13, 1},
        {"VideoControl\\VideoControler_Close.bmp", 13, 1},
        // The slider's thumb fits the 14-pixel slider of the left panel.
        {"DlgLeft\\DBSliderCtrlThumb.bmp", 5, 14},
    };
    for (const auto& s : strips) {
        const QImage strip = LoadSkinImage(QString("Skins\\Pavistra\\") + s.path);
        ASSERT_FALSE(strip.isNull()) << s.path;
        EXPECT_EQ(strip.width() % 4, 0) << s.path;
        EXPECT_GE(strip.width() / 4, s.minWidth) << s.path;
        EXPECT_GE(strip.height(), s.minHeight) << s.path;
    }
    for (const char* whole : {"Pavistra\\DlgRight\\SmallVideoBkgnd.bmp",
                              "Pavistra\\DlgRight\\SmallVideoBkgndEng.bmp", "VideoBg.bmp"}) {
        CSkinBitmap picture;
        EXPECT_TRUE(picture.LoadImageFile(QString("Skins\\") + whole)) << whole;
    }
}

} // namespace
