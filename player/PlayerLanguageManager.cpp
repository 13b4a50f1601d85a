#include "PlayerLanguageManager.h"

#include "ByteIo.h"

#include <tinyxml.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>

namespace ostrel {

namespace {
constexpr const char* kPackFile = "language/Player_language.xml";
constexpr const char* kStringSection = "String";
constexpr const char* kCommonSection = "Common";

// The first element named `name` among the children of `parent`, then every
// element after it whatever its name: the order in which the pack is searched.
const TiXmlElement* FindById(const TiXmlElement* parent, const char* name, std::string_view id)
{
    for (const TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement()) {
        const char* attribute = e->Attribute("id");
        if (attribute && id == attribute)
            return e;
    }
    return nullptr;
}
} // namespace

CLanguageManager::CLanguageManager() = default;
CLanguageManager::~CLanguageManager() = default;

void CLanguageManager::LoadXmlPack(const std::string& programFolder)
{
    m_document.reset();
    std::string path = programFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kPackFile;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return;
    LoadXmlText(bytes);
}

void CLanguageManager::LoadXmlText(const std::string& bytes)
{
    m_document.reset();
    // The pack is UTF-8, and TinyXML relies on it: it steps over a sequence
    // by its lead byte's length, so one cut short by the end of the text
    // carried the parser past the terminating NUL into the memory beyond.
    // Ill-formed UTF-8 makes the pack malformed.
    if (bytes.size() > size_t(INT32_MAX))
        return;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        return;
    auto document = std::make_unique<TiXmlDocument>();
    // The encoding comes from the byte-order mark or the declaration.
    document->Parse(bytes.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error() || !document->RootElement())
        return;
    m_document = std::move(document);
}

int CLanguageManager::SetCodePage(uint32_t codePage)
{
    m_codePage = codePage;
    return 1;
}

const TiXmlElement* CLanguageManager::FindValue(std::string_view section, std::string_view key) const
{
    if (!m_document || section.empty())
        return nullptr;
    const TiXmlElement* root = m_document->RootElement();
    const TiXmlElement* detail = root ? root->FirstChildElement("detail") : nullptr;
    const TiXmlElement* sectionElement =
        detail ? detail->FirstChildElement(std::string(section).c_str()) : nullptr;
    if (!sectionElement)
        return nullptr;
    const TiXmlElement* item = FindById(sectionElement, "item", key);
    if (!item)
        return nullptr;
    return FindById(item, "value", std::to_string(m_codePage));
}

bool CLanguageManager::GetXmlText(std::string_view section, std::string_view key, std::string& out) const
{
    const TiXmlElement* value = FindValue(section, key);
    if (!value)
        return false;
    const char* stored = value->GetText();
    std::string text = stored ? stored : "";
    // 936 and 1252 values, and those of any other code page, are used as
    // they stand; only 950 values need mapping to traditional characters.
    if (m_codePage == 950)
        text = ToTraditional(text);
    out = std::string(CutUtf8(text, kMaxText));
    return true;
}

int CLanguageManager::GetKeyString(std::string_view section, std::string_view key, std::string& out) const
{
    std::string text;
    if (!GetXmlText(section, key, text))
        return 0;
    out = std::move(text);
    return static_cast<int>(out.size());
}

int CLanguageManager::GetItemString(std::string_view section, uint32_t id, std::string& out) const
{
    return GetKeyString(section, std::to_string(id), out);
}

int CLanguageManager::GetString(uint32_t id, std::string& out) const
{
    return GetItemString(kStringSection, id, out);
}

int CLanguageManager::GetCommonString(uint32_t controlId, std::string& out) const
{
    return GetItemString(kCommonSection, controlId, out);
}

int CLanguageManager::TranslateDialog(const char* section, ITranslatableWindow* window) const
{
    if (!section || !*section || !window || !window->Exists())
        return 0;
    std::string title;
    GetXmlText(section, "Title", title);
    window->SetTitle(title); // empty when the pack has none
    window->RepaintFrame();
    for (uint32_t id : window->ChildIds()) {
        std::string text;
        const std::string key = std::to_string(id);
        if (GetXmlText(section, key, text) || GetXmlText(kCommonSection, key, text))
            window->SetChildText(id, text);
    }
    return 1;
}

void CLanguageManager::TranslateItems(std::string_view section, std::vector<MenuItem>& menu) const
{
    for (MenuItem& item : menu) {
        std::string text;
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            break;
        case MenuItem::Kind::Popup:
            // A popup is known by its first item's command id; without one it
            // keeps its text and its items.
            if (!item.items.empty() && item.items.front().kind == MenuItem::Kind::Command &&
                item.items.front().commandId > 0) {
                if (GetXmlText(section, std::to_string(item.items.front().commandId), text))
                    item.text = text;
                TranslateItems(section, item.items);
            }
            break;
        case MenuItem::Kind::Command:
            if (GetXmlText(section, std::to_string(static_cast<uint32_t>(item.commandId)), text))
                item.text = text;
            break;
        }
    }
}

int CLanguageManager::TranslateMenu(const char* section, std::vector<MenuItem>* menu) const
{
    if (!section || !*section || !menu)
        return 0;
    TranslateItems(section, *menu);
    return 1;
}

std::string ToTraditional(std::string_view simplified)
{
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> transliterator;
    static std::mutex lock;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            transliterator.reset();
    });
    if (!transliterator)
        return std::string(simplified);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(simplified.data(), static_cast<int32_t>(simplified.size())));
    {
        // A transliterator is not safe for use from several threads at once.
        std::lock_guard<std::mutex> guard(lock);
        transliterator->transliterate(text);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace ostrel
