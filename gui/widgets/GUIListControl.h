// A multi-column list of text rows: optional header, selected and hot row, keyboard
// navigation, clicks and double clicks, sorting by a header click, two scroll bars, per-cell
// images and rows drawn by the owner.
#pragma once
#include <map>
#include <vector>

#include "gui/widgets/GUIScrollBar.h"

// Output events of the list.
inline constexpr u32 kOutListSelection = 0x7000;
inline constexpr u32 kOutListDoubleClick = 0x7001;
inline constexpr u32 kOutListEnter = 0x7002;
inline constexpr u32 kOutListCellPressed = 0x7003;
inline constexpr u32 kOutListHeaderPressed = 0x7010;

// List style bits.
inline constexpr u32 kListSelects = 0x1;
inline constexpr u32 kListHeader = 0x2;
inline constexpr u32 kListAutoHideBar = 0x4;
inline constexpr u32 kListSortOnHeader = 0x8;
// Component flag: rows drawn by the owner (output event 0x1301).
inline constexpr u32 kListOwnerDrawRows = 0x20000;

struct tListCell {
    Kelb::String text;
    i32 data = 0;
    u32 image = 0;
};

struct tListColumn {
    Kelb::String name;
    i32 requestedWidth = -1;
    i32 width = 0;
    i32 x = 0;
    u32 textAlignment = 0;
    u32 id = u32(-1);
    // The cell index of the column's own cells; -1 for a name that another column has
    // already (such a column shows empty cells).
    i32 cell = -1;
};

// The record of output event 0x1301.
struct tListOwnerDrawRecord {
    GUI::Component* list = nullptr;
    u32 zero1 = 0;
    u32 zero2 = 0;
    i32 position = 0;
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;
    i32 height = 0;
    GUIComponentDisplayer* displayer = nullptr;
};

template <class Base, class ScrollBar>
class AbstractListCtrl : public Base {
public:
    AbstractListCtrl(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id);
    // The copy makes scroll bars of its own.
    AbstractListCtrl(const AbstractListCtrl& other);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    bool ProcessEvent(const GUI::OutputEvent& event) override;
    u32 SetStyle(u32 set, u32 clear) override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;
    void SetFont(XFont* font) override;

    virtual void UpdateScrollBars();
    virtual i32 AddColumn(const Kelb::String& name, i32 requestedWidth, u32 textAlignment);
    virtual void LayoutColumns();
    virtual i32 FindItem(u32 column, const Kelb::String& text);
    virtual void SetSelection(u32 position);
    virtual i32 GetSelection() { return selected; }
    virtual u32 GetItemCount() { return u32(rows.size()); }
    virtual i32 AddItem(const Kelb::String& text, i32 data);
    virtual void RemoveItem(u32 position);
    virtual void ClearColumns();
    virtual void ClearItems();
    virtual void Clear();
    virtual Kelb::String GetItemText(u32 position, u32 column);
    virtual void SetItemText(u32 position, u32 column, const Kelb::String& text);
    virtual void SetItemData(u32 position, u32 column, i32 data);
    virtual i32 GetItemData(u32 position, u32 column);
    virtual bool GetItemRect(u32 position, tRect* out);
    virtual bool GetCellRect(u32 position, u32 column, tRect* out);
    virtual void GetItemsArea(tRect* out);
    virtual void GetHeaderRect(tRect* out);
    virtual void GetColumnHeaderRect(u32 column, tRect* out);

    void SetItemImage(u32 position, u32 column, u32 image);
    void SortByColumn(i32 column);

    i32 GetHot() const { return hot; }
    u32 GetFirstRow() const { return firstRow; }
    u32 GetPageRows() const { return pageRows; }
    i32 GetItemHeight() const { return itemHeight; }
    i32 GetHeaderHeight() const { return headerHeight; }
    i32 GetScrollX() const { return scrollX; }
    i32 GetSortColumn() const { return sortColumn; }
    bool IsSortDescending() const { return sortDescending != 0; }
    u32 GetColumnCount() const { return u32(columns.size()); }
    const tListColumn& GetColumn(u32 c) const { return columns[c]; }
    // The row index shown at a display position (-1 beyond the rows).
    i32 RowAt(u32 position) const { return position < order.size() ? i32(order[position]) : -1; }
    ScrollBar* GetVerticalBar() const { return verticalBar; }
    ScrollBar* GetHorizontalBar() const { return horizontalBar; }

protected:
    void MakeBars();
    // Shows the rows from first on: through the vertical bar, or directly without it.
    void ScrollToRow(i32 first);
    // The cell of a display position and column; null when it does not exist.
    tListCell* Cell(u32 position, u32 column);
    bool HitRow(const tPoint& p, i32* position, i32* column);
    bool HitHeader(const tPoint& p, i32* column);
    i32 HeaderOffset() const { return (this->style & kListHeader) ? headerHeight : 0; }
    i32 BarWidth(ScrollBar* bar) const { return bar ? bar->GetWidth() : 0; }
    i32 BarHeight(ScrollBar* bar) const { return bar ? bar->GetHeight() : 0; }
    // How far the rows reach beyond the client width (the horizontal bar's maximum).
    i32 HorizontalRange() const
    {
        ScrollBar* bar = horizontalBar;
        return bar ? bar->GetMaximum() : 0;
    }

    i32 headerHeight = 12;
    std::vector<Kelb::String> columnNames;
    std::vector<std::vector<tListCell>> rows;
    std::vector<u32> order;
    std::vector<tListColumn> columns;
    u32 pageRows = 0;
    i32 selected = -1;
    i32 hot = -1;
    u32 firstRow = 0;
    i32 pressedColumn = -1;
    i32 sortColumn = -1;
    u8 sortDescending = 1;
    i32 itemHeight = 12;
    i32 scrollX = 0;
    u64 lastClickTime = 0;
    // Null once a bar is gone (removed or taken out): the list goes on without it.
    GUI::PartRef<ScrollBar> verticalBar;
    GUI::PartRef<ScrollBar> horizontalBar;
    u8 released = 1;
};

class GUIListControl : public AbstractListCtrl<GUIComponent, GUIScrollBar> {
public:
    GUIListControl(i32 x = 0, i32 y = 0, i32 width = 20, i32 height = 20, u32 style = 7, u32 id = 0);

    ICloneAble* Clone() const override;
    using AbstractListCtrl<GUIComponent, GUIScrollBar>::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    void DisplayWidget(GUIComponentDisplayer* displayer) override;

    virtual void SetFrameSectionAndUpdate(u32 index, const XTextureSection* section);
    void SetImage(u32 id, const XTextureSection& section, u32 colour);

private:
    void CopyArrowSections();
    std::map<u32, GUI::tSectionEntry> images;
};

extern template class AbstractListCtrl<GUIComponent, GUIScrollBar>;
