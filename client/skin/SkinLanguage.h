#pragma once
#include "LanguageManager.h"

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;

// The language manager the skinned windows translate from; none means they
// keep their built-in texts.
CLanguageManager* GetSkinLanguage();
void SetSkinLanguage(CLanguageManager* language);
// Dialogs translate themselves while this is on (from the start). With it off,
// a dialog started while the first Simplified Chinese pack is selected records
// its built-in texts into that pack instead.
bool GetTranslateSwitch();
void SetTranslateSwitch(bool on);
// The "String" text of an id from the selected pack, or empty.
QString PackString(unsigned id);

// Sent to every skinned window after the selected language changed.
inline constexpr QEvent::Type kLanguageChangedEvent = QEvent::Type(QEvent::User + 601);
// Sent to every window after a notice was shown.
inline constexpr QEvent::Type kNoticeShownEvent = QEvent::Type(QEvent::User + 602);

// Dialog controls are known to the language packs by their numeric ids.
void SetControlId(QWidget* widget, unsigned id);
unsigned GetControlId(const QWidget* widget);
QString GetControlText(const QWidget* widget);
void SetControlText(QWidget* widget, const QString& text);

// A real window as the language manager's translation sees it: its title and
// the descendants that carry a control id.
class CWidgetTranslatableWindow : public ITranslatableWindow
{
public:
    explicit CWidgetTranslatableWindow(QWidget* window) : m_window(window) {}
    bool Exists() const override { return !m_window.isNull(); }
    std::string GetTitle() const override;
    void SetTitle(const std::string& text) override;
    std::vector<uint32_t> ChildIds() const override;
    std::string GetChildText(uint32_t controlId) const override;
    void SetChildText(uint32_t controlId, const std::string& text) override;
    void RepaintFrame() override;

private:
    QWidget* Child(uint32_t controlId) const;
    QPointer<QWidget> m_window;
};

bool TranslateDialog(CLanguageManager& language, const QString& section, QWidget* window);
void SaveDialogTexts(CLanguageManager& language, const QString& section, QWidget* window);
// Menu commands carry their command id as the action's data.
bool TranslateMenu(CLanguageManager& language, const QString& section, QMenu* menu);
// Records the menu's present texts in the section under the keys TranslateMenu reads.
void SaveMenuTexts(CLanguageManager& language, const QString& section, QMenu* menu);

// Posts the event type to every widget of the application: the descendants of
// each top-level window depth first, then the window itself.
void SendMessageToThreadWindows(QEvent::Type type);
