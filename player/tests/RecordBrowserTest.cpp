#include "RecordBrowser.h"
#include "AnswerQuestion.h"
#include "FolderList.h"
#include "ImageButton.h"
#include "PlayerLanguageManager.h"
#include "RecordListCtrl.h"
#include "SkinLanguage.h"
#include "TestApp.h"
#include "VcrFormat.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using ostrel::CFolderList;
using ostrel::CRecordBrowser;
using ostrel::CRecordListCtrl;

namespace {

class RecordFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
    }
    void TearDown() override { SetSkinLanguage(nullptr); }

    QString MakeDir(const QString& relative)
    {
        QDir().mkpath(root + relative);
        return root + relative + QLatin1Char('/');
    }
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A recording header holding its duration, padded to the size asked.
    void WriteRecording(const QString& path, uint32_t durationMs, int size)
    {
        std::vector<uint8_t> bytes(size_t(std::max<int>(size, int(VCRHEADER::kSize))), 0);
        VCRHEADER header = VCRHEADER::ForNewRecording("meeting", 1);
        header.duration = durationMs;
        header.Write(bytes);
        WriteFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    void UseShippedPack(uint32_t codePage)
    {
        QFile shipped(QStringLiteral(QUILLON_PLAYER_PACK));
        if (shipped.open(QIODevice::ReadOnly))
            language.LoadXmlText(shipped.readAll().toStdString());
        language.SetCodePage(codePage);
        SetSkinLanguage(&language);
    }
    static QStringList Rows(const QTreeWidget& list, int column)
    {
        QStringList rows;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            rows << list.topLevelItem(i)->text(column);
        return rows;
    }

    QTemporaryDir dir;
    QString root;
    ostrel::CLanguageManager language;
};

// The converter of the main window, as the list sees it.
struct Converter : ostrel::IRecordingConverter
{
    int ConvertFile(const QString& path) override
    {
        paths << path;
        return 1;
    }
    QStringList paths;
};

} // namespace

TEST_F(RecordFolder, FolderListPagesByWholeRowsAndNeverPastTheFirst)
{
    for (int i = 0; i < 10; ++i)
        MakeDir(QStringLiteral("day%1").arg(i));
    CFolderList list;
    list.SetRect(QRect(0, 10, 80, 95));
    list.Scan(root);
    ASSERT_EQ(list.Names().size(), 10);
    EXPECT_EQ(list.PageHeight(), 80) << "4 whole rows";
    EXPECT_FALSE(list.CanPageUp());
    EXPECT_TRUE(list.CanPageDown());
    list.PageUp();
    EXPECT_EQ(list.Top(), 10);
    const int downs[] = {-70, -150};
    for (int top : downs) {
        list.PageDown();
        EXPECT_EQ(list.Top(), top);
    }
    EXPECT_FALSE(list.CanPageDown()) << "the last two rows show";
    list.PageDown();
    EXPECT_EQ(list.Top(), -150);
    for (int top : {-70, 10, 10}) {
        list.PageUp();
        EXPECT_EQ(list.Top(), top);
    }
    EXPECT_FALSE(list.CanPageUp());
}

TEST_F(RecordFolder, HitTestSelectsVisibleRowsOnly)
{
    for (int i = 0; i < 10; ++i)
        MakeDir(QStringLiteral("day%1").arg(i));
    CFolderList list;
    list.SetRect(QRect(0, 0, 80, 95));
    list.Scan(root);
    EXPECT_EQ(list.HitTest(5, 25), root + QStringLiteral("day1/"));
    EXPECT_EQ(list.Selected(), 1);
    EXPECT_EQ(list.HitTest(5, 85), QString()) << "row 4 would end below the list";
    EXPECT_EQ(list.HitTest(100, 25), QString()) << "outside the list";
    EXPECT_EQ(list.Selected(), 1);
    list.PageDown();
    EXPECT_EQ(list.HitTest(5, 5), root + QStringLiteral("day4/"));
    EXPECT_EQ(list.Selected(), 4);
    list.Scan(root + QStringLiteral("missing/"));
    EXPECT_TRUE(list.Names().isEmpty());
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_EQ(list.HitTest(5, 5), QString());
}

TEST_F(RecordFolder, FolderListKeepsHiddenFoldersAndSortsByNameCaseAside)
{
    for (const char* name : {"b-meeting", "A-meeting", ".hidden", "C-meeting"})
        MakeDir(QString::fromLatin1(name));
    WriteFile(root + QStringLiteral("a-file"), "x");
    CFolderList list;
    list.SetRect(QRect(0, 0, 80, 200));
    list.Scan(root);
    EXPECT_EQ(list.Names(), (QStringList{".hidden", "A-meeting", "b-meeting", "C-meeting"}));
}

TEST_F(RecordFolder, FolderListDrawsRowsInsideItsRectangle)
{
    for (int i = 0; i < 10; ++i)
        MakeDir(QStringLiteral("day%1").arg(i));
    CFolderList list;
    list.SetRect(QRect(0, 0, 80, 95));
    list.SetColors(Qt::white, Qt::black, QColor(0, 0, 132));
    list.Scan(root);
    list.HitTest(5, 25);
    QImage shot(100, 120, QImage::Format_RGB32);
    shot.fill(Qt::green);
    QPainter p(&shot);
    list.Draw(p);
    p.end();
    EXPECT_EQ(shot.pixel(78, 10), qRgb(0, 0, 0)) << "row 0";
    EXPECT_EQ(shot.pixel(78, 30), qRgb(0, 0, 132)) << "selected row 1";
    EXPECT_EQ(shot.pixel(78, 70), qRgb(0, 0, 0)) << "row 3";
    EXPECT_EQ(shot.pixel(78, 90), qRgb(0, 255, 0)) << "row 4 does not fit";
    EXPECT_EQ(shot.pixel(90, 10), qRgb(0, 255, 0)) << "right of the list";
    bool text = false;
    for (int x = 0; x < 40 && !text; ++x)
        for (int y = 0; y < 20 && !text; ++y)
            text = shot.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_TRUE(text) << "the name of row 0";
}

TEST_F(RecordFolder, RecordingListShowsNameSizeAndLength)
{
    const QString meeting = MakeDir(QStringLiteral("2026-12-14/review"));
    WriteRecording(meeting + QStringLiteral("Review-093000.vcr"), 123456, 5 * 1024 + 100);
    WriteFile(meeting + QStringLiteral("Notes.VCR.txt"), QByteArray(3000, 'n'));
    WriteFile(meeting + QStringLiteral("broken.vcr"), QByteArray(2048, 'x'));
    WriteRecording(meeting + QStringLiteral(".hidden.vcr"), 5000, 200);
    WriteFile(meeting + QStringLiteral("readme.txt"), "no");
    MakeDir(QStringLiteral("2026-12-14/review/folder.vcr"));
    CRecordListCtrl list;
    list.ShowFolder(meeting);
    EXPECT_EQ(Rows(list, 0), (QStringList{"broken.vcr", "notes.vcr.txt", "review-093000.vcr"}));
    EXPECT_EQ(Rows(list, 1), (QStringList{"2", "2", "5"}));
    EXPECT_EQ(Rows(list, 2), (QStringList{"0", "0", "123"})) << "a broken file lists length 0";
    EXPECT_EQ(list.Folder(), meeting);

    // Rows open by the real name: "notes.vcr.txt" is another file here.
    list.topLevelItem(1)->setSelected(true);
    QStringList paths;
    ASSERT_EQ(list.GetSelectedPaths(paths), 1);
    EXPECT_EQ(paths.front(), meeting + QStringLiteral("Notes.VCR.txt"));
    EXPECT_TRUE(QFile::exists(paths.front()));
    list.ShowFolder(root + QStringLiteral("gone/"));
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST_F(RecordFolder, ListMenuGreysConvertForTwoRowsAndDeletesAllAfterOneQuestion)
{
    UseShippedPack(1252);
    const QString meeting = MakeDir(QStringLiteral("day/meeting"));
    for (const char* name : {"a.vcr", "B.vcr", "c.vcr"})
        WriteRecording(meeting + QString::fromLatin1(name), 1000, 300);
    CRecordListCtrl list;
    Converter converter;
    list.SetConverter(&converter);
    list.ShowFolder(meeting);
    EXPECT_EQ(list.PrepareMenu(), nullptr) << "no row selected, no menu";

    list.topLevelItem(0)->setSelected(true);
    list.topLevelItem(1)->setSelected(true);
    QMenu* menu = list.PrepareMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    const struct
    {
        int command;
        bool enabled;
        const char* text;
    } items[] = {{ostrel::kCmdDeleteFiles, true, "Physically remove selected item"},
                 {ostrel::kCmdConvert, false, "Convert avi"},
                 {ostrel::kCmdDeleteFolder, false, "Physically remove selected directory"}};
    for (int i = 0; i < 3; ++i) {
        QAction* action = menu->actions().at(i);
        EXPECT_EQ(action->data().toInt(), items[i].command);
        EXPECT_EQ(action->isEnabled(), items[i].enabled) << items[i].command;
        if (QFile::exists(QStringLiteral(QUILLON_PLAYER_PACK))) {
            EXPECT_EQ(action->text(), QString::fromLatin1(items[i].text));
        }
    }

    QString asked;
    OnNextQuestion([&](ostrel::CMessageBox& box) {
        asked = box.Text();
        box.CancelButton()->click();
    });
    list.OnMenuCommand(ostrel::kCmdDeleteFiles);
    EXPECT_EQ(list.topLevelItemCount(), 3) << "cancelled";
    EXPECT_EQ(QDir(meeting).entryList(QDir::Files).size(), 3);
    if (QFile::exists(QStringLiteral(QUILLON_PLAYER_PACK))) {
        EXPECT_EQ(asked, QStringLiteral("Delete selected files?"));
    }

    int questions = 0;
    OnNextQuestion([&](ostrel::CMessageBox& box) {
        ++questions;
        box.OkButton()->click();
    });
    list.OnMenuCommand(ostrel::kCmdDeleteFiles);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(QDir(meeting).entryList(QDir::Files), QStringList{"c.vcr"});
    EXPECT_EQ(Rows(list, 0), QStringList{"c.vcr"});

    list.topLevelItem(0)->setSelected(true);
    ASSERT_NE(list.PrepareMenu(), nullptr);
    EXPECT_TRUE(list.PrepareMenu()->actions().at(1)->isEnabled()) << "one row: convert offered";
    list.OnMenuCommand(ostrel::kCmdConvert);
    EXPECT_EQ(converter.paths, QStringList{meeting + QStringLiteral("c.vcr")});
}

TEST_F(RecordFolder, DeletingADayEmptiesBothListsAndRemovesTheDay)
{
    const QString meeting = MakeDir(QStringLiteral("day1/meeting"));
    WriteRecording(meeting + QStringLiteral("m.vcr"), 2000, 300);
    MakeDir(QStringLiteral("day2/other"));
    // Outside the record folder: a link in the day must not lead the delete there.
    QTemporaryDir outside;
    WriteFile(outside.path() + QStringLiteral("/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(outside.path(), meeting + QStringLiteral("linked-folder")));
    ASSERT_TRUE(
        QFile::link(outside.path() + QStringLiteral("/keep.txt"), meeting + QStringLiteral("linked.vcr")));

    QWidget host;
    auto* list = new CRecordListCtrl(&host);
    CRecordBrowser browser(&host, list);
    std::vector<QWidget*> buttons;
    for (int i = 0; i < 4; ++i) {
        buttons.push_back(new QWidget(&host));
        browser.SetPageButton(CRecordBrowser::PageButton(i), buttons.back());
    }
    browser.SetListRects(QRect(5, 21, 80, 200), QRect(86, 21, 140, 200));
    browser.SetRecordFolder(root);
    EXPECT_EQ(browser.First().Names(), (QStringList{"day1", "day2"}));
    browser.OnLButtonDown(QPoint(10, 25)); // day1
    EXPECT_EQ(browser.Second().Names(), QStringList{"meeting"});
    browser.OnLButtonDown(QPoint(90, 25)); // its meeting
    EXPECT_EQ(list->topLevelItemCount(), 2) << "m.vcr and the link";

    EXPECT_EQ(browser.PrepareFolderMenu(QPoint(200, 190)), nullptr) << "below the rows";
    QMenu* menu = browser.PrepareFolderMenu(QPoint(10, 25));
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isEnabled(), action->data().toInt() == ostrel::kCmdDeleteFolder);
    EXPECT_EQ(browser.MenuFolder(), root + QStringLiteral("day1/"));

    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    browser.OnDeleteFolder();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("day1")));
    EXPECT_EQ(browser.First().Names(), QStringList{"day2"});
    EXPECT_TRUE(browser.Second().Names().isEmpty());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(browser.MenuFolder().isEmpty());
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/keep.txt"))) << "the links' target stays";
}

TEST_F(RecordFolder, DeletingAMeetingRescansItsDay)
{
    MakeDir(QStringLiteral("day/first"));
    MakeDir(QStringLiteral("day/second"));
    QWidget host;
    auto* list = new CRecordListCtrl(&host);
    CRecordBrowser browser(&host, list);
    browser.SetListRects(QRect(5, 21, 80, 200), QRect(86, 21, 140, 200));
    browser.SetRecordFolder(root);
    browser.OnLButtonDown(QPoint(10, 25));
    ASSERT_NE(browser.PrepareFolderMenu(QPoint(90, 45)), nullptr); // "second"
    OnNextQuestion([](ostrel::CMessageBox& box) { box.CancelButton()->click(); });
    browser.OnDeleteFolder();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("day/second"))) << "cancelled";
    OnNextQuestion([](ostrel::CMessageBox& box) { box.OkButton()->click(); });
    browser.OnDeleteFolder();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("day/second")));
    EXPECT_EQ(browser.Second().Names(), QStringList{"first"});
    EXPECT_EQ(browser.First().Names(), QStringList{"day"});
}

TEST_F(RecordFolder, FolderDeletionStaysInsideTheRecordFolderAndNeverFollowsLinks)
{
    QTemporaryDir outside;
    WriteFile(outside.path() + QStringLiteral("/keep.txt"), "keep");
    QDir().mkpath(outside.path() + QStringLiteral("/sub"));
    WriteFile(outside.path() + QStringLiteral("/sub/keep2.txt"), "keep");
    // A day that is itself a link to a folder outside: only the link goes.
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("linked-day")));
    EXPECT_TRUE(ostrel::DeleteRecordFolder(root + QStringLiteral("linked-day"), root));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("linked-day")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/sub/keep2.txt")));

    // Folders outside the record folder, or the record folder itself, are refused.
    for (const QString& folder :
         {outside.path(), root + QStringLiteral("../") + QDir(outside.path()).dirName(), dir.path(),
          root + QStringLiteral("day/..")})
        EXPECT_FALSE(ostrel::DeleteRecordFolder(folder, root)) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QDir(dir.path()).exists());

    // Inside a day: a link to an outside folder and one to an outside file
    // are removed as links; hidden entries stay, and with them the folder.
    const QString day = MakeDir(QStringLiteral("day"));
    MakeDir(QStringLiteral("day/meeting"));
    WriteFile(day + QStringLiteral("meeting/a.vcr"), "a");
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/sub"), day + QStringLiteral("meeting/sub")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/keep.txt"), day + QStringLiteral("k.vcr")));
    ostrel::DeleteFolderContents(day);
    EXPECT_TRUE(QDir(day).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/sub/keep2.txt")));
    WriteFile(day + QStringLiteral(".hidden"), "h");
    EXPECT_FALSE(ostrel::DeleteRecordFolder(day, root)) << "a hidden file keeps its folder";
    EXPECT_TRUE(QFile::exists(day + QStringLiteral(".hidden")));
}

TEST_F(RecordFolder, LayoutScrollsBothListsToTheirFirstRowsAndKeepsTheSelection)
{
    for (int i = 0; i < 10; ++i)
        MakeDir(QStringLiteral("day%1").arg(i));
    for (int i = 0; i < 10; ++i)
        MakeDir(QStringLiteral("day5/meeting%1").arg(i));
    QWidget host;
    auto* list = new CRecordListCtrl(&host);
    CRecordBrowser browser(&host, list);
    std::vector<QWidget*> buttons;
    for (int i = 0; i < 4; ++i) {
        buttons.push_back(new QWidget(&host));
        browser.SetPageButton(CRecordBrowser::PageButton(i), buttons.back());
    }
    browser.SetListRects(QRect(5, 21, 80, 95), QRect(86, 21, 140, 95));
    browser.SetRecordFolder(root);
    const auto visible = [&] {
        std::vector<bool> v;
        for (QWidget* b : buttons)
            v.push_back(!b->isHidden());
        return v;
    };
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false, false}));
    browser.OnPageButton(CRecordBrowser::kFirstDown);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, false, false}));
    browser.OnLButtonDown(QPoint(10, 25 + 20)); // day5, second visible row of the page
    EXPECT_EQ(browser.First().Selected(), 5);
    EXPECT_EQ(browser.Second().Names().size(), 10);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, false, true}));
    browser.OnPageButton(CRecordBrowser::kSecondDown);
    browser.OnLButtonDown(QPoint(90, 25));
    EXPECT_EQ(browser.Second().Selected(), 4);

    browser.SetListRects(QRect(5, 21, 80, 300), QRect(86, 21, 140, 300));
    EXPECT_EQ(browser.First().Top(), 21);
    EXPECT_EQ(browser.Second().Top(), 21);
    EXPECT_EQ(browser.First().Selected(), 5);
    EXPECT_EQ(browser.Second().Selected(), 4);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, false})) << "everything fits now";
}
