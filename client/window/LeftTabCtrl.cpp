#include "LeftTabCtrl.h"

#include "SkinBitmap.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"

#include <QMouseEvent>
#include <QPainter>

CLeftTabCtrl::CLeftTabCtrl(QWidget* parent) : QWidget(parent)
{}

int CLeftTabCtrl::AddRow(QWidget* page, const QString& normalImage, const QString& selectedImage,
                         unsigned textId)
{
    Row row;
    row.page = page;
    row.normal = LoadSkinImage(normalImage);
    row.selected = LoadSkinImage(selectedImage);
    row.textId = textId;
    m_rows.push_back(std::move(row));
    if (page)
        page->setVisible(int(m_rows.size()) - 1 == m_selected);
    ShowSelectedPage();
    update();
    return int(m_rows.size()) - 1;
}

QWidget* CLeftTabCtrl::Page(int row) const
{
    return row >= 0 && row < GetCount() ? m_rows[size_t(row)].page.data() : nullptr;
}

QRect CLeftTabCtrl::RowRect(int row) const
{
    if (row < 0 || row >= GetCount())
        return {};
    // Headers up to the selected one stack from the top, the rest from the bottom.
    const int top = row <= m_selected ? row * kRowHeight : height() - (GetCount() - row) * kRowHeight;
    return QRect(0, top, width(), kRowHeight);
}

QRect CLeftTabCtrl::PageRect() const
{
    const int top = kRowHeight * (m_selected + 1);
    const int bottom = height() - kRowHeight * (GetCount() - m_selected - 1);
    return QRect(0, top, width(), std::max(0, bottom - top));
}

int CLeftTabCtrl::RowAt(const QPoint& point) const
{
    for (int row = 0; row < GetCount(); ++row) {
        if (RowRect(row).contains(point))
            return row;
    }
    return -1;
}

void CLeftTabCtrl::SetCurSel(int row)
{
    if (row < 0 || row >= GetCount() || row >= kMaxRows)
        return;
    m_previous = m_selected;
    m_selected = row;
    if (QWidget* old = Page(m_previous); old && m_previous != m_selected)
        old->hide();
    ShowSelectedPage();
    update();
}

void CLeftTabCtrl::ShowSelectedPage()
{
    if (QWidget* page = Page(m_selected)) {
        page->setGeometry(PageRect());
        page->show();
    }
}

void CLeftTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    for (int row = 0; row < GetCount(); ++row) {
        const Row& r = m_rows[size_t(row)];
        const QRect rect = RowRect(row);
        const QImage& image = row == m_selected ? r.selected : r.normal;
        if (image.isNull())
            p.fillRect(rect, QColor::fromRgb(kSkinFaceColour));
        else
            p.drawImage(rect.topLeft(), image);
        p.setPen(Qt::black);
        p.drawText(rect.adjusted(kTextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   PackString(r.textId));
    }
}

void CLeftTabCtrl::mousePressEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        SetCurSel(row);
}

void CLeftTabCtrl::resizeEvent(QResizeEvent*)
{
    ShowSelectedPage();
}
