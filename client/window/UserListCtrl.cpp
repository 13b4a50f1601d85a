#include "UserListCtrl.h"

#include "CmdManager.h"
#include "ConferencePanels.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "UserManager.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr unsigned kIdsUserLeft = 61493;
constexpr int kUserLeftTimeoutMs = 5000;
constexpr const char* kUserTypeSection = "UserStye";
constexpr uint32_t kTypeLabel = 65446;
constexpr uint32_t kFirstTypeText = 65441; // types 1 to 4
constexpr uint32_t kOtherTypeText = 65445;
constexpr int kMaxToolTip = 79;

QImage Bitmap(int id)
{
    return LoadSkinImage(QStringLiteral("Skins\\Pavistra\\Bitmaps\\%1.bmp").arg(id));
}

QString SectionText(const char* section, uint32_t id)
{
    std::string text;
    if (CLanguageManager* language = GetClientLanguage())
        language->GetItemString(section, id, text);
    return QString::fromStdString(text);
}

// Rows are painted from the registry by the list itself.
class UserRowDelegate : public QStyledItemDelegate
{
public:
    explicit UserRowDelegate(CUserListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_list->DrawRow(*painter, option.rect, index.data(Qt::UserRole).toUInt());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(m_list->viewport()->width(), CUserListCtrl::kRowHeight);
    }

private:
    CUserListCtrl* m_list;
};

} // namespace

CUserListCtrl::CUserListCtrl(const Context& context, QWidget* parent) : QListWidget(parent), m_ctx(context)
{
    setItemDelegate(new UserRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_background.LoadFromFile(QStringLiteral("Skins\\Pavistra\\DlgLeft\\userlist_bk.bmp"), 10, 20, true);

    m_rowBackground = Bitmap(173);
    m_rowBackgroundType5 = Bitmap(647);
    m_ownPicture = Bitmap(171);
    m_otherPicture = Bitmap(152);
    m_audioPicture = Bitmap(165);
    m_speakingPicture = Bitmap(156);
    m_videoShownPicture = Bitmap(160);
    m_videoPicture = Bitmap(163);

    BuildMenus();
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_menuUser = UserAt(row);
    });
    // Rows go by the list box's own operations too (the left panel takes them
    // out): the index follows every way out.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { ForgetRows(first, last); });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { ForgetAllRows(); });

    if (CLanguageManager* language = GetClientLanguage()) {
        if (GetTranslateSwitch())
            TranslateTexts(true);
        else if (language->GetCurSel() >= 0 && language->GetCurSel() == language->FindChinesePack())
            TranslateTexts(false);
    }
}

CUserListCtrl::~CUserListCtrl()
{
    // The model empties itself as the base class deletes it, after this
    // object's index is gone.
    model()->disconnect(this);
}

void CUserListCtrl::BuildMenus()
{
    // The program's own texts; the language packs translate them.
    const struct
    {
        int id;
        const char* text;
    } items[] = {
        {kCmdFloor, "Floor"},
        {kCmdVideo, "Video"},
        {0, nullptr},
        {kCmdDeviceSettings, "Device settings"},
        {kCmdKick, "Remove from the conference"},
    };
    for (const auto& item : items) {
        if (!item.text) {
            m_participantMenu.addSeparator();
            continue;
        }
        QAction* action = m_participantMenu.addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        action->setCheckable(item.id == kCmdFloor || item.id == kCmdVideo);
    }
    for (int i = 0; i < kMaxDevices; ++i) {
        QAction* action = m_deviceMenu.addAction(QStringLiteral("Video device %1").arg(i + 1));
        action->setData(kCmdFirstDevice + i);
        action->setCheckable(true);
    }
    m_menuPainter.Attach(&m_participantMenu);
}

void CUserListCtrl::TranslateTexts(bool apply)
{
    if (CLanguageManager* language = GetClientLanguage()) {
        if (apply) {
            TranslateMenu(*language, QStringLiteral("ChairControlMenu"), &m_participantMenu);
            TranslateMenu(*language, QStringLiteral("VideoDeviceMenu"), &m_deviceMenu);
        } else {
            SaveMenuTexts(*language, QStringLiteral("ChairControlMenu"), &m_participantMenu);
            SaveMenuTexts(*language, QStringLiteral("VideoDeviceMenu"), &m_deviceMenu);
        }
    }
    setFocus();
}

uint32_t CUserListCtrl::OwnId() const
{
    return m_ctx.login.userId;
}

uint8_t CUserListCtrl::OwnUserType() const
{
    uint8_t type = 0;
    m_ctx.users.GetUserType(OwnId(), type);
    return type;
}

uint32_t CUserListCtrl::UserAt(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

int CUserListCtrl::FindRow(uint32_t userId) const
{
    int found = -1;
    const auto [begin, end] = m_rows.equal_range(userId);
    for (auto it = begin; it != end; ++it) {
        const int at = row(it->second);
        if (found < 0 || at < found)
            found = at;
    }
    return found;
}

int CUserListCtrl::AddUser(uint32_t userId)
{
    UserEntry entry;
    if (!m_ctx.users.GetUser(userId, entry))
        return 0;
    int position = 0;
    int place = -1;
    if (userId == OwnId()) {
        ++m_ownRows;
    } else {
        // After the own rows and every other row of this type or a lower one:
        // equal types keep their order of arrival.
        position = m_ownRows;
        for (const auto& [type, rows] : m_rowsOfType) {
            if (type > entry.bUserType)
                break;
            position += rows;
        }
        ++m_rowsOfType[entry.bUserType];
        place = entry.bUserType;
    }
    auto* row = new QListWidgetItem;
    row->setData(Qt::UserRole, QVariant::fromValue<uint>(userId));
    row->setData(kPlaceRole, place);
    insertItem(position, row);
    m_rows.emplace(userId, row);
    return 1;
}

void CUserListCtrl::ForgetRows(int first, int last)
{
    for (int at = first; at <= last; ++at) {
        QListWidgetItem* row = item(at);
        if (!row)
            continue;
        const int place = row->data(kPlaceRole).toInt();
        if (place < 0) {
            --m_ownRows;
        } else {
            const auto type = m_rowsOfType.find(uint8_t(place));
            if (type != m_rowsOfType.end() && --type->second == 0)
                m_rowsOfType.erase(type);
        }
        const auto [begin, end] = m_rows.equal_range(row->data(Qt::UserRole).toUInt());
        for (auto it = begin; it != end; ++it) {
            if (it->second == row) {
                m_rows.erase(it);
                break;
            }
        }
    }
}

void CUserListCtrl::ForgetAllRows()
{
    m_rows.clear();
    m_ownRows = 0;
    m_rowsOfType.clear();
}

void CUserListCtrl::SelectUser(uint32_t userId)
{
    const int row = FindRow(userId);
    if (row >= 0)
        setCurrentRow(row);
}

void CUserListCtrl::RedrawUser(uint32_t userId)
{
    if (m_rows.find(userId) == m_rows.end())
        return;
    m_pendingRedraw.insert(userId);
    if (m_redrawPosted)
        return;
    m_redrawPosted = true;
    // Finding a row's place lays the whole list out anew after every join:
    // done once for all the changes of this turn.
    QMetaObject::invokeMethod(
        this, [this] { RedrawPendingRows(); }, Qt::QueuedConnection);
}

void CUserListCtrl::RedrawPendingRows()
{
    m_redrawPosted = false;
    // More rows than the list shows: repainting what it shows is less work.
    if (qsizetype(m_pendingRedraw.size()) > viewport()->height() / kRowHeight + 1) {
        viewport()->update();
    } else {
        for (uint32_t userId : m_pendingRedraw) {
            const auto [begin, end] = m_rows.equal_range(userId);
            for (auto it = begin; it != end; ++it)
                viewport()->update(visualItemRect(it->second));
        }
    }
    m_pendingRedraw.clear();
}

void CUserListCtrl::DrawRow(QPainter& p, const QRect& r, uint32_t userId) const
{
    UserEntry entry;
    if (!userId || !m_ctx.users.GetUser(userId, entry))
        return;
    const QImage& background = entry.bUserType == 5 ? m_rowBackgroundType5 : m_rowBackground;
    int x = r.left() + (r.width() - background.width()) / 2;
    p.drawImage(x, r.top(), background);

    x += 2;
    const QImage& person = userId == OwnId() ? m_ownPicture : m_otherPicture;
    const int y = r.top() + (r.height() - person.height()) / 2;
    p.drawImage(x, y, person);
    x += person.width();

    p.save();
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(x, r.top() + 5), r.bottomRight()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(entry.name));
    p.restore();

    // The audio picture keeps its width whether or not it is drawn, so the
    // video picture stays in its column.
    x += 90 + person.width();
    const QImage& audio = entry.bSpeekStatus == 2 ? m_speakingPicture : m_audioPicture;
    if (entry.bHasAudio)
        p.drawImage(x, y, audio);
    x += audio.width();
    if (entry.bHasVideo)
        p.drawImage(x, y, entry.videoState != 0 ? m_videoShownPicture : m_videoPicture);
}

QString CUserListCtrl::ToolTipText(int row) const
{
    uint32_t typeText = kOtherTypeText;
    uint8_t type = 0;
    if (m_ctx.users.GetUserType(UserAt(row), type) && type >= 1 && type <= 4)
        typeText = kFirstTypeText + type - 1;
    QString text = SectionText(kUserTypeSection, kTypeLabel) + QLatin1Char(':') +
                   SectionText(kUserTypeSection, typeText);
    if (text.size() > kMaxToolTip) {
        text.truncate(kMaxToolTip);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

bool CUserListCtrl::IsSwallowedKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Select:
    case Qt::Key_Print:
    case Qt::Key_Execute:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

void CUserListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (IsSwallowedKey(event->key())) {
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CUserListCtrl::keyReleaseEvent(QKeyEvent* event)
{
    if (IsSwallowedKey(event->key())) {
        event->accept();
        return;
    }
    QListWidget::keyReleaseEvent(event);
}

bool CUserListCtrl::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent) {
        TranslateTexts(true);
        return true;
    }
    return QListWidget::event(event);
}

bool CUserListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QListWidgetItem* row = itemAt(help->pos());
        if (!row) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), ToolTipText(this->row(row)), viewport(), visualItemRect(row));
        return true;
    }
    return QListWidget::viewportEvent(event);
}

void CUserListCtrl::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(viewport());
        if (m_background.IsEmpty())
            p.fillRect(viewport()->rect(), QColor::fromRgb(kSkinFaceColour));
        else
            m_background.Draw(p, 0, 0, viewport()->width(), viewport()->height());
    }
    QListWidget::paintEvent(event);
}

QMenu* CUserListCtrl::PrepareParticipantMenu(uint32_t userId)
{
    UserEntry m;
    if (!m_ctx.users.GetUser(userId, m) || m.bUserType == 5)
        return nullptr;
    const uint8_t ownType = OwnUserType();
    for (QAction* action : m_participantMenu.actions()) {
        switch (action->data().toInt()) {
        case kCmdFloor:
            action->setEnabled(m.bHasAudio && m.bUserType != 3);
            action->setChecked(m.bSpeekStatus == 2);
            break;
        case kCmdVideo:
            action->setEnabled(m.bHasVideo && m.bUserType != 3);
            action->setChecked(m.videoState == 1 || m.videoState == 2);
            break;
        case kCmdDeviceSettings:
            action->setEnabled(m_ctx.users.IsUserExist(OwnId()));
            break;
        case kCmdKick:
            action->setEnabled(userId != OwnId() && (ownType == 1 || m.bUserType != 1));
            break;
        default:
            break;
        }
    }
    EndParticipantMenu();
    if (ownType == 1 && m.bUserType != 3 && m.nVideoDeviceCount >= 2) {
        const int devices = std::min<int>(m.nVideoDeviceCount, kMaxDevices);
        for (int i = 0; i < devices; ++i) {
            QAction* device = m_deviceMenu.actions().at(i);
            device->setChecked(i == m.nCurVideoDevIndex);
            m_insertedDevices.append(device);
        }
        m_participantMenu.insertActions(m_participantMenu.actions().value(0), m_insertedDevices);
    }
    return &m_participantMenu;
}

void CUserListCtrl::EndParticipantMenu()
{
    for (QAction* device : m_insertedDevices)
        m_participantMenu.removeAction(device);
    m_insertedDevices.clear();
}

void CUserListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_ctx.users.IsUserExist(OwnId()))
        return;
    const QListWidgetItem* row = itemAt(event->pos());
    const uint32_t userId = row ? row->data(Qt::UserRole).toUInt() : 0;
    if (!userId)
        return;
    m_menuUser = userId;
    QMenu* menu = PrepareParticipantMenu(userId);
    if (!menu)
        return;
    // The menu runs its own event loop: the list (and the participant) may be
    // gone when it returns, so the command looks the participant up afresh.
    QPointer<CUserListCtrl> alive(this);
    QAction* chosen = menu->exec(event->globalPos());
    if (!alive)
        return;
    const int command = chosen ? chosen->data().toInt() : 0;
    EndParticipantMenu();
    if (command)
        OnMenuCommand(command);
}

void CUserListCtrl::OnMenuCommand(int command)
{
    const uint32_t id = m_menuUser;
    const bool own = id == OwnId();
    UserEntry m;
    const bool found = m_ctx.users.GetUser(id, m);
    switch (command) {
    case kCmdFloor:
        if (found && m.bHasAudio && m.bUserType != 3)
            m_ctx.commands.SendSetUserSpeak(id, m.bSpeekStatus == 2 ? 0 : 1);
        return;
    case kCmdVideo: {
        if (!found) {
            ShowInfoMessageById(kIdsUserLeft, kUserLeftTimeoutMs);
            return;
        }
        if ((!m.bHasVideo && !m.bHasAudio) || (!own && m.bUserType != 1))
            return;
        uint8_t state = m.videoState;
        if (state == 0) {
            if (m_ctx.video && m_ctx.video->AddUserVideo(m.name, id)) {
                if (!own)
                    m_ctx.commands.SendRequestVideo(id);
                state = own ? 2 : 1;
            }
        } else {
            if (m_ctx.video)
                m_ctx.video->RemoveUserVideo(id);
            if (!own)
                m_ctx.commands.SendStopVideo(id);
            state = 0;
        }
        m_ctx.users.SetVideoState(id, state);
        RedrawUser(id);
        return;
    }
    case kCmdDeviceSettings:
        if (id && m_ctx.settings) {
            if (own)
                m_ctx.settings->ShowLocalSettings();
            else
                m_ctx.settings->OpenForUser(id);
        }
        return;
    case kCmdKick:
        if (!own)
            m_ctx.commands.SendKickUser(id, kKickMinutes);
        return;
    default:
        break;
    }
    if (command >= kCmdFirstDevice && command < kCmdFirstDevice + kMaxDevices && OwnUserType() == 1) {
        const auto index = static_cast<uint8_t>(command - kCmdFirstDevice);
        if (own) {
            if (m_ctx.settings)
                m_ctx.settings->SwitchVideoDevice(index);
        } else {
            m_ctx.commands.SendSelectVideoDevice(id, index);
        }
    }
}
