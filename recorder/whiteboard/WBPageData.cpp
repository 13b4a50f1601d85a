#include "WBPageData.h"

#include <new>

#include "ByteOrder.h"

bool TWBPageData::Init(int count)
{
    Clear();
    std::lock_guard<std::mutex> lock(m_lock);
    try {
        m_subPages.resize(static_cast<size_t>(std::max(count, 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const TWBSubPage* TWBPageData::GetSubPage(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &m_subPages[static_cast<size_t>(index)];
}

void TWBPageData::AddObject(int index, std::unique_ptr<TDrawObj> obj)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= 0 && index < GetCount())
        m_subPages[static_cast<size_t>(index)].push_back(std::move(obj));
}

std::unique_ptr<TDrawObj> TWBPageData::RemoveObject(int index, uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= GetCount())
        return nullptr;
    TWBSubPage& list = m_subPages[static_cast<size_t>(index)];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->GetId() == id) {
            std::unique_ptr<TDrawObj> obj = std::move(*it);
            list.erase(it);
            return obj;
        }
    }
    return nullptr;
}

TDrawObj* TWBPageData::FindObject(int index, uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= GetCount())
        return nullptr;
    for (auto& obj : m_subPages[static_cast<size_t>(index)])
        if (obj->GetId() == id)
            return obj.get();
    return nullptr;
}

void TWBPageData::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_subPages.clear();
}

WBRepaint TWBPageData::Apply(std::span<const uint8_t> data, int current)
{
    if (data.empty())
        return {};
    switch (data[0]) {
    case WB_OP_ADDOBJECTS:
        return AddObjects(data, current);
    case WB_OP_DELOBJECTS:
        return DeleteObjects(data, current);
    case WB_OP_MOVEOBJECTS:
        return MoveObjects(data, current);
    case WB_OP_MOVEHANDLE:
        return MoveHandle(data, current);
    default:
        return {};
    }
}

// {u8 op, u32 count k, u16 m} and m bytes of objects, each an 8-byte head
// {u8 sub-page, u8 type, u32 id, u16 L} and L bytes of data.
WBRepaint TWBPageData::AddObjects(std::span<const uint8_t> data, int current)
{
    if (data.size() <= 7 || data.size() != size_t{byteorder::Le16(data, 5)} + 7)
        return {};
    const uint32_t count = byteorder::Le32(data, 1);
    std::span<const uint8_t> body = data.subspan(7);
    WBRepaint repaint;
    for (uint32_t i = 0; i < count; ++i) {
        if (body.size() < 8)
            break;
        const size_t length = byteorder::Le16(body, 6);
        if (body.size() < 8 + length)
            break;
        const int subPage = byteorder::U8(body, 0);
        std::unique_ptr<TDrawObj> obj = TDrawObj::Create(byteorder::U8(body, 1), byteorder::Le32(body, 2));
        if (obj) {
            obj->Load(body.subspan(8, length));
            if (subPage < GetCount()) {
                if (subPage == current)
                    repaint.area = repaint.area.United(obj->GetBoundRect());
                AddObject(subPage, std::move(obj));
            }
        }
        body = body.subspan(8 + length);
    }
    return repaint;
}

// {u8 op, u8 sub-page, u16 k} and k u32 ids.
WBRepaint TWBPageData::DeleteObjects(std::span<const uint8_t> data, int current)
{
    if (data.size() < 4 || data.size() != 4 + 4 * size_t{byteorder::Le16(data, 2)})
        return {};
    const int subPage = byteorder::U8(data, 1);
    WBRepaint repaint;
    for (size_t at = 4; at < data.size(); at += 4) {
        if (std::unique_ptr<TDrawObj> obj = RemoveObject(subPage, byteorder::Le32(data, at)))
            repaint.area = repaint.area.United(obj->GetBoundRect());
    }
    if (subPage != current)
        return {};
    return repaint;
}

// {u8 op, u8 sub-page, i32 dx, i32 dy, u16 k} and k u32 ids.
WBRepaint TWBPageData::MoveObjects(std::span<const uint8_t> data, int current)
{
    if (data.size() < 12 || data.size() != 12 + 4 * size_t{byteorder::Le16(data, 10)})
        return {};
    const int subPage = byteorder::U8(data, 1);
    const auto dx = static_cast<int32_t>(byteorder::Le32(data, 2));
    const auto dy = static_cast<int32_t>(byteorder::Le32(data, 6));
    WBRepaint repaint{{}, true};
    for (size_t at = 12; at < data.size(); at += 4) {
        if (TDrawObj* obj = FindObject(subPage, byteorder::Le32(data, at))) {
            obj->Offset(dx, dy);
            repaint.area = repaint.area.United(obj->GetBoundRect());
        }
    }
    if (subPage != current)
        return {};
    return repaint;
}

// {u8 op, u8 sub-page, u32 id, u16 handle, i32 dx, i32 dy}.
WBRepaint TWBPageData::MoveHandle(std::span<const uint8_t> data, int current)
{
    if (data.size() != 16)
        return {};
    const int subPage = byteorder::U8(data, 1);
    TDrawObj* obj = FindObject(subPage, byteorder::Le32(data, 2));
    if (!obj)
        return {};
    obj->MoveHandle(byteorder::Le16(data, 6), static_cast<int32_t>(byteorder::Le32(data, 8)),
                    static_cast<int32_t>(byteorder::Le32(data, 12)));
    const WBRect area = obj->GetBoundRect();
    if (subPage != current)
        return {};
    return {area, false};
}
