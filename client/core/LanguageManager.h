#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LanguageLookup.h"

class ProfileFile;

// One language pack file.
struct LanguagePack
{
    std::string name;
    std::string path;
    uint32_t codePage = 0;
};

// The language packs beside the program: INI files in "language/" with
// [Info] CodePage and Language, a [String] section keyed by text id, a
// [Common] section keyed by control id, and one section per dialog or menu.
class CLanguageManager : public ILanguageLookup
{
public:
    // Texts of one lookup are cut to this many bytes (a 260-byte buffer).
    static constexpr size_t kMaxText = 259;

    CLanguageManager();
    ~CLanguageManager() override;
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Appends a pack for every regular file of `programFolder`/language whose
    // CodePage is not 0 and whose Language is not empty, in name order.
    void ScanLanguageFiles(const std::string& programFolder);
    void Clear();

    int GetCount() const { return static_cast<int>(m_packs.size()); }
    const char* GetName(int index) const;
    uint32_t GetPackCodePage(int index) const;
    uint32_t GetCodePage() const override { return m_codePage; }
    int GetCurSel() const { return m_curSel; }
    const std::string& GetCurPath() const { return m_curPath; }

    // 0 for an index outside the packs (the selection stays); else 1.
    int SetCurSel(int index);
    int SelectByCodePage(uint32_t codePage);
    int FindChinesePack() const;
    int SelectChinesePack();

    // Each lookup answers the length of `out`; 0 (and `out` untouched) when
    // there is no text. GetString falls back to the program's own texts.
    int GetString(uint32_t id, std::string& out) const override;
    int GetCommonString(uint32_t controlId, std::string& out) const;
    int GetItemString(std::string_view section, uint32_t id, std::string& out) const;
    int GetKeyString(std::string_view section, std::string_view key, std::string& out) const;
    // The "String" text of an id, or empty.
    std::string String(uint32_t id) const;
    // The "SysInfoLog" text of an id, with the program's own text as fallback.
    std::string SysInfoText(uint32_t id) const;

    // Where a write the selected pack could not take is told: the pack's path
    // and the errno. The program tells it where it tells its other unsaved
    // settings; without a report nothing is told.
    using NotSavedReport = std::function<void(const std::string& path, int error)>;
    void SetNotSavedReport(NotSavedReport report) { m_notSaved = std::move(report); }

    // Write into the selected pack; a failure is told once per call.
    void SetItemString(std::string_view section, uint32_t id, std::string_view text);
    void SetKeyString(std::string_view section, std::string_view key, std::string_view text);
    void SaveDialogTexts(std::string_view section, const ITranslatableWindow& window);
    void SaveMenuTexts(std::string_view section, const std::vector<MenuItem>& menu);

    int TranslateDialog(const char* section, ITranslatableWindow* window) const override;
    int TranslateMenu(const char* section, std::vector<MenuItem>* menu) const override;

private:
    void TranslateItems(std::string_view section, std::vector<MenuItem>& menu) const;
    // Writes one text into the selected pack; `failed` keeps the errno of the first failure.
    void WriteText(std::string_view section, std::string_view key, std::string_view text, int& failed);
    void WriteMenuTexts(std::string_view section, const std::vector<MenuItem>& menu, int& failed);
    void TellNotSaved(int error) const;

    std::vector<std::unique_ptr<LanguagePack>> m_packs;
    std::string m_curPath;
    uint32_t m_codePage = 0;
    int m_curSel = -1;
    std::unique_ptr<ProfileFile> m_file; // the selected pack
    NotSavedReport m_notSaved;
};

// The system's language as a Windows locale id from a POSIX locale name:
// zh_TW and zh_HK give 1028, zh_CN and zh_SG give 2052, others 1033.
uint32_t LocaleIdFromName(std::string_view localeName);
// The locale name the environment selects for messages (LC_ALL, LC_MESSAGES, LANG).
std::string EnvironmentLocaleName();
// The pack code page of a locale id: 1028 -> 950, 2052 -> 936, anything else -> 1252.
uint32_t CodePageForLocaleId(uint32_t localeId);
