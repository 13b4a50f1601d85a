// The language pack is outside input: whatever bytes the file holds,
// parsing it and every lookup and translation over it must stay within
// bounds. The first byte picks the code page, the second a key.
#include "PlayerLanguageManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Window : public ITranslatableWindow
{
public:
    bool Exists() const override { return true; }
    std::string GetTitle() const override { return title; }
    void SetTitle(const std::string& text) override { title = text; }
    std::vector<uint32_t> ChildIds() const override { return {1, 2, 1002, 1022}; }
    std::string GetChildText(uint32_t) const override { return {}; }
    void SetChildText(uint32_t, const std::string& text) override { title += text; }
    void RepaintFrame() override {}
    std::string title;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const uint32_t kCodePages[] = {936, 950, 1252, 1028};
    ostrel::CLanguageManager m;
    m.SetCodePage(kCodePages[data[0] % 4]);
    const uint32_t key = 3000 + data[1] % 32;
    m.LoadXmlText(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    std::string out;
    m.GetString(key, out);
    m.GetCommonString(key, out);
    m.GetKeyString("CPlayDlg", "Title", out);
    Window window;
    m.TranslateDialog("CPlayDlg", &window);
    m.TranslateDialog("CMessageBox", &window);
    using K = MenuItem::Kind;
    std::vector<MenuItem> menu = {
        {K::Popup, 0, "p", {{K::Command, 32773, "a", {}}, {K::Separator, 0, "", {}}}},
        {K::Command, int32_t(key), "b", {}}};
    m.TranslateMenu("ListMenu", &menu);
    return 0;
}
