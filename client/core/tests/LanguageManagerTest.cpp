#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "BuiltinTexts.h"
#include "Fakes.h"
#include "LanguageManager.h"
#include "ProfileFile.h"

namespace fs = std::filesystem;

namespace {
std::string Pack(uint32_t codePage, const std::string& name, const std::string& body = "")
{
    return "[Info]\nCodePage=" + std::to_string(codePage) + "\nLanguage=" + name + "\n" + body;
}

// A dialog with a title and children keyed by control id.
class FakeDialog final : public ITranslatableWindow
{
public:
    std::string title = "old title";
    std::vector<std::pair<uint32_t, std::string>> children;
    int repaints = 0;

    bool Exists() const override { return true; }
    std::string GetTitle() const override { return title; }
    void SetTitle(const std::string& t) override { title = t; }
    std::vector<uint32_t> ChildIds() const override
    {
        std::vector<uint32_t> ids;
        for (const auto& c : children)
            ids.push_back(c.first);
        return ids;
    }
    std::string GetChildText(uint32_t id) const override
    {
        for (const auto& c : children)
            if (c.first == id)
                return c.second;
        return {};
    }
    void SetChildText(uint32_t id, const std::string& t) override
    {
        for (auto& c : children)
            if (c.first == id)
                c.second = t;
    }
    void RepaintFrame() override { ++repaints; }
};
} // namespace

TEST(LanguageManager, ScanKeepsOnlyFilesThatArePacks)
{
    TempDir dir;
    const std::string lang = dir / "language";
    WriteFile(lang + "/a.ini", Pack(936, "Chinese A"));
    WriteFile(lang + "/b.txt", Pack(1252, "English"));
    WriteFile(lang + "/c.ini", Pack(936, "Chinese C"));
    WriteFile(lang + "/d.ini", Pack(0, "no code page"));
    WriteFile(lang + "/e.ini", Pack(950, ""));
    fs::create_directories(lang + "/folder.ini");
    WriteFile(lang + "/folder.ini/x.ini", Pack(950, "inside a folder"));

    CLanguageManager m;
    EXPECT_EQ(m.GetCurSel(), -1);
    EXPECT_EQ(m.GetCodePage(), 0u);
    m.ScanLanguageFiles(dir.Folder());
    ASSERT_EQ(m.GetCount(), 3);
    EXPECT_STREQ(m.GetName(0), "Chinese A");
    EXPECT_STREQ(m.GetName(1), "English");
    EXPECT_EQ(m.GetName(3), nullptr);
    EXPECT_EQ(m.GetPackCodePage(-1), 0u);

    EXPECT_EQ(m.FindChinesePack(), 0);
    ASSERT_EQ(m.SelectByCodePage(936), 1);
    EXPECT_EQ(m.GetCurSel(), 0) << "the first 936 pack found";
    EXPECT_EQ(m.SelectByCodePage(950), 0);
    EXPECT_EQ(m.GetCurSel(), 0);
    ASSERT_EQ(m.SetCurSel(1), 1);
    EXPECT_EQ(m.GetCodePage(), 1252u);
    EXPECT_EQ(m.SetCurSel(-1), 0);
    EXPECT_EQ(m.SetCurSel(3), 0);
    EXPECT_EQ(m.GetCurSel(), 1) << "a bad index keeps the selection";
    ASSERT_EQ(m.SelectChinesePack(), 1);
    EXPECT_EQ(m.GetCurSel(), 0);
}

TEST(LanguageManager, MissingFolderSelectsNothingAndStringsFallBack)
{
    TempDir dir;
    CLanguageManager m;
    m.ScanLanguageFiles(dir.Folder());
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.SelectChinesePack(), 0);
    std::string text = "unchanged";
    EXPECT_GT(m.GetString(61448, text), 0);
    EXPECT_EQ(text, FindBuiltinText(BuiltinStrings(), 61448));
    text = "unchanged";
    EXPECT_EQ(m.GetString(1, text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(m.GetItemString("CDlgLogin", 1001, text), 0);
}

TEST(LanguageManager, LookupsReadThePackAndFallBackPerId)
{
    TempDir dir;
    WriteFile(dir / "language/en.ini",
              Pack(1252, "English", "[String]\n61448=Pack text\n[Common]\n1=OK\n[SysInfoLog]\n61997=Note\n"));
    CLanguageManager m;
    m.ScanLanguageFiles(dir.Folder());
    ASSERT_EQ(m.SetCurSel(0), 1);
    EXPECT_EQ(m.String(61448), "Pack text");
    EXPECT_EQ(m.String(61449), FindBuiltinText(BuiltinStrings(), 61449));
    EXPECT_EQ(m.SysInfoText(61997), "Note");
    EXPECT_EQ(m.SysInfoText(62000), FindBuiltinText(BuiltinSysInfoTexts(), 62000));
    std::string text;
    EXPECT_EQ(m.GetCommonString(1, text), 2);

    // Texts longer than a lookup holds are cut, never overrun.
    m.SetItemString("String", 61449, std::string(400, 'z'));
    EXPECT_EQ(m.String(61449).size(), CLanguageManager::kMaxText);
}

TEST(LanguageManager, TranslatesDialogsAndMenusByControlId)
{
    TempDir dir;
    WriteFile(dir / "language/en.ini", Pack(1252, "English",
                                            "[CDlgTest]\n1001=Log in\n[Common]\n2=Cancel\n"
                                            "[Menu]\n100=Open\n200p=View\n200=Zoom\n"));
    CLanguageManager m;
    m.ScanLanguageFiles(dir.Folder());
    m.SetCurSel(0);

    FakeDialog dlg;
    dlg.children = {{1001, "a"}, {2, "b"}, {3, "c"}};
    EXPECT_EQ(m.TranslateDialog(nullptr, &dlg), 0);
    ASSERT_EQ(m.TranslateDialog("CDlgTest", &dlg), 1);
    EXPECT_EQ(dlg.title, "") << "the title is set even when the pack has none";
    EXPECT_EQ(dlg.repaints, 1);
    EXPECT_EQ(dlg.GetChildText(1001), "Log in");
    EXPECT_EQ(dlg.GetChildText(2), "Cancel");
    EXPECT_EQ(dlg.GetChildText(3), "c");

    using K = MenuItem::Kind;
    std::vector<MenuItem> menu = {
        {K::Command, 100, "open", {}},
        {K::Popup, -1, "view", {{K::Separator, 0, "", {}}, {K::Command, 200, "zoom", {}}}},
        {K::Command, 300, "keep", {}},
    };
    EXPECT_EQ(m.TranslateMenu("Menu", nullptr), 0);
    ASSERT_EQ(m.TranslateMenu("Menu", &menu), 1);
    EXPECT_EQ(menu[0].text, "Open");
    EXPECT_EQ(menu[1].text, "View") << "a popup is keyed by its first command after a separator";
    EXPECT_EQ(menu[1].items[1].text, "Zoom");
    EXPECT_EQ(menu[2].text, "keep");

    // Saving writes the current texts back under the same keys.
    menu[1].text = "Ansicht";
    m.SaveMenuTexts("Menu2", menu);
    dlg.title = "Titel";
    m.SaveDialogTexts("CDlgSaved", dlg);
    const ProfileFile saved(m.GetCurPath());
    EXPECT_EQ(saved.GetString("Menu2", "200p", ""), "Ansicht");
    EXPECT_EQ(saved.GetString("Menu2", "300", ""), "keep");
    EXPECT_EQ(saved.GetString("CDlgSaved", "Title", ""), "Titel");
    EXPECT_EQ(saved.GetString("CDlgSaved", "1001", ""), "Log in");
}

// A text the selected pack cannot take (here one holding a line break, which
// no INI value can) is told with the pack's path and the reason: once per
// write, once per dialog or menu saved whole; a write that succeeds tells nothing.
TEST(LanguageManager, AWriteThePackRefusesIsToldOncePerSave)
{
    TempDir dir;
    WriteFile(dir / "language/en.ini", Pack(1252, "English"));
    CLanguageManager m;
    m.ScanLanguageFiles(dir.Folder());
    ASSERT_EQ(m.SetCurSel(0), 1);
    std::vector<std::pair<std::string, int>> told;
    m.SetNotSavedReport([&](const std::string& path, int error) { told.emplace_back(path, error); });

    FakeDialog dlg;
    dlg.title = "Title";
    dlg.children = {{1001, "two\nlines"}, {1002, "fine"}, {1003, "again\nbroken"}};
    using K = MenuItem::Kind;
    const std::vector<MenuItem> menu = {
        {K::Command, 100, "bad\ntext", {}},
        {K::Popup, -1, "view", {{K::Command, 200, "and\nthis", {}}}},
    };
    const struct
    {
        const char* what;
        std::function<void()> save;
        size_t tells;
    } cases[] = {
        {"one text", [&] { m.SetKeyString("CMainFrame", "Title", "a\nb"); }, 1},
        {"one text that fits", [&] { m.SetKeyString("CMainFrame", "Title", "ab"); }, 0},
        {"a dialog", [&] { m.SaveDialogTexts("CDlgTest", dlg); }, 1},
        {"a menu", [&] { m.SaveMenuTexts("Menu", menu); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        c.save();
        ASSERT_EQ(told.size(), c.tells);
        for (const auto& [path, error] : told) {
            EXPECT_EQ(path, m.GetCurPath());
            EXPECT_EQ(error, EINVAL);
        }
    }
    EXPECT_EQ(ProfileFile(m.GetCurPath()).GetString("CDlgTest", "1002", ""), "fine")
        << "the texts it can take are written";
}

TEST(LanguageManager, LocaleGivesThePackCodePage)
{
    const struct
    {
        const char* locale;
        uint32_t lcid, codePage;
    } cases[] = {
        {"zh_TW.UTF-8", 1028, 950}, {"zh_HK", 1028, 950},        {"zh_CN.UTF-8", 2052, 936},
        {"zh_SG.GBK", 2052, 936},   {"en_US.UTF-8", 1033, 1252}, {"C", 1033, 1252},
        {"zh", 1033, 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocaleIdFromName(c.locale), c.lcid) << c.locale;
        EXPECT_EQ(CodePageForLocaleId(LocaleIdFromName(c.locale)), c.codePage) << c.locale;
    }
}

// The shipped packs carry a text for every id the client shows.
TEST(LanguagePacks, EveryShippedPackHasEveryId)
{
    if (!fs::exists(QUILLON_LANGUAGE_DIR))
        GTEST_SKIP() << "language packs not found at " << QUILLON_LANGUAGE_DIR;
    TempDir dir;
    fs::copy(QUILLON_LANGUAGE_DIR, dir / "language");
    CLanguageManager m;
    m.ScanLanguageFiles(dir.Folder());
    ASSERT_EQ(m.GetCount(), 3);
    for (uint32_t codePage : {1252u, 936u, 950u}) {
        ASSERT_EQ(m.SelectByCodePage(codePage), 1) << codePage;
        for (const BuiltinText& t : BuiltinStrings()) {
            std::string text;
            EXPECT_GT(m.GetItemString("String", t.id, text), 0) << codePage << " String " << t.id;
        }
        for (const BuiltinText& t : BuiltinSysInfoTexts()) {
            std::string text;
            EXPECT_GT(m.GetItemString("SysInfoLog", t.id, text), 0) << codePage << " SysInfoLog " << t.id;
        }
        // OK and Cancel of every dialog that names them nowhere else, such as
        // the message and question boxes.
        for (uint32_t button : {1u, 2u}) {
            std::string text;
            EXPECT_GT(m.GetItemString("Common", button, text), 0) << codePage << " Common " << button;
        }
    }
}
