#pragma once
#include "SkinBitmap.h"
#include "SkinMenu.h"

#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <cstdint>

class CCmdManager;
class CUserManager;
class IDeviceSettings;
class IUserVideoArea;
struct LoginParams;
struct UserEntry;

// The participant list: one 25-pixel row per participant that holds only the
// user id; everything a row shows is read from the registry when it is
// painted. A right-click opens the participant menu.
class CUserListCtrl : public QListWidget
{
public:
    struct Context
    {
        CUserManager& users;
        CCmdManager& commands;
        const LoginParams& login;
        IUserVideoArea* video = nullptr;
        IDeviceSettings* settings = nullptr;
    };

    // Menu commands.
    static constexpr int kCmdFloor = 33065;
    static constexpr int kCmdVideo = 33026;
    static constexpr int kCmdDeviceSettings = 33029;
    static constexpr int kCmdKick = 33028;
    static constexpr int kCmdFirstDevice = 33001;
    static constexpr int kMaxDevices = 20;
    static constexpr int kRowHeight = 25;
    static constexpr uint16_t kKickMinutes = 10;

    CUserListCtrl(const Context& context, QWidget* parent = nullptr);

    // 0 when the registry has no such participant; else the row is in.
    int AddUser(uint32_t userId);
    void SelectUser(uint32_t userId);
    void RedrawUser(uint32_t userId);
    // Row of the participant, -1 when there is none.
    int FindRow(uint32_t userId) const;
    uint32_t UserAt(int row) const;
    // The participant the menus act on.
    uint32_t MenuUser() const { return m_menuUser; }

    void TranslateTexts(bool apply);
    // "label:type" of the row's participant, at most 79 characters.
    QString ToolTipText(int row) const;

    // The participant menu set up for the participant (item states and device
    // items), or null when it shows none for them.
    QMenu* PrepareParticipantMenu(uint32_t userId);
    // Takes the device items out again once the menu has closed.
    void EndParticipantMenu();
    // Runs a menu command on the menu user.
    void OnMenuCommand(int commandId);
    QMenu& ParticipantMenu() { return m_participantMenu; }

    // Paints a row of the participant.
    void DrawRow(QPainter& painter, const QRect& rect, uint32_t userId) const;
    // The keys that would move the selection: space, page and arrow keys,
    // home, end, select, print, execute, insert and delete.
    static bool IsSwallowedKey(int key);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void BuildMenus();
    uint8_t OwnUserType() const;
    uint32_t OwnId() const;

    uint32_t m_menuUser = 0;
    QMenu m_participantMenu;
    QMenu m_deviceMenu;
    CSkinMenu m_menuPainter;
    CSkinBitmap m_background;
    QList<QAction*> m_insertedDevices;
    Context m_ctx;

    QImage m_rowBackground;      // 173
    QImage m_rowBackgroundType5; // 647
    QImage m_ownPicture;         // 171
    QImage m_otherPicture;       // 152
    QImage m_audioPicture;       // 165
    QImage m_speakingPicture;    // 156
    QImage m_videoShownPicture;  // 160
    QImage m_videoPicture;       // 163
};
