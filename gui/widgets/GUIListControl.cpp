#include "gui/widgets/GUIListControl.h"

#include <algorithm>

#include "foundation/Convert.h"
#include "foundation/XmlElement.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/Loader.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

namespace {

// The part of a client rectangle inside the saved viewport (virtual coordinates).
// origin: the client origin in virtual coordinates.
XViewport Narrow(const XViewport& saved, const tPoint& origin, const tRect& rect, bool vertical)
{
    XViewport v = saved;
    const i64 left = std::max<i64>(i64(origin.x) + rect.left, saved.X);
    const i64 right = std::min<i64>(i64(origin.x) + rect.right, i64(saved.X) + saved.Width);
    v.X = u32(std::max<i64>(left, 0));
    v.Width = u32(std::max<i64>(right - left, 0));
    if (vertical) {
        const i64 top = std::max<i64>(i64(origin.y) + rect.top, saved.Y);
        const i64 bottom = std::min<i64>(i64(origin.y) + rect.bottom, i64(saved.Y) + saved.Height);
        v.Y = u32(std::max<i64>(top, 0));
        v.Height = u32(std::max<i64>(bottom - top, 0));
    }
    return v;
}

} // namespace

template <class Base, class ScrollBar>
AbstractListCtrl<Base, ScrollBar>::AbstractListCtrl(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : Base(x, y, width, height, id)
{
    this->className = "ListCtrl";
    this->flags |= kTabStop;
    this->style = style;
    this->RecalcClientRect();
    MakeBars();
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
AbstractListCtrl<Base, ScrollBar>::AbstractListCtrl(const AbstractListCtrl& other)
    : Base(other), headerHeight(other.headerHeight), columnNames(other.columnNames), rows(other.rows),
      order(other.order), columns(other.columns), pageRows(other.pageRows), selected(other.selected), hot(-1),
      firstRow(0), pressedColumn(-1), sortColumn(other.sortColumn), sortDescending(other.sortDescending),
      itemHeight(other.itemHeight), scrollX(0), lastClickTime(0), released(1)
{
    MakeBars();
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::MakeBars()
{
    const i32 w = this->width;
    auto* vertical = new ScrollBar(ClampI32(i64(w) - 20), 0, 20, this->height, 0, this->id);
    auto* horizontal = new ScrollBar(0, ClampI32(i64(this->ClientHeight()) - 20), ClampI32(i64(w) - 20), 20,
                                     kScrollHorizontal, this->id);
    for (ScrollBar* bar : {vertical, horizontal}) {
        bar->SetFlags(0, kTabStop);
    }
    this->Add(vertical);
    this->Add(horizontal);
    verticalBar.Set(this, vertical);
    horizontalBar.Set(this, horizontal);
    for (ScrollBar* bar : {vertical, horizontal}) {
        bar->SetFlags(kNotSaved, 0);
        bar->SetRange(0, 0, 0);
        bar->AddListener(this);
    }
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::UpdateScrollBars()
{
    const u32 count = u32(rows.size());
    const i64 h = i64(this->ClientHeight()) - BarHeight(horizontalBar) - HeaderOffset();
    pageRows = u32(std::min<i64>(std::max<i64>(h, 0) / std::max(itemHeight, 1), count));
    const bool allFit = pageRows >= count;
    const i32 barHeight = ClampI32(i64(this->ClientHeight()) - BarHeight(horizontalBar));
    if (ScrollBar* bar = verticalBar) {
        if ((this->style & kListAutoHideBar) && allFit) {
            bar->SetSize(0, barHeight);
        } else {
            bar->SetSize(20, barHeight);
            bar->SetPosition(ClampI32(i64(this->ClientWidth()) - 20), 0);
        }
    }
    LayoutColumns();
    if (ScrollBar* bar = verticalBar) {
        bar->SetRange(0, allFit ? 0 : i32(count - pageRows), 0);
    }
    if (allFit) {
        // Without the bar nothing else brings the first row back into view.
        if (!verticalBar) {
            firstRow = 0;
        }
    } else {
        const u32 sel = u32(selected);
        if (sel < firstRow) {
            ScrollToRow(i32(sel));
        } else if (u64(sel) >= u64(firstRow) + pageRows) {
            ScrollToRow(std::max(selected - i32(pageRows) + 1, 0));
        }
    }
    if (ScrollBar* bar = verticalBar; bar && pageRows > 1) {
        if (auto* slider = bar->GetSlider()) {
            slider->SetPageStep(i32(pageRows) - 1);
        }
    }
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::ScrollToRow(i32 first)
{
    if (ScrollBar* bar = verticalBar) {
        bar->SetScrollPosition(first);
        return;
    }
    const i64 last = std::max<i64>(i64(rows.size()) - pageRows, 0);
    firstRow = u32(std::clamp<i64>(first, 0, last));
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::LayoutColumns()
{
    const i32 cw = this->ClientWidth(), ch = this->ClientHeight();
    i32 fill = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].requestedWidth == -1) {
            fill = i32(i);
            break;
        }
    }
    // Summed in 64 bits: each sum is cut to the 32-bit range where it is stored.
    i64 left = i64(cw) - BarWidth(verticalBar);
    i64 total = 0;
    for (tListColumn& c : columns) {
        if (c.requestedWidth != -1) {
            c.width = c.requestedWidth;
            total += c.width;
            left -= c.width;
        } else {
            c.width = 0;
        }
    }
    if (fill >= 0) {
        columns[size_t(fill)].width = ClampI32(left);
        total += columns[size_t(fill)].width;
    }
    i64 x = 0;
    for (tListColumn& c : columns) {
        c.x = ClampI32(x);
        x += c.width;
    }
    ScrollBar* bar = horizontalBar;
    if (total > cw) {
        if (bar) {
            bar->SetPosition(0, ClampI32(i64(ch) - 20));
            bar->SetSize(bar->GetWidth(), 20);
            bar->SetRange(0, ClampI32(total - cw), 0);
        }
    } else {
        if (bar) {
            bar->SetPosition(0, ch);
            bar->SetSize(bar->GetWidth(), 0);
            bar->SetRange(0, 0, 0);
        }
        total = cw;
    }
    scrollX = ClampI32(std::max<i64>(std::min<i64>(scrollX, total - cw), 0));
}

template <class Base, class ScrollBar>
u32 AbstractListCtrl<Base, ScrollBar>::SetStyle(u32 set, u32 clear)
{
    const u32 s = Base::SetStyle(set, clear);
    UpdateScrollBars();
    return s;
}

template <class Base, class ScrollBar>
i32 AbstractListCtrl<Base, ScrollBar>::AddColumn(const Kelb::String& name, i32 requestedWidth, u32 alignment)
{
    tListColumn column;
    column.name = name;
    column.requestedWidth = requestedWidth;
    column.textAlignment = alignment | 0xC;
    const bool taken =
        name.Length() != 0 && std::find(columnNames.begin(), columnNames.end(), name) != columnNames.end();
    if (!taken) {
        columnNames.push_back(name);
        for (auto& row : rows) {
            row.emplace_back();
        }
        column.cell = i32(columnNames.size()) - 1;
    }
    columns.push_back(column);
    LayoutColumns();
    return i32(columns.size()) - 1;
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::ClearColumns()
{
    columns.clear();
    Clear();
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::Clear()
{
    selected = -1;
    hot = -1;
    columnNames.clear();
    rows.clear();
    order.clear();
    columns.clear();
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
i32 AbstractListCtrl<Base, ScrollBar>::AddItem(const Kelb::String& text, i32 data)
{
    if (columns.empty()) {
        return -1;
    }
    std::vector<tListCell> row(columnNames.size());
    row[0].text = text;
    row[0].data = data;
    rows.push_back(std::move(row));
    order.push_back(u32(rows.size() - 1));
    UpdateScrollBars();
    return i32(rows.size()) - 1;
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::RemoveItem(u32 position)
{
    if (position >= rows.size()) {
        return;
    }
    const u32 row = order[position];
    rows.erase(rows.begin() + row);
    order.erase(order.begin() + position);
    for (u32& o : order) {
        if (o > row) {
            --o;
        }
    }
    // The selection follows its row; a removed row is no longer selected, and no position
    // beyond the rows stays hot.
    if (selected == i32(position)) {
        selected = -1;
        this->PostEvent(kOutListSelection, -1, 0, 0, 0);
    } else if (selected > i32(position)) {
        --selected;
        this->PostEvent(kOutListSelection, selected, 0, 0, 0);
    }
    if (hot >= i32(rows.size())) {
        hot = -1;
    }
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::ClearItems()
{
    selected = -1;
    hot = -1;
    rows.clear();
    order.clear();
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
tListCell* AbstractListCtrl<Base, ScrollBar>::Cell(u32 position, u32 column)
{
    if (position >= order.size() || column >= columns.size() || columns[column].cell < 0) {
        return nullptr;
    }
    const u32 row = order[position];
    const u32 cell = u32(columns[column].cell);
    if (row >= rows.size() || cell >= rows[row].size()) {
        return nullptr;
    }
    return &rows[row][cell];
}

template <class Base, class ScrollBar>
Kelb::String AbstractListCtrl<Base, ScrollBar>::GetItemText(u32 position, u32 column)
{
    const tListCell* c = Cell(position, column);
    return c ? c->text : Kelb::String();
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SetItemText(u32 position, u32 column, const Kelb::String& text)
{
    if (tListCell* c = Cell(position, column)) {
        c->text = text;
    }
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SetItemData(u32 position, u32 column, i32 data)
{
    if (tListCell* c = Cell(position, column)) {
        c->data = data;
    }
}

template <class Base, class ScrollBar>
i32 AbstractListCtrl<Base, ScrollBar>::GetItemData(u32 position, u32 column)
{
    const tListCell* c = Cell(position, column);
    return c ? c->data : 0;
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SetItemImage(u32 position, u32 column, u32 image)
{
    if (tListCell* c = Cell(position, column)) {
        c->image = image;
    }
}

template <class Base, class ScrollBar>
i32 AbstractListCtrl<Base, ScrollBar>::FindItem(u32 column, const Kelb::String& text)
{
    if (column >= columns.size()) {
        return -1;
    }
    for (u32 p = 0; p < order.size(); ++p) {
        const tListCell* c = Cell(p, column);
        if (c ? c->text == text : text.Length() == 0) {
            return i32(p);
        }
    }
    return -1;
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SetSelection(u32 p)
{
    if (p == u32(-1)) {
        selected = -1;
        this->PostEvent(kOutListSelection, -1, 0, 0, 0);
        return;
    }
    if (p >= rows.size() || i32(p) == selected) {
        return;
    }
    selected = i32(p);
    if (p < firstRow) {
        ScrollToRow(i32(p));
    } else if (p >= firstRow + pageRows) {
        ScrollToRow(std::max(i32(p) - i32(pageRows) + 1, 0));
    }
    this->PostEvent(kOutListSelection, i32(p), 0, 0, 0);
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SortByColumn(i32 c)
{
    if (c == sortColumn) {
        sortDescending = sortDescending ? 0 : 1;
    } else {
        sortColumn = c;
        sortDescending = 1;
    }
    const size_t n = order.size();
    if (n < 2 || c < 0 || size_t(c) >= columns.size() || columns[size_t(c)].cell < 0) {
        return;
    }
    const size_t cell = size_t(columns[size_t(c)].cell);
    auto text = [&](u32 row) -> const Kelb::String& { return rows[row][cell].text; };
    for (size_t i = 1; i < n; ++i) {
        for (size_t j = i; j < n; ++j) {
            const Kelb::String& a = text(order[i - 1]);
            const Kelb::String& b = text(order[j]);
            const bool swap = sortDescending ? b.Compare(0, b.Length(), a) > 0 && !(b.Length() == 0)
                                             : a.Compare(0, a.Length(), b) > 0 && !(a.Length() == 0);
            if (swap) {
                std::swap(order[i - 1], order[j]);
            }
        }
    }
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::GetItemsArea(tRect* out)
{
    if (!out) {
        return;
    }
    *out = tRect(ClampI32(-i64(scrollX)), HeaderOffset(),
                 ClampI32(i64(this->ClientWidth()) + HorizontalRange() - BarWidth(verticalBar) - scrollX),
                 this->ClientHeight());
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::GetHeaderRect(tRect* out)
{
    if (!out) {
        return;
    }
    if (this->style & kListHeader) {
        *out = tRect(ClampI32(-i64(scrollX)), 0, ClampI32(i64(this->ClientWidth()) - scrollX), headerHeight);
    } else {
        *out = tRect(ClampI32(-i64(scrollX)), 0, ClampI32(-i64(scrollX)), 0);
    }
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::GetColumnHeaderRect(u32 c, tRect* out)
{
    if (!out) {
        return;
    }
    if (c >= columns.size()) {
        *out = tRect();
    } else if (this->style & kListHeader) {
        *out = tRect(ClampI32(i64(columns[c].x) - scrollX), 0,
                     ClampI32(i64(columns[c].x) + columns[c].width - scrollX), headerHeight);
    } else {
        *out = tRect(ClampI32(-i64(scrollX)), 0, ClampI32(i64(this->ClientWidth()) - scrollX), 0);
    }
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::GetCellRect(u32 p, u32 c, tRect* out)
{
    if (!out || p >= rows.size() || p < firstRow || (c != u32(-1) && c >= columns.size())) {
        return false;
    }
    const i64 top = i64(p - firstRow) * itemHeight + HeaderOffset();
    const i64 bottom = top + itemHeight;
    i64 left = 0, right = 0;
    if (c == u32(-1)) {
        right = i64(this->ClientWidth()) + HorizontalRange() - BarWidth(verticalBar);
    } else {
        for (u32 i = 0; i < c; ++i) {
            left += columns[i].width;
        }
        right = left + columns[c].width;
    }
    if (bottom < 0 || top >= this->ClientHeight()) {
        return false;
    }
    *out = tRect(ClampI32(left - scrollX), ClampI32(top), ClampI32(right - scrollX), ClampI32(bottom));
    return true;
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::GetItemRect(u32 p, tRect* out)
{
    if (!out || p >= rows.size() || p < firstRow) {
        return false;
    }
    tRect area;
    GetItemsArea(&area);
    const i64 top = i64(p - firstRow) * itemHeight + HeaderOffset();
    i64 bottom = top + itemHeight;
    if (bottom < 0 || top >= this->ClientHeight()) {
        return false;
    }
    bottom = std::min<i64>(bottom, this->ClientHeight());
    *out = tRect(ClampI32(-i64(scrollX)), ClampI32(top), ClampI32(i64(area.right) - area.left - scrollX),
                 ClampI32(bottom));
    return true;
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::HitRow(const tPoint& p, i32* position, i32* column)
{
    *position = -1;
    *column = -1;
    tRect area;
    GetItemsArea(&area);
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) {
        return false;
    }
    const i64 pos = (i64(p.y) - HeaderOffset()) / std::max(itemHeight, 1) + i64(firstRow);
    if (pos < 0 || pos >= i64(rows.size())) {
        *position = -1;
        lastClickTime = 0;
    } else {
        *position = i32(pos);
    }
    const i64 x = i64(p.x) - area.left;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (x >= columns[i].x && x < i64(columns[i].x) + columns[i].width) {
            *column = i32(i);
            return true;
        }
    }
    return false;
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::HitHeader(const tPoint& p, i32* column)
{
    *column = -1;
    tRect r;
    GetHeaderRect(&r);
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) {
        return false;
    }
    const i64 x = i64(p.x) - r.left;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (x >= columns[i].x && x < i64(columns[i].x) + columns[i].width) {
            *column = i32(i);
            break;
        }
    }
    return true;
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::ProcessEvent(const OutputEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kOutScrollPosition) {
        if (e.component == verticalBar) {
            firstRow = u32(std::max<EventParam>(e.param1, 0));
        } else if (e.component == horizontalBar) {
            scrollX = ClampI32(e.param1);
        }
    }
    return false;
}

template <class Base, class ScrollBar>
bool AbstractListCtrl<Base, ScrollBar>::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (IsInputEvent(e.type) && !this->IsUsable()) {
        return true;
    }
    const tPoint p(e.x, e.y);
    switch (e.type) {
    case kMouseLeave: hot = -1; break;
    case kMouseMove: {
        if (!(e.buttons & 1)) {
            released = 1;
        }
        i32 column = -1;
        if (HitHeader(p, &column) && pressedColumn != -1) {
            if (column == pressedColumn && (this->style & kListSortOnHeader)) {
                SortByColumn(column);
            }
            pressedColumn = -1;
        }
        i32 position = -1;
        HitRow(p, &position, &column);
        hot = position;
        break;
    }
    case kMouseWheel:
        if (ScrollBar* bar = verticalBar; bar && this->IsHot()) {
            ComponentEvent local = e;
            local.x -= bar->GetX();
            local.y -= bar->GetY();
            bar->ProcessEvent(local);
        }
        return true;
    case kLeftDown: {
        i32 column = -1;
        if (HitHeader(p, &column)) {
            this->PostEvent(kOutListHeaderPressed, -1, column, 0, 0);
            pressedColumn = column;
        } else {
            pressedColumn = -1;
        }
        i32 position = -1;
        if (HitRow(p, &position, &column) && (e.buttons & 1) && released) {
            released = 0;
            if (this->style & kListSelects) {
                const u64 now = WidgetMilliseconds();
                const bool isDouble = position == selected && now - lastClickTime <= u64(DoubleClickTime());
                SetSelection(u32(position));
                if (position != -1) {
                    this->PostEvent(kOutListCellPressed, order[size_t(position)], column, 0, 0);
                }
                lastClickTime = now;
                if (isDouble && selected != -1) {
                    this->PostEvent(kOutListDoubleClick, order[size_t(selected)], 0, 0, 0);
                }
                return true;
            }
            if (position != -1) {
                this->PostEvent(kOutListCellPressed, order[size_t(position)], column, 0, 0);
            }
        }
        break;
    }
    case kKeyDown: {
        if (rows.empty()) {
            break;
        }
        const u16 k = e.key;
        const i32 count = i32(rows.size());
        if (Keys::IsEnter(k)) {
            if (selected != -1) {
                this->PostEvent(kOutListEnter, selected, 0, 0, 0);
                return true;
            }
        } else if (Keys::IsHome(k)) {
            if (selected != 0) {
                SetSelection(0);
                return true;
            }
        } else if (Keys::IsUp(k)) {
            if (selected != 0) {
                SetSelection(u32(selected - 1));
                return true;
            }
        } else if (Keys::IsPageUp(k)) {
            SetSelection(u32(std::max(selected - i32(pageRows), 0)));
            return true;
        } else if (Keys::IsEnd(k)) {
            if (selected + 1 != count) {
                SetSelection(u32(count - 1));
                return true;
            }
        } else if (Keys::IsDown(k)) {
            if (u32(selected) < u32(count - 1)) {
                SetSelection(u32(selected + 1));
                return true;
            }
        } else if (Keys::IsPageDown(k)) {
            SetSelection(u32(std::min(selected + i32(pageRows), count - 1)));
            return true;
        }
        break;
    }
    case kSetSize: {
        Base::ProcessEvent(e);
        this->RecalcClientRect();
        if (ScrollBar* bar = verticalBar) {
            bar->SetPosition(this->ClientWidth() - bar->GetWidth(), 0);
            bar->SetSize(bar->GetWidth(), this->ClientHeight());
        }
        if (ScrollBar* bar = horizontalBar) {
            bar->SetPosition(0, this->ClientHeight() - bar->GetHeight());
            bar->SetSize(this->ClientWidth(), bar->GetHeight());
        }
        UpdateScrollBars();
        LayoutColumns();
        return true;
    }
    case kSetUp: {
        auto* table = ParamToPointer<Kelb::Database::Table>(e.param);
        if (TextTable().text) {
            for (tListColumn& c : columns) {
                if (c.id != u32(-1)) {
                    c.name = TextTable().text(table, c.id, 0);
                }
            }
        }
        break;
    }
    default: break;
    }
    return Base::ProcessEvent(e);
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::ParseXML(const Kelb::Strings::XMLElement* element,
                                                 Kelb::IEnvironment* environment)
{
    Base::ParseXML(element, environment);
    if (!element) {
        return;
    }
    if (element->HasAttribute("ItemHeight")) {
        // A row is at least one pixel high ("0" or text would divide by zero).
        itemHeight = std::max(Kelb::Convert::ToI32(element->Attribute("ItemHeight")), 1);
    }
    if (element->HasAttribute("HeaderHeight")) {
        headerHeight = Kelb::Convert::ToI32(element->Attribute("HeaderHeight"));
    }
    for (const Kelb::Strings::XMLElement* c = element->FirstChild(); c; c = c->NextSibling()) {
        if (c->Type() != Kelb::String("Column")) {
            continue;
        }
        const i32 width = Kelb::Convert::ToI32(c->Attribute("Width"));
        const u32 alignment = u32(Kelb::Convert::ToI32(c->Attribute("TextAlignment")));
        if (c->HasAttribute("ID")) {
            const i32 index = AddColumn(Kelb::String(), width, alignment);
            columns[size_t(index)].id = u32(Kelb::Convert::ToI32(c->Attribute("ID")));
        } else {
            AddColumn(c->Attribute("Name"), width, alignment);
        }
    }
    UpdateScrollBars();
}

template <class Base, class ScrollBar>
void AbstractListCtrl<Base, ScrollBar>::SetFont(XFont* newFont)
{
    Base::SetFont(newFont);
    if (newFont) {
        itemHeight = std::max(newFont->StringHeight("\xC4\xD6\xDC\xDFylgA0"), 4);
        headerHeight = itemHeight + 2;
        UpdateScrollBars();
    }
}

template class AbstractListCtrl<GUIComponent, GUIScrollBar>;

// ---- GUIListControl ----

GUIListControl::GUIListControl(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : AbstractListCtrl<GUIComponent, GUIScrollBar>(x, y, width, height, style, id)
{
    SetEdge(1, 0);
}

ICloneAble* GUIListControl::Clone() const
{
    auto* copy = new GUIListControl(*this);
    copy->className = "ListControl";
    return copy;
}

void GUIListControl::SetFrameSectionAndUpdate(u32 index, const XTextureSection* section)
{
    SetFrameSection(index, section ? *section : XTextureSection{}, 0xFF000000u);
    UpdateScrollBars();
}

void GUIListControl::SetImage(u32 imageId, const XTextureSection& section, u32 colour)
{
    if (section.Texture) {
        images[imageId] = tSectionEntry{section, colour};
    } else {
        images.erase(imageId);
    }
}

void GUIListControl::CopyArrowSections()
{
    GUIScrollBar* bar = verticalBar;
    if (!bar) {
        return;
    }
    GUIButton* up = bar->GetUpButton();
    GUIButton* down = bar->GetDownButton();
    struct Copy {
        u32 from;
        GUIButton* to;
        u32 as;
    };
    const Copy copies[] = {{0, up, 10},   {1, down, 10}, {17, up, 11},   {18, up, 12},
                           {19, up, 16},  {20, down, 11}, {21, down, 12}, {22, down, 16}};
    for (const Copy& c : copies) {
        if (!c.to) {
            continue;
        }
        const XTextureSection s = GetCustomSection(c.from);
        if (s.Texture) {
            c.to->SetCustomSection(c.as, &s, 0xFF000000u);
            c.to->SetStyle(kButtonNoFrame, 0);
            c.to->SetEdge(0, 0x5);
        } else {
            // Only the section this copy is for is cleared, so a missing pushed or
            // mouse-over arrow leaves the arrow face itself in place.
            const XTextureSection none{};
            c.to->SetCustomSection(c.as, &none, 0);
        }
    }
}

bool GUIListControl::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kCustomSectionSet) {
        CopyArrowSections();
    }
    return AbstractListCtrl<GUIComponent, GUIScrollBar>::ProcessEvent(e);
}

void GUIListControl::DisplayWidget(GUIComponentDisplayer* d)
{
    XRenderer* r = d->Renderer();
    if (!r) {
        return;
    }
    tPoint origin;
    d->GetOffset(&origin);
    origin = d->WindowToVirtual(origin);
    if (style & kListHeader) {
        const XViewport saved = d->GetViewport();
        for (u32 c = 0; c < columns.size(); ++c) {
            tRect rect;
            GetColumnHeaderRect(c, &rect);
            r->SetBlendMode(2);
            r->SetTexture(0, nullptr);
            d->DrawEdge(4, rect);
            if (font) {
                rect = Inset(rect, 2, 2, 2, 2);
                d->SetViewport(Narrow(saved, origin, rect, false));
                d->DrawText(font, 0, 0, columns[c].name, columns[c].textAlignment, GetColor(8), &rect);
                d->SetViewport(saved);
            }
        }
    }
    r->SetBlendMode(2);
    tRect item;
    if (selected >= 0 && GetItemRect(u32(selected), &item)) {
        d->FillRect(item.left, item.top, item.Width(), item.Height(), GetColor(13), 0, 0, 0);
    }
    if (hot >= 0 && GetItemRect(u32(hot), &item)) {
        d->FillRect(item.left, item.top, item.Width(), item.Height(), GetColor(25), 0, 0, 0);
    }
    if (columns.empty()) {
        return;
    }
    const XViewport saved = d->GetViewport();
    if (flags & kListOwnerDrawRows) {
        tRect cell;
        for (u32 p = firstRow; p < rows.size() && GetCellRect(p, u32(-1), &cell); ++p) {
            tListOwnerDrawRecord record;
            record.list = this;
            record.position = i32(p);
            record.x = cell.left;
            record.y = cell.top;
            record.width = cell.Width();
            record.height = cell.Height();
            record.displayer = d;
            RaiseEvent(kOutOwnerDrawItem, ParamFromPointer(&record), 0, 0, 0);
        }
    } else {
        bool done = false;
        for (u32 p = firstRow; p < rows.size() && !done; ++p) {
            for (u32 c = 0; c < columns.size(); ++c) {
                tRect cell;
                if (!GetCellRect(p, c, &cell)) {
                    done = true;
                    break;
                }
                d->SetViewport(Narrow(saved, origin, cell, true));
                const tListCell* data = Cell(p, c);
                auto image = data ? images.find(data->image) : images.end();
                if (image != images.end()) {
                    r->SetBlendMode(3);
                    d->DrawSection(cell.left, cell.top, &image->second.section, 0xFFFFFFFFu, -1, -1, -1);
                } else if (font && data) {
                    const u32 colour = i32(p) == selected ? GetColor(14) : i32(p) == hot ? GetColor(33) : GetColor(8);
                    d->DrawText(font, 0, 0, data->text, columns[c].textAlignment, colour, &cell);
                }
            }
        }
    }
    d->SetViewport(saved);
}
