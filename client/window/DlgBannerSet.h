#pragma once
#include "DBPopupDialog.h"

#include <cstdint>
#include <string>

class CColourButton;
class CCommonButton;
class QLineEdit;
class QRadioButton;
struct ClientSettings;

// Banner settings: the text to roll, how many times and in which colour.
// The colour chosen on OK is remembered in the settings' ColorBannerFont.
class CDlgBannerSet : public CDBPopupDialog
{
public:
    static constexpr unsigned kIdText = 2046;
    static constexpr unsigned kIdPasses5 = 2050;
    static constexpr unsigned kIdPasses8 = 2051;
    static constexpr unsigned kIdPassesEndless = 2052;
    static constexpr unsigned kIdTextLabel = 2053;
    static constexpr unsigned kIdPassesLabel = 2054;
    static constexpr unsigned kIdColourLabel = 2055;
    static constexpr unsigned kIdColour = 2056;
    static constexpr int kMaxText = 100;

    CDlgBannerSet(int passes, ClientSettings& settings, QWidget* parent = nullptr);

    // 8 -> 1, 800000 -> 2, any other count -> 0; and back.
    static int RadioForPasses(int passes);
    static int PassesForRadio(int radio);

    // The result of OK: the text as UTF-8, the pass count and 0x00BBGGRR.
    const std::string& Text() const { return m_text; }
    int Passes() const { return m_passes; }
    uint32_t Colour() const { return m_colour; }

    QLineEdit* TextEdit() const { return m_edit; }
    QRadioButton* Radio(int index) const { return m_radios[index]; }
    CColourButton* ColourPicker() const { return m_picker; }
    CCommonButton* OkButton() const { return m_ok; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    ClientSettings& m_settings;
    std::string m_text;
    int m_passes;
    uint32_t m_colour = 0;
    CColourButton* m_picker = nullptr;
    QLineEdit* m_edit = nullptr;
    QRadioButton* m_radios[3] = {};
    CCommonButton* m_ok = nullptr;
    CCommonButton* m_cancel = nullptr;
};
