#include "PlayerLanguageManager.h"

#include "PackText.h"

#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using ostrel::CLanguageManager;

namespace {

// A small pack with the cases the lookup must tell apart.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<language>
  <list><language codepage="936">简体中文</language></list>
  <detail>
    <CPlayDlg>
      <item id="Title ">
        <value id="1252">with a blank</value>
      </item>
      <item id="Title">
        <value id="936">会议录像播放器</value>
        <value id="950">会议录像播放器</value>
        <value id="1252">Caf&#xE9; Player</value>
        <value id="1200">会议 as stored</value>
      </item>
      <item id="1002">
        <value id="1252"/>
      </item>
      <other id="1003"><value id="1252">found after another element</value></other>
    </CPlayDlg>
    <string>
      <item id="3000"><value id="1252">lower-case section</value></item>
    </string>
    <String>
      <item id="3003"><value id="1252">%s cannot be read</value></item>
    </String>
    <Common>
      <item id="1"><value id="1252">OK</value></item>
    </Common>
    <Menu>
      <item id="32773"><value id="1252">Remove</value></item>
      <item id="32774"><value id="1252">Convert</value></item>
      <item id="40001"><value id="1252">Popup text</value></item>
      <item id="40002"><value id="1252">Inner</value></item>
    </Menu>
  </detail>
</language>
)";

class PackFolder
{
public:
    explicit PackFolder(const std::string& pack)
    {
        std::filesystem::create_directories(dir / "language");
        WriteAll(dir / "language/Player_language.xml", pack);
    }
    std::string Path() const { return dir / ""; }
    TempDir dir;
};

std::string Text(const CLanguageManager& m, const char* section, const char* key)
{
    std::string out = "<none>";
    m.GetKeyString(section, key, out);
    return out;
}

class FakeWindow : public ITranslatableWindow
{
public:
    bool Exists() const override { return true; }
    std::string GetTitle() const override { return title; }
    void SetTitle(const std::string& text) override { title = text; }
    std::vector<uint32_t> ChildIds() const override
    {
        std::vector<uint32_t> ids;
        for (const auto& [id, text] : children)
            ids.push_back(id);
        return ids;
    }
    std::string GetChildText(uint32_t id) const override { return children.at(id); }
    void SetChildText(uint32_t id, const std::string& text) override { children[id] = text; }
    void RepaintFrame() override { ++repaints; }

    std::string title = "template title";
    std::map<uint32_t, std::string> children;
    int repaints = 0;
};

} // namespace

TEST(PlayerLanguage, LookupFollowsIdsSectionsAndCodePages)
{
    PackFolder folder(kFixture);
    CLanguageManager m;
    m.LoadXmlPack(folder.Path());
    m.SetCodePage(1252);
    EXPECT_EQ(m.GetCodePage(), 1252u);
    const struct
    {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"CPlayDlg", "Title", "Caf\xC3\xA9 Player"}, // non-ASCII 1252 value: its UTF-8 bytes
        {"CPlayDlg", "Title ", "with a blank"},      // ids match exactly
        {"CPlayDlg", "title", "<none>"},             // and letter case counts
        {"CPlayDlg", "1003", "found after another element"},
        {"String", "3000", "<none>"}, // a section differing only in case
        {"string", "3000", "lower-case section"},
        {"Missing", "1", "<none>"},
        {"", "1", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(m, c.section, c.key), c.expected) << c.section << "/" << c.key;

    // An empty value is a text, empty, not a failure.
    std::string out = "kept";
    EXPECT_TRUE(m.GetXmlText("CPlayDlg", "1002", out));
    EXPECT_EQ(out, "");
    out = "kept";
    EXPECT_EQ(m.GetItemString("CPlayDlg", 9999, out), 0);
    EXPECT_EQ(out, "kept") << "nothing found leaves the string as it was";

    std::string s;
    EXPECT_EQ(m.GetString(3003, s), 17);
    EXPECT_EQ(s, "%s cannot be read");
    EXPECT_EQ(m.GetCommonString(1, s), 2);

    // Code pages: no value for 1028 gives nothing; 950 gives traditional characters.
    m.SetCodePage(1028);
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "<none>");
    m.SetCodePage(1200);
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "会议 as stored") << "any other code page's value as it stands";
    m.SetCodePage(936);
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "会议录像播放器");
    m.SetCodePage(950);
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "會議錄像播放器");
}

TEST(PlayerLanguage, UnusablePacksLeaveEveryLookupEmpty)
{
    const std::string broken[] = {
        "",                                                // empty file
        "<language><detail><String><item id=\"1\">",       // cut short
        "\xEF\xBB\xBFnot xml at all",                      // a BOM, then no XML
        "<language><detail></String></detail></language>", // tags that do not match
        // Ill-formed UTF-8, even where the XML itself is well formed: a
        // sequence cut short, a lead byte without its continuation.
        "<language><detail><String><item id=\"1\"><value id=\"1252\">x\xE6\x96</value></item></String>"
        "</detail></language>",
        "<language><detail><String><item id=\"1\"><value id=\"1252\">\xC3(</value></item></String>"
        "</detail></language>",
    };
    for (const std::string& pack : broken) {
        PackFolder folder(pack);
        CLanguageManager m;
        m.SetCodePage(1252);
        m.LoadXmlPack(folder.Path());
        EXPECT_EQ(Text(m, "String", "1"), "<none>") << pack;
    }
    CLanguageManager missing;
    missing.SetCodePage(1252);
    missing.LoadXmlPack("/nonexistent/folder");
    FakeWindow window;
    window.children[1002] = "Open";
    EXPECT_EQ(missing.TranslateDialog("CPlayDlg", &window), 1);
    EXPECT_EQ(window.title, "") << "a caption without a pack text becomes empty";
    EXPECT_EQ(window.children[1002], "Open") << "controls keep their template texts";

    // A good pack loaded after a missing one, then a missing one again.
    PackFolder good(kFixture);
    missing.LoadXmlPack(good.Path());
    EXPECT_EQ(Text(missing, "Common", "1"), "OK");
    missing.LoadXmlPack("/nonexistent/folder");
    EXPECT_EQ(Text(missing, "Common", "1"), "<none>");
}

TEST(PlayerLanguage, LongTextsAreCutAtACharacterBoundary)
{
    std::string value;
    for (int i = 0; i < 100; ++i)
        value += "会"; // three bytes each
    PackFolder folder("<language><detail><String><item id=\"1\"><value id=\"936\">" + value +
                      "</value></item></String></detail></language>");
    CLanguageManager m;
    m.LoadXmlPack(folder.Path());
    m.SetCodePage(936);
    std::string out;
    EXPECT_EQ(m.GetString(1, out), 258);
    EXPECT_EQ(out, value.substr(0, 258));
}

TEST(PlayerLanguage, TranslatesDialogsAndMenus)
{
    PackFolder folder(kFixture);
    CLanguageManager m;
    m.LoadXmlPack(folder.Path());
    m.SetCodePage(1252);

    FakeWindow window;
    window.children = {{1, "template ok"}, {1002, "template open"}, {7, "kept"}};
    EXPECT_EQ(m.TranslateDialog("CPlayDlg", &window), 1);
    EXPECT_EQ(window.title, "Caf\xC3\xA9 Player");
    EXPECT_EQ(window.repaints, 1);
    EXPECT_EQ(window.children[1], "OK") << "from Common when the section has none";
    EXPECT_EQ(window.children[1002], "") << "an empty pack text still replaces";
    EXPECT_EQ(window.children[7], "kept");
    EXPECT_EQ(m.TranslateDialog(nullptr, &window), 0);
    EXPECT_EQ(m.TranslateDialog("CPlayDlg", nullptr), 0);

    using K = MenuItem::Kind;
    std::vector<MenuItem> menu = {
        {K::Command, 32773, "remove", {}},
        {K::Separator, 0, "", {}},
        {K::Popup, 0, "popup", {{K::Command, 40001, "first", {}}, {K::Command, 40002, "inner", {}}}},
        {K::Popup, 0, "keeps", {{K::Separator, 0, "", {}}, {K::Command, 40002, "untouched", {}}}},
        {K::Command, 55555, "no text", {}},
    };
    EXPECT_EQ(m.TranslateMenu("Menu", &menu), 1);
    EXPECT_EQ(menu[0].text, "Remove");
    EXPECT_EQ(menu[2].text, "Popup text") << "a popup takes its first command's text";
    EXPECT_EQ(menu[2].items[0].text, "Popup text");
    EXPECT_EQ(menu[2].items[1].text, "Inner");
    EXPECT_EQ(menu[3].text, "keeps") << "a popup whose first item is no command keeps text and items";
    EXPECT_EQ(menu[3].items[1].text, "untouched");
    EXPECT_EQ(menu[4].text, "no text");
    EXPECT_EQ(m.TranslateMenu("Menu", nullptr), 0);
}

TEST(PlayerLanguage, ShippedPackHoldsEveryText)
{
    const std::filesystem::path shipped = QUILLON_PLAYER_PACK;
    if (!std::filesystem::exists(shipped))
        GTEST_SKIP() << "player pack not found at " << shipped;
    TempDir dir;
    std::filesystem::create_directories(dir / "language");
    std::filesystem::copy_file(shipped, dir / "language/Player_language.xml");
    CLanguageManager m;
    m.LoadXmlPack(dir / "");

    const std::map<std::string, std::vector<std::string>> keys = {
        {"CPlayDlg", {"Title", "1022", "1002"}},
        {"CMessageBox", {"Title", "1", "2"}},
        {"ListMenu", {"32773", "32774", "32775"}},
    };
    auto every = [&](auto check) {
        for (const auto& [section, ids] : keys)
            for (const auto& id : ids)
                check(section, id);
        for (int id = 3000; id <= 3021; ++id)
            check(std::string("String"), std::to_string(id));
    };
    for (uint32_t cp : {1252u, 936u, 950u}) {
        m.SetCodePage(cp);
        every([&](const std::string& section, const std::string& id) {
            std::string text;
            EXPECT_GT(m.GetKeyString(section, id, text), 0) << cp << " " << section << "/" << id;
        });
    }
    m.SetCodePage(1252);
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "Meeting Recorder Player");
    EXPECT_EQ(Text(m, "String", "3018"), "Full sreen mode");
    m.SetCodePage(936);
    EXPECT_EQ(Text(m, "String", "3011"), "大小 (KB)");
    m.SetCodePage(950);
    EXPECT_EQ(Text(m, "String", "3011"), "大小（KB）");
    EXPECT_EQ(Text(m, "CPlayDlg", "Title"), "會議錄像播放器");
    EXPECT_EQ(Text(m, "CMessageBox", "2"), "取消");

    // The "%s" of a message takes a path, and the path is never read as a format.
    m.SetCodePage(1252);
    EXPECT_EQ(FormatPackText(Text(m, "String", "3003"), {"/rec/a%n%s.vcr"}),
              "/rec/a%n%s.vcr system cannot identify the format of the file");
    EXPECT_EQ(FormatPackText(Text(m, "String", "3006"), {"x.wmv"}),
              "filex.wmv has existed,whether convers it?");
}
