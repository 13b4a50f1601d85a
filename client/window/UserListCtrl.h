#pragma once
#include "SkinBitmap.h"
#include "SkinMenu.h"

#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

class CCmdManager;
class CUserManager;
class IDeviceSettings;
class IUserVideoArea;
struct LoginParams;
struct UserEntry;

// The participant list: one 25-pixel row per participant that holds only the
// user id; everything a row shows is read from the registry when it is
// painted. A right-click opens the participant menu. The rows are found by
// user id and placed by user type from counts kept beside them, so a join,
// a change or a departure in a conference of thousands looks at no other row;
// repaints asked for during one turn of the event loop are done together on
// the next.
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
    ~CUserListCtrl() override;

    // 0 when the registry has no such participant; else the row is in: the
    // own participant's at the top, another's after every row of its user
    // type or a lower one.
    int AddUser(uint32_t userId);
    void SelectUser(uint32_t userId);
    // The row is repainted on the next turn of the event loop, once however
    // often it was asked for.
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
    // Where a row's user type is kept for its place; the own row keeps -1.
    static constexpr int kPlaceRole = Qt::UserRole + 1;

    void BuildMenus();
    // Takes the rows that leave the list out of the index and the counts.
    void ForgetRows(int first, int last);
    void ForgetAllRows();
    void RedrawPendingRows();
    uint8_t OwnUserType() const;
    uint32_t OwnId() const;

    uint32_t m_menuUser = 0;
    QMenu m_participantMenu;
    QMenu m_deviceMenu;
    CSkinMenu m_menuPainter;
    CSkinBitmap m_background;
    QList<QAction*> m_insertedDevices;
    Context m_ctx;

    // Every row by its participant's id (an id the registry holds twice has two).
    std::unordered_multimap<uint32_t, QListWidgetItem*> m_rows;
    // Rows at the top that are the own participant's, and the other rows by user type.
    int m_ownRows = 0;
    std::map<uint8_t, int> m_rowsOfType;
    // Participants whose rows wait for the next turn's repaint.
    std::unordered_set<uint32_t> m_pendingRedraw;
    bool m_redrawPosted = false;

    QImage m_rowBackground;      // 173
    QImage m_rowBackgroundType5; // 647
    QImage m_ownPicture;         // 171
    QImage m_otherPicture;       // 152
    QImage m_audioPicture;       // 165
    QImage m_speakingPicture;    // 156
    QImage m_videoShownPicture;  // 160
    QImage m_videoPicture;       // 163
};
