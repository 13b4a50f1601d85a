#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A dialog as the translation sees it: a title and children keyed by control
// id. The widget side implements it over its real windows.
class ITranslatableWindow
{
public:
    virtual ~ITranslatableWindow() = default;
    virtual bool Exists() const = 0;
    virtual std::string GetTitle() const = 0;
    virtual void SetTitle(const std::string& text) = 0;
    // Control ids of the children, in z-order.
    virtual std::vector<uint32_t> ChildIds() const = 0;
    virtual std::string GetChildText(uint32_t controlId) const = 0;
    virtual void SetChildText(uint32_t controlId, const std::string& text) = 0;
    virtual void RepaintFrame() = 0;
};

// A menu as the translation sees it; the widget side builds its menus from it.
struct MenuItem
{
    enum class Kind
    {
        Command,
        Separator,
        Popup,
    };
    Kind kind = Kind::Command;
    int32_t commandId = 0;
    std::string text;
    std::vector<MenuItem> items; // a popup's sub-menu
};

// What the skinned windows ask of a language manager: the full client's INI
// packs and the player's XML pack both answer it.
class ILanguageLookup
{
public:
    virtual ~ILanguageLookup() = default;
    // The code page of the texts served: 936, 950 or 1252; 0 when none is chosen.
    virtual uint32_t GetCodePage() const = 0;
    // The length of the text of a string number, 0 (and `out` untouched) when none.
    virtual int GetString(uint32_t id, std::string& out) const = 0;
    // 0 when the window is gone or no section is given, else 1.
    virtual int TranslateDialog(const char* section, ITranslatableWindow* window) const = 0;
    // 0 without a menu or section, else 1.
    virtual int TranslateMenu(const char* section, std::vector<MenuItem>* menu) const = 0;
};
