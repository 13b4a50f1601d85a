#pragma once
// The player's language manager; its file name differs from the full
// client's LanguageManager.h, which the skin headers include.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "LanguageLookup.h"

class TiXmlDocument;
class TiXmlElement;

namespace ostrel {

// The player's language pack: one XML file, "language/Player_language.xml"
// beside the program, holding every text in each language. Below its root,
// <detail> has one element per section; a section's <item id="key"> holds one
// <value id="codepage"> per language. Texts are UTF-8: the 936 and 1252 values
// are served as stored, the 950 values (simplified characters in the pack) are
// mapped to traditional characters.
class CLanguageManager : public ILanguageLookup
{
public:
    // Texts of one lookup are cut to this many bytes (a 260-byte buffer).
    static constexpr size_t kMaxText = 259;

    CLanguageManager();
    ~CLanguageManager() override;
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Parses the pack of the program folder. The pack is outside input: a
    // missing, unreadable or malformed file leaves every lookup empty.
    void LoadXmlPack(const std::string& programFolder);
    // The same for a pack already in memory.
    void LoadXmlText(const std::string& bytes);
    // Any value is taken, whether or not the pack has texts for it.
    int SetCodePage(uint32_t codePage);
    uint32_t GetCodePage() const override { return m_codePage; }

    // True when the pack has a text (perhaps empty) for the section and key
    // in the current code page; `out` then holds it.
    bool GetXmlText(std::string_view section, std::string_view key, std::string& out) const;
    // The length of the text found, 0 when none (`out` then stays as it was).
    int GetKeyString(std::string_view section, std::string_view key, std::string& out) const;
    int GetItemString(std::string_view section, uint32_t id, std::string& out) const;
    // Section "String" by string number; section "Common" by control id.
    int GetString(uint32_t id, std::string& out) const override;
    int GetCommonString(uint32_t controlId, std::string& out) const;

    int TranslateDialog(const char* section, ITranslatableWindow* window) const override;
    int TranslateMenu(const char* section, std::vector<MenuItem>* menu) const override;

private:
    const TiXmlElement* FindValue(std::string_view section, std::string_view key) const;
    void TranslateItems(std::string_view section, std::vector<MenuItem>& menu) const;

    uint32_t m_codePage = 0;
    std::unique_ptr<TiXmlDocument> m_document;
};

// Simplified Chinese characters to traditional ones (ICU's Hans-Hant
// transliteration), UTF-8 in and out; the text unchanged when ICU cannot.
std::string ToTraditional(std::string_view simplified);

} // namespace ostrel
