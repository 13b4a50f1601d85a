#include "SkinLanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace {
CLanguageManager* g_language = nullptr;
bool g_translate = true;
constexpr const char* kControlIdProperty = "quillonControlId";

void PostToTree(QWidget* widget, QEvent::Type type)
{
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            PostToTree(w, type);
    }
    QCoreApplication::postEvent(widget, new QEvent(type));
}

std::string ToStd(const QString& text)
{
    return text.toStdString();
}

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}
} // namespace

CLanguageManager* GetSkinLanguage()
{
    return g_language;
}

void SetSkinLanguage(CLanguageManager* language)
{
    g_language = language;
}

bool GetTranslateSwitch()
{
    return g_translate;
}

void SetTranslateSwitch(bool on)
{
    g_translate = on;
}

QString PackString(unsigned id)
{
    return g_language ? FromStd(g_language->String(id)) : QString();
}

void SetControlId(QWidget* widget, unsigned id)
{
    widget->setProperty(kControlIdProperty, id);
}

unsigned GetControlId(const QWidget* widget)
{
    return widget->property(kControlIdProperty).toUInt();
}

QString GetControlText(const QWidget* widget)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(widget))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(widget))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(widget))
        return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(widget))
        return g->title();
    return widget->windowTitle();
}

void SetControlText(QWidget* widget, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(widget))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(widget))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(widget))
        e->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(widget))
        g->setTitle(text);
    else
        widget->setWindowTitle(text);
    widget->update();
}

std::string CWidgetTranslatableWindow::GetTitle() const
{
    return m_window ? ToStd(m_window->windowTitle()) : std::string();
}

void CWidgetTranslatableWindow::SetTitle(const std::string& text)
{
    if (m_window)
        m_window->setWindowTitle(FromStd(text));
}

std::vector<uint32_t> CWidgetTranslatableWindow::ChildIds() const
{
    std::vector<uint32_t> ids;
    if (!m_window)
        return ids;
    for (QWidget* child : m_window->findChildren<QWidget*>()) {
        if (const unsigned id = GetControlId(child); id != 0)
            ids.push_back(id);
    }
    return ids;
}

QWidget* CWidgetTranslatableWindow::Child(uint32_t controlId) const
{
    if (!m_window)
        return nullptr;
    for (QWidget* child : m_window->findChildren<QWidget*>()) {
        if (GetControlId(child) == controlId)
            return child;
    }
    return nullptr;
}

std::string CWidgetTranslatableWindow::GetChildText(uint32_t controlId) const
{
    QWidget* child = Child(controlId);
    return child ? ToStd(GetControlText(child)) : std::string();
}

void CWidgetTranslatableWindow::SetChildText(uint32_t controlId, const std::string& text)
{
    if (QWidget* child = Child(controlId))
        SetControlText(child, FromStd(text));
}

void CWidgetTranslatableWindow::RepaintFrame()
{
    if (m_window)
        m_window->update();
}

bool TranslateDialog(CLanguageManager& language, const QString& section, QWidget* window)
{
    if (!window || section.isEmpty())
        return false;
    CWidgetTranslatableWindow adapter(window);
    return language.TranslateDialog(ToStd(section).c_str(), &adapter) != 0;
}

void SaveDialogTexts(CLanguageManager& language, const QString& section, QWidget* window)
{
    if (!window || section.isEmpty())
        return;
    language.SaveDialogTexts(ToStd(section), CWidgetTranslatableWindow(window));
}

namespace {
std::vector<MenuItem> ReadMenu(QMenu* menu)
{
    std::vector<MenuItem> items;
    for (QAction* action : menu->actions()) {
        MenuItem item;
        if (action->isSeparator()) {
            item.kind = MenuItem::Kind::Separator;
        } else if (QMenu* sub = action->menu()) {
            item.kind = MenuItem::Kind::Popup;
            item.items = ReadMenu(sub);
        } else {
            item.commandId = action->data().toInt();
        }
        item.text = ToStd(action->text());
        items.push_back(std::move(item));
    }
    return items;
}

void WriteMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size() && size_t(i) < items.size(); ++i) {
        QAction* action = actions[i];
        const MenuItem& item = items[size_t(i)];
        if (item.kind == MenuItem::Kind::Separator)
            continue;
        action->setText(FromStd(item.text));
        if (QMenu* sub = action->menu())
            WriteMenu(sub, item.items);
    }
}
} // namespace

bool TranslateMenu(CLanguageManager& language, const QString& section, QMenu* menu)
{
    if (!menu || section.isEmpty())
        return false;
    std::vector<MenuItem> items = ReadMenu(menu);
    if (!language.TranslateMenu(ToStd(section).c_str(), &items))
        return false;
    WriteMenu(menu, items);
    return true;
}

void SaveMenuTexts(CLanguageManager& language, const QString& section, QMenu* menu)
{
    if (menu && !section.isEmpty())
        language.SaveMenuTexts(ToStd(section), ReadMenu(menu));
}

void SendMessageToThreadWindows(QEvent::Type type)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        PostToTree(top, type);
}
