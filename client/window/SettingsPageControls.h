#pragma once
#include <QComboBox>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "BuiltinTexts.h"
#include "SkinLanguage.h"

// Helpers the device settings pages share: their colour, texts by id, and
// lists whose entries carry the index they stand for as item data.
namespace settingspage {

inline const QColor kBackground(243, 253, 255);

inline void PaintBackground(QWidget* page)
{
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::Button, kBackground);
    page->setPalette(pal);
}

// The text of an id in the selected pack, else the program's own.
inline QString Text(uint32_t id)
{
    if (CLanguageManager* language = GetClientLanguage())
        return QString::fromStdString(language->String(id));
    const char* builtin = FindBuiltinText(BuiltinStrings(), id);
    return builtin ? QString::fromUtf8(builtin) : QString();
}

// The item data of the selected entry, or -1 without a selection.
inline int SelectedData(const QComboBox* list)
{
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

// Selects the entry whose item data is `data`; false when there is none.
inline bool SelectData(QComboBox* list, int data)
{
    const int row = list->findData(data);
    list->setCurrentIndex(row);
    return row >= 0;
}

// The names as entries numbered by their position in the list.
inline void FillNames(QComboBox* list, const std::vector<std::string>& names)
{
    list->clear();
    for (size_t i = 0; i < names.size(); ++i)
        list->addItem(QString::fromStdString(names[i]), int(i));
}

} // namespace settingspage
