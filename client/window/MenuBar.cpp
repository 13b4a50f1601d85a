#include "MenuBar.h"

#include "SkinBitmap.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

CMenuBar::CMenuBar(QWidget* parent) : QWidget(parent)
{
    const QString dir = QStringLiteral("Skins\\Pavistra\\MenuBar\\");
    for (int i = 0; i < kImageButtons; ++i)
        for (int s = 0; s < kStates; ++s)
            m_images[size_t(i)][size_t(s)] =
                LoadSkinImage(dir + QStringLiteral("MenuBarButton%1-%2.bmp").arg(i).arg(s));
    m_backgroundImage = LoadSkinImage(dir + QStringLiteral("MenuBarBk.bmp"));
    m_buttonSize = m_images[0][0].isNull() ? QSize(80, 26) : m_images[0][0].size();
    m_barHeight = m_backgroundImage.isNull() ? m_buttonSize.height() : m_backgroundImage.height();
    m_menu = new QMenu(this);
    setMouseTracking(true);
    setFont(QApplication::font());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

CMenuBar::~CMenuBar() = default;

QSize CMenuBar::sizeHint() const
{
    return QSize(m_buttonSize.width() * std::max(1, VisibleButtonCount()), m_barHeight);
}

bool CMenuBar::Create(QMenuBar* windowMenu)
{
    if (!windowMenu)
        return false;
    m_buttons.clear();
    m_menu->clear();
    const QList<QAction*> actions = windowMenu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        Button button;
        button.action = action;
        if (QMenu* popup = action->menu()) {
            popup->setParent(this, popup->windowFlags());
            button.command = int(i) + 1;
            connect(popup, &QMenu::aboutToHide, this, [this, popup] { OnPopupClosed(popup); });
        } else {
            if (action->parent() == windowMenu)
                action->setParent(this);
            button.command = action->data().toInt();
        }
        m_menu->addAction(action);
        m_buttons.push_back(button);
    }
    // The window keeps no menu of its own: its commands are reached through the bar.
    delete windowMenu;
    if (CLanguageManager* language = GetClientLanguage()) {
        if (GetTranslateSwitch())
            TranslateMenu(*language, QString::fromLatin1(kMenuSection), m_menu);
        else if (language->GetCurSel() >= 0 && language->GetCurSel() == language->FindChinesePack())
            SaveMenuTexts(*language, QString::fromLatin1(kMenuSection), m_menu);
    }
    CopyTexts();
    updateGeometry();
    update();
    return true;
}

void CMenuBar::CopyTexts()
{
    for (Button& button : m_buttons)
        if (!button.hidden)
            button.text = button.action->text().left(1024);
    update();
}

void CMenuBar::HideButton(int index)
{
    if (index < 0 || index >= ButtonCount())
        return;
    m_buttons[size_t(index)].hidden = true;
    m_buttons[size_t(index)].text.clear();
    updateGeometry();
    update();
}

bool CMenuBar::IsButtonHidden(int index) const
{
    return index >= 0 && index < ButtonCount() && m_buttons[size_t(index)].hidden;
}

int CMenuBar::VisibleButtonCount() const
{
    return int(std::count_if(m_buttons.begin(), m_buttons.end(), [](const Button& b) { return !b.hidden; }));
}

QRect CMenuBar::ButtonRect(int index) const
{
    if (index < 0 || index >= ButtonCount() || m_buttons[size_t(index)].hidden)
        return {};
    // A hidden button takes no room.
    int place = 0;
    for (int i = 0; i < index; ++i)
        place += m_buttons[size_t(i)].hidden ? 0 : 1;
    return QRect(QPoint(place * m_buttonSize.width(), 0), m_buttonSize);
}

QString CMenuBar::ButtonText(int index) const
{
    return index >= 0 && index < ButtonCount() ? m_buttons[size_t(index)].text : QString();
}

bool CMenuBar::IsPopupButton(int index) const
{
    return index >= 0 && index < ButtonCount() && m_buttons[size_t(index)].action->menu();
}

int CMenuBar::ButtonCommand(int index) const
{
    return index >= 0 && index < ButtonCount() ? m_buttons[size_t(index)].command : 0;
}

int CMenuBar::ButtonAt(const QPoint& point) const
{
    for (int i = 0; i < ButtonCount(); ++i)
        if (ButtonRect(i).contains(point))
            return i;
    return -1;
}

void CMenuBar::ClickButton(int index)
{
    if (index < 0 || index >= ButtonCount() || IsButtonHidden(index))
        return;
    if (IsPopupButton(index))
        OpenPopup(index);
    else if (m_buttons[size_t(index)].action->isEnabled())
        m_buttons[size_t(index)].action->trigger();
}

void CMenuBar::OpenPopup(int index)
{
    if (!IsPopupButton(index))
        return;
    // The popup at position (command - 1) of the menu.
    const QList<QAction*> actions = m_menu->actions();
    const int position = ButtonCommand(index) - 1;
    QMenu* popup = position >= 0 && position < actions.size() ? actions[position]->menu() : nullptr;
    if (!popup)
        return;
    if (m_openMenu && m_openMenu != popup)
        m_openMenu->hide();
    m_openIndex = index;
    m_openMenu = popup;
    m_hotTimer.start(kHotTrackMs, this);
    update();
    popup->popup(mapToGlobal(ButtonRect(index).bottomLeft() + QPoint(0, 1)));
}

void CMenuBar::OnPopupClosed(QMenu* menu)
{
    if (menu != m_openMenu)
        return;
    m_justClosedIndex = m_openIndex;
    m_hotTimer.stop();
    m_openIndex = -1;
    m_openMenu = nullptr;
    m_downIndex = -1;
    // The pointer may have left the bar while the popup held it.
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    m_hotIndex = rect().contains(pointer) ? ButtonAt(pointer) : -1;
    update();
    // The press that closed the popup is delivered before this runs out.
    QTimer::singleShot(0, this, [this] { m_justClosedIndex = -1; });
}

void CMenuBar::HotTrackAt(const QPoint& globalPos)
{
    if (m_openIndex < 0)
        return;
    const QPoint local = mapFromGlobal(globalPos);
    if (!rect().contains(local))
        return;
    const int index = ButtonAt(local);
    if (index < 0 || index == m_openIndex || !IsPopupButton(index))
        return;
    // Close the open popup and open the neighbour, directly.
    if (m_openMenu)
        m_openMenu->hide();
    m_justClosedIndex = -1;
    OpenPopup(index);
}

void CMenuBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_hotTimer.timerId())
        HotTrackAt(QCursor::pos());
    else
        QWidget::timerEvent(event);
}

bool CMenuBar::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent) {
        if (CLanguageManager* language = GetClientLanguage())
            TranslateMenu(*language, QString::fromLatin1(kMenuSection), m_menu);
        CopyTexts();
        return true;
    }
    return QWidget::event(event);
}

const QImage& CMenuBar::Image(int index, int state) const
{
    // Six pictures: buttons beyond the sixth wear the sixth's.
    return m_images[size_t(std::min(index, kImageButtons - 1))][size_t(state)];
}

void CMenuBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_backgroundImage.isNull())
        p.fillRect(rect(), QColor::fromRgb(kSkinFaceColour));
    else
        p.fillRect(rect(), QBrush(m_backgroundImage));
    p.setFont(font());
    for (int i = 0; i < ButtonCount(); ++i) {
        if (IsButtonHidden(i))
            continue;
        const QRect r = ButtonRect(i);
        const bool pressed = i == m_openIndex || i == m_downIndex;
        const int state = pressed ? 2 : i == m_hotIndex ? 1 : 0;
        const QImage& image = Image(i, state);
        if (!image.isNull())
            p.drawImage(r.topLeft(), image);
        const int shift = pressed ? 1 : 0;
        const QRect text(r.left() + r.height() + 10 + shift, r.top() + 2 + shift, r.width() - r.height() - 10,
                         r.height() - 2);
        p.setPen(QColor(0x1C, 0x24, 0x33));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_buttons[size_t(i)].text);
    }
}

void CMenuBar::mouseMoveEvent(QMouseEvent* event)
{
    const int hot = ButtonAt(event->position().toPoint());
    if (hot != m_hotIndex) {
        m_hotIndex = hot;
        update();
    }
}

void CMenuBar::leaveEvent(QEvent*)
{
    m_hotIndex = -1;
    update();
}

// A bar hidden under the pointer (full screen) gets no leave: shown again,
// its button must not stay lit.
void CMenuBar::hideEvent(QHideEvent* event)
{
    m_hotIndex = -1;
    QWidget::hideEvent(event);
}

void CMenuBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = ButtonAt(event->position().toPoint());
    if (index < 0 || index == m_justClosedIndex)
        return;
    if (IsPopupButton(index)) {
        OpenPopup(index);
    } else {
        m_downIndex = index;
        update();
    }
}

void CMenuBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_downIndex < 0)
        return;
    const int index = m_downIndex;
    m_downIndex = -1;
    update();
    if (ButtonAt(event->position().toPoint()) == index)
        ClickButton(index);
}
