#pragma once
#include "DBDialog.h"
#include "SkinBitmap.h"

#include <QColor>
#include <cstdint>
#include <string>
#include <string_view>

class CCmdManager;
class CColourButton;
class CCommonButton;
class CDBEdit;
class CUserManager;
class QComboBox;
class QTextEdit;
struct ChatMsg;
struct LoginParams;

// The chat strip of the main window: the coloured history above, and below
// it the addressee, the text colour, the line to send and the send button.
// It is a child panel that never closes itself: Enter sends, Esc does nothing.
class CDlgChat : public CDBDialog
{
public:
    // Texts of the "String" section.
    static constexpr unsigned kIdsMe = 61477;         // sender of the own lines
    static constexpr unsigned kIdsEverybody = 61478;  // addressee 0
    static constexpr unsigned kIdsLineFormat = 61479; // time, sender, addressee, text
    static constexpr unsigned kIdsDefaultColour = 61619;
    // Control ids of the dialog's section.
    static constexpr unsigned kIdSend = 1006;
    static constexpr unsigned kIdAddressee = 1048;
    static constexpr unsigned kIdHistory = 1008;
    static constexpr unsigned kIdInput = 1005;
    static constexpr unsigned kIdColour = 2009;
    static constexpr int kMaxInput = 1000;
    // The word for everybody keeps to the 19 bytes the addressee field of a line had.
    static constexpr size_t kMaxEverybodyBytes = 19;
    // The addressee box's width where its entries fit.
    static constexpr int kAddresseeWidth = 80;
    static constexpr QRgb kHistoryBackground = 0xFFF7F8FA;

    CDlgChat(CCmdManager& commands, const CUserManager& users, const LoginParams& login,
             QWidget* parent = nullptr);

    // Command 6245: a line from another participant. Dropped when the sender
    // or the addressee (other than 0, everybody) is not in the registry.
    void OnChatReceived(uint32_t addresseeId, uint32_t senderId, uint32_t colour, std::string_view text);
    // The same for the command as the receiver read it (addressee from its header).
    void OnChatReceived(uint32_t addresseeId, const ChatMsg& message);
    void AddUser(uint32_t userId);
    void RemoveUser(uint32_t userId);
    // Sends the input to the selected addressee and shows it as an own line.
    void OnSend();
    // Everybody first, then each participant but the own one and those of type 5.
    void FillUserList();

    void TranslateTexts(bool apply) override;

    QComboBox* Addressees() const { return m_addressees; }
    QTextEdit* History() const { return m_history; }
    CDBEdit* Input() const { return m_input; }
    CColourButton* ColourPicker() const { return m_colour; }
    CCommonButton* SendButton() const { return m_send; }

    // Local time as a history line shows it.
    static std::string TimeStamp();

protected:
    void OnInitDialog() override;
    void OnOK() override { OnSend(); }
    void OnCancel() override {}
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AppendLine(const std::string& sender, const std::string& addressee, std::string_view text,
                    const QColor& colour);
    void LayoutControls();
    QString EverybodyText() const;

    CCmdManager& m_commands;
    const CUserManager& m_users;
    const LoginParams& m_login;
    CCommonButton* m_send = nullptr;
    QComboBox* m_addressees = nullptr;
    QTextEdit* m_history = nullptr;
    CDBEdit* m_input = nullptr;
    CColourButton* m_colour = nullptr;
    QString m_lineFormat;
    CSkinBitmap m_bottomBar;
};
