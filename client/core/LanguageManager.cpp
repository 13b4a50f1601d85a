#include "LanguageManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "BuiltinTexts.h"
#include "ByteIo.h"
#include "ProfileFile.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kInfo = "Info";
constexpr const char* kStringSection = "String";
constexpr const char* kCommonSection = "Common";
constexpr const char* kSysInfoSection = "SysInfoLog";

int Answer(const std::string& text, std::string& out)
{
    if (text.empty())
        return 0;
    out = text;
    return static_cast<int>(out.size());
}

// The first positive command id inside a popup, which keys the popup's own text.
int32_t FirstCommandId(const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items)
        if (item.kind != MenuItem::Kind::Separator && item.kind != MenuItem::Kind::Popup &&
            item.commandId > 0)
            return item.commandId;
    return 0;
}
} // namespace

CLanguageManager::CLanguageManager() = default;

CLanguageManager::~CLanguageManager()
{
    Clear();
}

void CLanguageManager::ScanLanguageFiles(const std::string& programFolder)
{
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(fs::path(programFolder) / "language", ec), end; !ec && it != end;
         it.increment(ec)) {
        // Regular files stand for the archive attribute: folders and devices are never packs.
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const ProfileFile pack(file.string());
        const uint32_t codePage = pack.GetInt(kInfo, "CodePage", 0);
        if (codePage == 0)
            continue;
        std::string name = pack.GetString(kInfo, "Language", "", kMaxText);
        if (name.empty())
            continue;
        m_packs.push_back(
            std::make_unique<LanguagePack>(LanguagePack{std::move(name), file.string(), codePage}));
    }
}

void CLanguageManager::Clear()
{
    m_packs.clear();
}

const char* CLanguageManager::GetName(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_packs[index]->name.c_str();
}

uint32_t CLanguageManager::GetPackCodePage(int index) const
{
    if (index < 0 || index >= GetCount())
        return 0;
    return m_packs[index]->codePage;
}

int CLanguageManager::SetCurSel(int index)
{
    if (index < 0 || index >= GetCount())
        return 0;
    m_curPath = m_packs[index]->path;
    m_codePage = m_packs[index]->codePage;
    m_curSel = index;
    m_file = std::make_unique<ProfileFile>(m_curPath);
    return 1;
}

int CLanguageManager::SelectByCodePage(uint32_t codePage)
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_packs[i]->codePage == codePage)
            return SetCurSel(i);
    return 0;
}

int CLanguageManager::FindChinesePack() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_packs[i]->codePage == 936)
            return i;
    return -1;
}

int CLanguageManager::SelectChinesePack()
{
    const int index = FindChinesePack();
    return index < 0 ? 0 : SetCurSel(index);
}

int CLanguageManager::GetKeyString(std::string_view section, std::string_view key, std::string& out) const
{
    if (!m_file)
        return 0;
    return Answer(m_file->GetString(section, key, "", kMaxText), out);
}

int CLanguageManager::GetItemString(std::string_view section, uint32_t id, std::string& out) const
{
    return GetKeyString(section, std::to_string(id), out);
}

int CLanguageManager::GetCommonString(uint32_t controlId, std::string& out) const
{
    return GetItemString(kCommonSection, controlId, out);
}

int CLanguageManager::GetString(uint32_t id, std::string& out) const
{
    if (const int n = GetItemString(kStringSection, id, out))
        return n;
    const char* builtin = FindBuiltinText(BuiltinStrings(), id);
    return builtin ? Answer(std::string(CutUtf8(builtin, kMaxText)), out) : 0;
}

std::string CLanguageManager::String(uint32_t id) const
{
    std::string text;
    GetString(id, text);
    return text;
}

std::string CLanguageManager::SysInfoText(uint32_t id) const
{
    std::string text;
    if (GetItemString(kSysInfoSection, id, text) == 0) {
        if (const char* builtin = FindBuiltinText(BuiltinSysInfoTexts(), id))
            text = builtin;
    }
    return text;
}

void CLanguageManager::WriteText(std::string_view section, std::string_view key, std::string_view text,
                                 int& failed)
{
    if (m_file && !m_file->WriteString(section, key, text) && !failed)
        failed = m_file->WriteError();
}

void CLanguageManager::TellNotSaved(int error) const
{
    if (error && m_notSaved)
        m_notSaved(m_curPath, error);
}

void CLanguageManager::SetKeyString(std::string_view section, std::string_view key, std::string_view text)
{
    int failed = 0;
    WriteText(section, key, text, failed);
    TellNotSaved(failed);
}

void CLanguageManager::SetItemString(std::string_view section, uint32_t id, std::string_view text)
{
    SetKeyString(section, std::to_string(id), text);
}

// The texts of one window fail for one reason as a rule: one report tells it.
void CLanguageManager::SaveDialogTexts(std::string_view section, const ITranslatableWindow& window)
{
    if (!window.Exists())
        return;
    int failed = 0;
    WriteText(section, "Title", window.GetTitle(), failed);
    for (uint32_t id : window.ChildIds())
        WriteText(section, std::to_string(id), window.GetChildText(id), failed);
    TellNotSaved(failed);
}

void CLanguageManager::SaveMenuTexts(std::string_view section, const std::vector<MenuItem>& menu)
{
    int failed = 0;
    WriteMenuTexts(section, menu, failed);
    TellNotSaved(failed);
}

void CLanguageManager::WriteMenuTexts(std::string_view section, const std::vector<MenuItem>& menu,
                                      int& failed)
{
    for (const MenuItem& item : menu) {
        if (item.kind == MenuItem::Kind::Separator)
            continue;
        if (item.kind == MenuItem::Kind::Popup) {
            if (const int32_t first = FirstCommandId(item.items))
                WriteText(section, std::to_string(first) + "p", item.text, failed);
            WriteMenuTexts(section, item.items, failed);
        } else {
            WriteText(section, std::to_string(static_cast<uint32_t>(item.commandId)), item.text, failed);
        }
    }
}

int CLanguageManager::TranslateDialog(const char* section, ITranslatableWindow* window) const
{
    if (!section || !window || !window->Exists())
        return 0;
    std::string title;
    GetKeyString(section, "Title", title);
    window->SetTitle(title); // set even when the pack has none
    window->RepaintFrame();
    for (uint32_t id : window->ChildIds()) {
        std::string text;
        if (GetItemString(section, id, text) || GetCommonString(id, text))
            window->SetChildText(id, text);
    }
    return 1;
}

void CLanguageManager::TranslateItems(std::string_view section, std::vector<MenuItem>& menu) const
{
    for (MenuItem& item : menu) {
        std::string text;
        if (item.kind == MenuItem::Kind::Separator)
            continue;
        if (item.kind == MenuItem::Kind::Popup) {
            const int32_t first = FirstCommandId(item.items);
            if (first > 0 && GetKeyString(section, std::to_string(first) + "p", text))
                item.text = text;
            TranslateItems(section, item.items);
        } else if (item.commandId > 0 &&
                   GetItemString(section, static_cast<uint32_t>(item.commandId), text)) {
            item.text = text;
        }
    }
}

int CLanguageManager::TranslateMenu(const char* section, std::vector<MenuItem>* menu) const
{
    if (!section || !menu)
        return 0;
    TranslateItems(section, *menu);
    return 1;
}

uint32_t LocaleIdFromName(std::string_view localeName)
{
    const std::string_view lang = localeName.substr(0, localeName.find_first_of(".@"));
    if (lang == "zh_TW" || lang == "zh_HK")
        return 1028;
    if (lang == "zh_CN" || lang == "zh_SG")
        return 2052;
    return 1033;
}

std::string EnvironmentLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

uint32_t CodePageForLocaleId(uint32_t localeId)
{
    switch (localeId) {
    case 1028:
        return 950;
    case 2052:
        return 936;
    default:
        return 1252;
    }
}
