#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "DrawObj.h"
#include "WBRect.h"

// The page-data operations of a recorded whiteboard.
enum WBPageOp : uint8_t
{
    WB_OP_ADDOBJECTS = 1,
    WB_OP_DELOBJECTS = 2,
    WB_OP_MOVEOBJECTS = 3,
    WB_OP_MOVEHANDLE = 4,
};

// One sub-page: its objects in the order they were added.
using TWBSubPage = std::vector<std::unique_ptr<TDrawObj>>;

// What a page-data operation asks of the page's window.
struct WBRepaint
{
    WBRect area;        // page units; empty: nothing to repaint
    bool erase = false; // the moved objects' old places must be cleared
};

// The objects of one page, in a fixed number of sub-pages. It owns them.
class TWBPageData
{
public:
    // Clears an existing store first; false only when memory runs out.
    bool Init(int count);
    int GetCount() const { return static_cast<int>(m_subPages.size()); }
    // Null when the index is negative or not below the count.
    const TWBSubPage* GetSubPage(int index) const;
    void AddObject(int index, std::unique_ptr<TDrawObj> obj);
    // The object taken out of its list, or null.
    std::unique_ptr<TDrawObj> RemoveObject(int index, uint32_t id);
    // The first object with the id, or null.
    TDrawObj* FindObject(int index, uint32_t id);
    void Clear();

    // Applies one recorded page-data operation. Every field is checked against
    // `data` before it is read; a wrong length or an unknown operation changes
    // nothing. The repaint concerns the sub-page `current` only.
    WBRepaint Apply(std::span<const uint8_t> data, int current);

private:
    WBRepaint AddObjects(std::span<const uint8_t> data, int current);
    WBRepaint DeleteObjects(std::span<const uint8_t> data, int current);
    WBRepaint MoveObjects(std::span<const uint8_t> data, int current);
    WBRepaint MoveHandle(std::span<const uint8_t> data, int current);

    std::mutex m_lock;
    std::vector<TWBSubPage> m_subPages;
};
