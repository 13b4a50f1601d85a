#include "DlgChat.h"

#include "BmpButton.h"
#include "ByteIo.h"
#include "CmdManager.h"
#include "ColourButton.h"
#include "Commands.h"
#include "DBEdit.h"
#include "LoginParams.h"
#include "PackText.h"
#include "SkinLanguage.h"
#include "UserManager.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <random>

namespace {

// Texts shown when no language pack has them.
QString PackOr(unsigned id, const char* fallback)
{
    const QString text = PackString(id);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

constexpr int kRowInset = 3;

// The addressee box of a conference of thousands: each entry's width is
// measured once, as the entry comes (and again only when its text or the font
// changes), and the box's size follows the widest one kept, so an entry added
// or removed costs the same however many there are. A box that fits itself to
// its contents measures every entry again at each change instead.
class AddresseeBox final : public QComboBox
{
public:
    explicit AddresseeBox(QWidget* parent) : QComboBox(parent)
    {
        const QAbstractItemModel* entries = model();
        connect(entries, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { Measure(first, last); });
        connect(entries, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { Forget(first, last); });
        connect(entries, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) {
                        Forget(top.row(), bottom.row());
                        Measure(top.row(), bottom.row());
                    }
                });
        connect(entries, &QAbstractItemModel::modelReset, this, [this] { MeasureAll(); });
    }

    // The size the widest entry needs to show whole, framed by the style as
    // Qt's own box frames its contents (seven x's wide when it has none).
    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        const int textWidth =
            m_widths.empty() ? 7 * metrics.horizontalAdvance(u'x') : m_widths.rbegin()->first;
        const QSize contents(textWidth, std::max(int(std::ceil(QFontMetricsF(metrics).height())), 14) + 2);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QComboBox::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            MeasureAll();
    }

private:
    // The width an entry's text takes, kept with the entry for its removal.
    static constexpr int kWidthRole = Qt::UserRole + 1;

    int TextWidth(const QString& text) const { return fontMetrics().boundingRect(text).width(); }
    void Measure(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const int width = TextWidth(itemText(row));
            setItemData(row, width, kWidthRole);
            ++m_widths[width];
        }
    }
    void Forget(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            const QVariant width = itemData(row, kWidthRole);
            if (!width.isValid())
                continue;
            const auto kept = m_widths.find(width.toInt());
            if (kept != m_widths.end() && --kept->second == 0)
                m_widths.erase(kept);
        }
    }
    void MeasureAll()
    {
        m_widths.clear();
        if (count() > 0)
            Measure(0, count() - 1);
    }

    std::map<int, int> m_widths; // width -> entries of that width
};

} // namespace

CDlgChat::CDlgChat(CCmdManager& commands, const CUserManager& users, const LoginParams& login,
                   QWidget* parent)
    : CDBDialog(QStringLiteral("CDlgChat"), parent, Qt::Widget), m_commands(commands), m_users(users),
      m_login(login)
{
    // QDialog turns a plain widget into a dialog window; the panel is a child.
    setWindowFlags(Qt::Widget);
    m_send = new CCommonButton(this);
    m_send->setText(QStringLiteral("Send"));
    SetControlId(m_send, kIdSend);
    m_addressees = new AddresseeBox(this);
    m_addressees->setFrame(false);
    m_addressees->setFixedHeight(22);
    m_history = new QTextEdit(this);
    m_history->setReadOnly(true);
    m_history->setAcceptRichText(false);
    m_history->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_history->setFrameShape(QFrame::NoFrame);
    m_input = new CDBEdit(this);
    m_input->setMaxLength(kMaxInput);
    m_colour = new CColourButton(this);

    // The own text colour is chosen once per run, at random.
    std::mt19937 draw(static_cast<unsigned>(std::time(nullptr)));
    const int red = int(draw() % 255), green = int(draw() % 255), blue = int(draw() % 255);
    m_colour->SetColour(QColor(red, green, blue));
    m_colour->SetDefaultText(PackOr(kIdsDefaultColour, "Automatic"));
    m_lineFormat = PackOr(kIdsLineFormat, "%s %s to %s: %s");
    m_bottomBar.LoadFromFile(QStringLiteral("Skins\\Pavistra\\DlgRight\\DlgChatBottomBar.bmp"), 5, 20, true);

    QPalette pal = m_history->palette();
    pal.setColor(QPalette::Base, QColor::fromRgb(kHistoryBackground));
    m_history->setPalette(pal);

    connect(m_send, &QPushButton::clicked, this, [this] { OnSend(); });
    m_send->setDefault(true);
}

void CDlgChat::OnInitDialog()
{
    CDBDialog::OnInitDialog();
    FillUserList();
}

QString CDlgChat::EverybodyText() const
{
    const QByteArray word = PackOr(kIdsEverybody, "Everybody").toUtf8();
    const std::string_view cut =
        CutUtf8(std::string_view(word.constData(), size_t(word.size())), kMaxEverybodyBytes);
    return QString::fromUtf8(cut.data(), qsizetype(cut.size()));
}

void CDlgChat::FillUserList()
{
    m_addressees->clear();
    const int count = m_users.GetCount();
    for (int i = 0; i < count; ++i) {
        UserEntry entry;
        if (!m_users.GetUserAt(i, entry) || entry.userId == m_login.userId || entry.bUserType == 5)
            continue;
        m_addressees->addItem(QString::fromUtf8(entry.name), QVariant::fromValue<uint32_t>(entry.userId));
    }
    m_addressees->insertItem(0, EverybodyText(), QVariant::fromValue<uint32_t>(0));
    m_addressees->setCurrentIndex(0);
    LayoutControls();
}

void CDlgChat::AddUser(uint32_t userId)
{
    std::string name;
    m_users.GetUserName(userId, name);
    m_addressees->addItem(QString::fromStdString(name), QVariant::fromValue<uint32_t>(userId));
    LayoutControls();
}

void CDlgChat::RemoveUser(uint32_t userId)
{
    const int index = m_addressees->findData(QVariant::fromValue<uint32_t>(userId));
    if (index < 0)
        return;
    if (index == m_addressees->currentIndex())
        m_addressees->setCurrentIndex(0);
    m_addressees->removeItem(index);
    LayoutControls();
}

void CDlgChat::OnChatReceived(uint32_t addresseeId, uint32_t senderId, uint32_t colour, std::string_view text)
{
    std::string sender;
    if (!m_users.GetUserName(senderId, sender))
        return;
    std::string addressee;
    if (addresseeId == 0)
        addressee = EverybodyText().toStdString();
    else if (!m_users.GetUserName(addresseeId, addressee))
        return;
    AppendLine(sender, addressee, text, ColorRefToQColor(colour));
}

void CDlgChat::OnChatReceived(uint32_t addresseeId, const ChatMsg& message)
{
    OnChatReceived(addresseeId, message.senderUserID, message.textColor, message.text);
}

void CDlgChat::OnSend()
{
    const QString input = m_input->text();
    if (input.isEmpty()) {
        m_input->setFocus();
        return;
    }
    const int selected = m_addressees->currentIndex();
    if (selected < 0)
        return;
    const uint32_t addresseeId = m_addressees->itemData(selected).value<uint32_t>();
    const QByteArray text = input.toUtf8();
    const QColor colour = m_colour->Colour();
    m_commands.SendChat(addresseeId, QColorToColorRef(colour),
                        reinterpret_cast<const uint8_t*>(text.constData()), uint32_t(text.size()));
    // The server does not send the own line back.
    AppendLine(PackOr(kIdsMe, "Me").toStdString(), m_addressees->itemText(selected).toStdString(),
               std::string_view(text.constData(), size_t(text.size())), colour);
    m_input->clear();
    m_input->setFocus();
}

std::string CDlgChat::TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

void CDlgChat::AppendLine(const std::string& sender, const std::string& addressee, std::string_view text,
                          const QColor& colour)
{
    // Names and text come from other participants: they are inserted as plain
    // text, never read as markup, and bad UTF-8 shows as replacement characters.
    const std::string line =
        FormatPackText(m_lineFormat.toStdString(), {TimeStamp(), sender, addressee, text});
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    QTextCursor cursor(m_history->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_history->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(QString::fromUtf8(line.data(), qsizetype(line.size())), format);
    QScrollBar* bar = m_history->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CDlgChat::TranslateTexts(bool apply)
{
    if (apply) {
        const int selected = m_addressees->currentIndex();
        if (m_addressees->count() > 0)
            m_addressees->setItemText(0, EverybodyText());
        m_addressees->setCurrentIndex(selected);
        LayoutControls();
        m_lineFormat = PackOr(kIdsLineFormat, "%s %s to %s: %s");
        m_colour->SetDefaultText(PackOr(kIdsDefaultColour, "Automatic"));
    }
    CDBDialog::TranslateTexts(apply);
}

void CDlgChat::LayoutControls()
{
    const int w = width(), h = height();
    const int rowHeight = m_addressees->height();
    const int top = h - kRowInset - rowHeight;
    const int left = kRowInset, right = w - kRowInset;
    // The box keeps its 80 pixels unless an entry needs more to show whole,
    // and then takes no more than a third of the row.
    const int listWidth = std::clamp(m_addressees->sizeHint().width(), kAddresseeWidth,
                                     std::max(kAddresseeWidth, (right - left) / 3));
    m_addressees->setGeometry(left, top, listWidth, rowHeight);
    const int listRight = left + listWidth;
    m_colour->setGeometry(listRight - 1, top, 35, rowHeight);
    const int inputLeft = listRight + 34 + 8;
    m_input->setGeometry(inputLeft, top, std::max(0, right - 55 - inputLeft), rowHeight);
    m_send->setGeometry(right - 50, top, 50, rowHeight);
    m_send->show();
    const int barHeight = m_bottomBar.GetHeight() > 0 ? m_bottomBar.GetHeight() : rowHeight + 2 * kRowInset;
    m_history->setGeometry(0, 0, w, std::max(0, h - barHeight));
}

void CDlgChat::resizeEvent(QResizeEvent* event)
{
    CDBDialog::resizeEvent(event);
    LayoutControls();
}

void CDlgChat::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int barHeight = m_bottomBar.GetHeight();
    if (barHeight > 0 && !m_bottomBar.IsEmpty())
        m_bottomBar.Draw(p, 0, height() - barHeight, width(), barHeight);
    else
        p.fillRect(rect(), QColor::fromRgb(kSkinFaceColour));
}
