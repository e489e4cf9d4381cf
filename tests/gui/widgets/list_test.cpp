// The list control: columns, rows, sorting, clicks and double clicks, keys and paging,
// removal, scroll bars and XML.
#include "foundation/XmlElement.h"
#include "gui/Loader.h"
#include "gui/widgets/GUIListControl.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::FakeFont;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

std::string S(const Kelb::String& s) { return s.CStr(); }

// A list at (10, 10), 200 x 100 with a sunken edge: client 196 x 96 at (12, 12), a 12-pixel
// header and 12-pixel rows, so seven rows fit; columns "Name" (the rest) and "Size" (60).
class ListTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        list = Put(new GUIListControl(10, 10, 200, 100, kListSelects | kListHeader | kListSortOnHeader, 9));
        list->AddColumn("Name", -1, 1);
        list->AddColumn("Size", 60, 2);
    }
    void Fill(std::initializer_list<const char*> names)
    {
        for (const char* n : names) list->AddItem(n, 0);
    }
    void FillNumbered(int n)
    {
        for (int i = 0; i < n; ++i) list->AddItem(std::to_string(i).c_str(), i);
    }
    // The window point over display row p (with the list scrolled to its top).
    i32 RowY(i32 p) const { return 24 + 12 * p + 5; }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        for (u32 p = 0; p < list->GetItemCount(); ++p) names.push_back(S(list->GetItemText(p, 0)));
        return names;
    }
    GUIListControl* list = nullptr;
};

TEST_F(ListTest, ColumnsAndRows)
{
    EXPECT_EQ(S(list->className), "ListCtrl"); // the factory names it "ListControl"
    EXPECT_EQ(list->GetColumn(0).width, 196 - 20 - 60);
    EXPECT_EQ(list->GetColumn(1).x, 116);
    EXPECT_EQ(list->GetColumn(0).textAlignment, 1u | 0xC);
    EXPECT_EQ(list->AddItem("a", 5), 0);
    EXPECT_EQ(list->AddItem("b", 6), 1);
    list->SetItemText(1, 1, "2 kB");
    list->SetItemData(1, 1, 2048);
    EXPECT_EQ(S(list->GetItemText(1, 1)), "2 kB");
    EXPECT_EQ(list->GetItemData(1, 1), 2048);
    EXPECT_EQ(list->GetItemData(0, 0), 5);
    EXPECT_EQ(S(list->GetItemText(5, 0)), "");
    EXPECT_EQ(S(list->GetItemText(0, 7)), "");
    EXPECT_EQ(list->FindItem(0, "b"), 1);
    EXPECT_EQ(list->FindItem(1, "2 kB"), 1);
    EXPECT_EQ(list->FindItem(0, "zz"), -1);
    EXPECT_EQ(list->FindItem(5, "a"), -1);

    GUIListControl empty(0, 0, 100, 100, 0, 1);
    EXPECT_EQ(empty.AddItem("x", 0), -1);
    EXPECT_EQ(empty.GetItemCount(), 0u);
}

// A second column of the same name gets no cells of its own; the columns behind it keep
// theirs (cells are found by the column's own cell, not by its index).
TEST_F(ListTest, DuplicateColumnNameHasNoCells)
{
    list->ClearColumns();
    list->AddColumn("A", 50, 1);
    list->AddColumn("A", 50, 1);
    list->AddColumn("B", 50, 1);
    list->AddItem("first", 0);
    list->SetItemText(0, 1, "dup");
    list->SetItemText(0, 2, "bee");
    EXPECT_EQ(S(list->GetItemText(0, 0)), "first");
    EXPECT_EQ(S(list->GetItemText(0, 1)), "");
    EXPECT_EQ(S(list->GetItemText(0, 2)), "bee");
    list->SortByColumn(1); // sorting by it changes nothing and does not fail
    EXPECT_EQ(S(list->GetItemText(0, 2)), "bee");
}

TEST_F(ListTest, SortingByColumn)
{
    Fill({"b", "a", "c", ""});
    list->SetSelection(1);
    list->SortByColumn(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"c", "b", "a", ""}));
    EXPECT_TRUE(list->IsSortDescending());
    list->SortByColumn(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"", "a", "b", "c"}));
    EXPECT_FALSE(list->IsSortDescending());
    EXPECT_EQ(list->GetSelection(), 1); // the display position stays
    // A click on the "Size" header sorts by it (descending first).
    list->SetItemText(0, 1, "1");
    list->SetItemText(3, 1, "9");
    out.events.clear();
    Click(150, 15);
    EXPECT_EQ(list->GetSortColumn(), 1);
    EXPECT_EQ(S(list->GetItemText(0, 1)), "9");
    const auto header = Take({kOutListHeaderPressed});
    EXPECT_EQ(header.size(), 1u);
}

TEST_F(ListTest, ClickAndDoubleClickSequence)
{
    Fill({"a", "b", "c"});
    struct Step {
        const char* what;
        u64 advance;
        i32 row;
        std::vector<u32> events;
        i32 selected;
    };
    const std::vector<Step> steps = {
        {"click row 1", 10, 1, {kOutListSelection, kOutListCellPressed}, 1},
        {"again quickly", 100, 1, {kOutListCellPressed, kOutListDoubleClick}, 1},
        {"again after the time", 600, 1, {kOutListCellPressed}, 1},
        {"another row quickly", 100, 2, {kOutListSelection, kOutListCellPressed}, 2},
        {"below the last row", 100, 5, {kOutListSelection}, -1},
    };
    for (const Step& s : steps) {
        guitest::g_now += s.advance;
        Click(20, RowY(s.row));
        EXPECT_EQ(Take({kOutListSelection, kOutListCellPressed, kOutListDoubleClick}), s.events) << s.what;
        EXPECT_EQ(list->GetSelection(), s.selected) << s.what;
    }
    // A press held down counts once; the cell event carries row and column.
    MouseAt(150, RowY(0), 0);
    MouseAt(150, RowY(0), 1);
    MouseAt(151, RowY(0), 1);
    ASSERT_EQ(out.events.size() > 0, true);
    std::vector<std::pair<intptr_t, intptr_t>> cells;
    for (const auto& e : out.events)
        if (e.type == kOutListCellPressed) cells.emplace_back(e.param1, e.param2);
    EXPECT_EQ(cells, (std::vector<std::pair<intptr_t, intptr_t>>{{0, 1}}));
}

TEST_F(ListTest, KeysAndPaging)
{
    FillNumbered(10);
    list->TakeFocus();
    EXPECT_EQ(list->GetPageRows(), 7u);
    struct Step {
        const char* what;
        u16 key;
        i32 selected;
        u32 firstRow;
    };
    const Step steps[] = {
        {"down without a selection", 0xD0, -1, 0}, {"page down selects page - 1", 0xD1, 6, 0},
        {"down", 0x50, 7, 1},                      {"end", 0xCF, 9, 3},
        {"down at the end", 0xD0, 9, 3},           {"page up", 0xC9, 2, 2},
        {"up", 0xC8, 1, 1},                        {"home", 0x47, 0, 0},
        {"up at the top", 0xC8, 0, 0},             {"page down", 0x51, 7, 1},
    };
    for (const Step& s : steps) {
        KeyDown(s.key);
        EXPECT_EQ(list->GetSelection(), s.selected) << s.what;
        EXPECT_EQ(list->GetFirstRow(), s.firstRow) << s.what;
        EXPECT_EQ(u32(list->GetVerticalBar()->GetScrollPosition()), s.firstRow) << s.what;
    }
    out.events.clear();
    KeyDown(0x1C);
    EXPECT_EQ(Params(kOutListEnter), (std::vector<intptr_t>{7}));
    ComponentEvent home;
    home.type = kKeyDown;
    home.key = 0xC7;
    list->SetSelection(0);
    EXPECT_FALSE(list->ProcessEvent(home)); // home at 0 goes to the base reaction
    list->ClearItems();
    home.key = 0xD0;
    EXPECT_FALSE(list->ProcessEvent(home));
}

TEST_F(ListTest, RemovingItemsLeavesNoStaleSelectionOrHotRow)
{
    Fill({"a", "b", "c"});
    list->RemoveItem(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "c"}));
    Fill({"d", "e", "f"});
    list->SetSelection(2);
    out.events.clear();
    list->RemoveItem(2);
    EXPECT_EQ(list->GetSelection(), -1);
    EXPECT_EQ(Params(kOutListSelection), (std::vector<intptr_t>{-1}));
    list->SetSelection(3); // "f"
    list->RemoveItem(0);
    EXPECT_EQ(S(list->GetItemText(u32(list->GetSelection()), 0)), "f");
    // The mouse over the last row, then a row goes: no hot position beyond the rows.
    MouseAt(20, RowY(2));
    EXPECT_EQ(list->GetHot(), 2);
    list->RemoveItem(0);
    EXPECT_EQ(list->GetHot(), -1);
    list->RemoveItem(50);
    EXPECT_EQ(list->GetItemCount(), 2u);
    // Drawing after the removals touches only existing rows.
    FakeFont font;
    list->SetFont(&font);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    d.DisplayComponentIn(list, &origin, &all);
}

TEST_F(ListTest, ItemHeightFromXmlIsAtLeastOne)
{
    for (const char* value : {"0", "abc", "-5"}) {
        Kelb::Strings::XMLElement e("Component", "");
        e.SetAttribute("Width", "100");
        e.SetAttribute("Height", "50");
        e.SetAttribute("ItemHeight", value);
        GUIListControl l;
        l.ParseXML(&e, nullptr);
        EXPECT_EQ(l.GetItemHeight(), 1) << value;
        l.AddColumn("x", -1, 0);
        for (int i = 0; i < 100; ++i) l.AddItem("r", 0);
        EXPECT_GT(l.GetPageRows(), 0u) << value;
        ComponentEvent move;
        move.type = kMouseMove;
        move.x = 5;
        move.y = 20;
        l.ProcessEvent(move);
        EXPECT_GE(l.GetHot(), 0) << value;
    }
}

TEST_F(ListTest, ScrollBarsFollowRowsColumnsAndSize)
{
    // Style 0x4: the vertical bar has no width while all rows fit.
    auto* autoHide = Put(new GUIListControl(300, 10, 200, 100, kListAutoHideBar, 1));
    autoHide->AddColumn("Only", -1, 0);
    autoHide->AddItem("a", 0);
    EXPECT_EQ(autoHide->GetVerticalBar()->GetWidth(), 0);
    EXPECT_EQ(autoHide->GetColumn(0).width, 196);
    // Wider columns than the client area: the horizontal bar ranges over the overflow.
    auto* wide = Put(new GUIListControl(300, 200, 200, 100, kListAutoHideBar, 1));
    wide->AddColumn("Wide", 150, 0);
    wide->AddColumn("Wider", 100, 0);
    EXPECT_EQ(wide->GetHorizontalBar()->GetMaximum(), 250 - 196);
    EXPECT_EQ(wide->GetHorizontalBar()->GetHeight(), 20);
    EXPECT_EQ(wide->GetHorizontalBar()->GetY(), 96 - 20);

    // Resizing keeps the vertical bar within its range and the selection in view.
    FillNumbered(30);
    list->SetSelection(29);
    EXPECT_EQ(list->GetFirstRow(), 23u);
    for (i32 h : {300, 60, 100, 500, 100}) {
        list->SetSize(200, h);
        const i32 pos = list->GetVerticalBar()->GetScrollPosition();
        const u32 page = list->GetPageRows();
        EXPECT_GE(pos, 0) << h;
        EXPECT_EQ(u32(pos), list->GetFirstRow()) << h;
        EXPECT_LE(list->GetFirstRow() + page, 30u) << h;
        EXPECT_GE(list->GetFirstRow() + page, 30u) << h; // row 29 is shown
    }
    // The wheel over the list scrolls by the bar's wheel step.
    list->SetSelection(u32(-1));
    list->GetVerticalBar()->SetScrollPosition(0);
    MouseAt(20, RowY(1));
    Wheel(20, RowY(1), true);
    EXPECT_EQ(list->GetFirstRow(), 3u);
}

TEST_F(ListTest, XmlColumnsAndTextTable)
{
    struct Table {};
    Table table;
    TextTable().text = [](Kelb::Database::Table*, u32 row, u32) {
        return Kelb::String(row == 42 ? "From table" : "?");
    };
    Kelb::Strings::XMLElement e("Component", "");
    e.SetAttribute("Width", "200");
    e.SetAttribute("Height", "100");
    e.SetAttribute("ItemHeight", "20");
    e.SetAttribute("HeaderHeight", "15");
    Kelb::Strings::XMLElement* c1 = e.CreateChild("Column");
    c1->SetAttribute("Name", "Unit");
    c1->SetAttribute("Width", "80");
    Kelb::Strings::XMLElement* c2 = e.CreateChild("Column");
    c2->SetAttribute("ID", "42");
    c2->SetAttribute("Width", "-1");
    c2->SetAttribute("TextAlignment", "2");
    GUIListControl l;
    l.ParseXML(&e, nullptr);
    ASSERT_EQ(l.GetColumnCount(), 2u);
    EXPECT_EQ(S(l.GetColumn(0).name), "Unit");
    EXPECT_EQ(l.GetColumn(1).id, 42u);
    EXPECT_EQ(l.GetColumn(1).textAlignment, 0xEu);
    EXPECT_EQ(l.GetItemHeight(), 20);
    EXPECT_EQ(l.GetHeaderHeight(), 15);
    ComponentEvent setUp;
    setUp.type = kSetUp;
    setUp.param = ParamFromPointer(&table);
    l.ProcessEvent(setUp);
    EXPECT_EQ(S(l.GetColumn(1).name), "From table");
    TextTable() = TextTableHooks{};
}

TEST_F(ListTest, DrawingRowsSelectionAndOwnerDraw)
{
    FakeFont font;
    list->SetFont(&font); // rows 10 high, header 12
    list->SetColor(13, 0xFF000013, false);
    list->SetColor(14, 0xFF000014, false);
    list->SetColor(25, 0xFF000025, false);
    list->SetColor(33, 0xFF000033, false);
    list->SetColor(8, 0xFF000008, false);
    Fill({"a", "b", "c"});
    list->SetSelection(0);
    MouseAt(20, 24 + 15);
    ASSERT_EQ(list->GetHot(), 1);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    d.DisplayComponentIn(list, &origin, &all);
    // Rows span the items area left of the vertical bar (196 - 20).
    EXPECT_EQ(r.Only("rect 0 12 176 10 ff000013").size(), 1u);
    EXPECT_EQ(r.Only("rect 0 22 176 10 ff000025").size(), 1u);
    std::vector<std::string> texts;
    for (const auto& t : r.Only("text ")) texts.push_back(t.substr(t.rfind(' ') + 1));
    // Two header texts, then two cells per row: selected, hot, plain.
    EXPECT_EQ(texts, (std::vector<std::string>{"ff000008", "ff000008", "ff000014", "ff000014", "ff000033",
                                               "ff000033", "ff000008", "ff000008"}));

    struct OwnerDraw : EventListener<OutputEvent> {
        std::vector<std::vector<i32>> rows;
        bool ProcessEvent(const OutputEvent& e) override
        {
            if (e.type == kOutOwnerDrawItem) {
                const auto* rec = ParamToPointer<tListOwnerDrawRecord>(e.param1);
                rows.push_back({rec->position, rec->y, rec->width, rec->height});
            }
            return false;
        }
    } owner;
    list->AddListener(&owner);
    list->SetFlags(kListOwnerDrawRows, 0);
    r.calls.clear();
    d.DisplayComponentIn(list, &origin, &all);
    EXPECT_EQ(owner.rows, (std::vector<std::vector<i32>>{{0, 12, 176, 10}, {1, 22, 176, 10}, {2, 32, 176, 10}}));
    EXPECT_TRUE(r.Only("text 0").empty());
    list->RemoveListener(&owner);
}

// Sizes at the ends of the 32-bit range from a page: the sums are cut to the range, so the
// columns scroll, the keys select and the selected row has a sound rectangle.
TEST_F(ListTest, ExtremeSizesFromAPageKeepTheListUsable)
{
    struct Case {
        const char* what;
        const char* itemHeight;
        const char* headerHeight;
        std::vector<const char*> widths;
        bool rowShown;
        bool scrollsSideways;
    };
    const Case cases[] = {
        {"columns wider than the range", "12", "12", {"2147483647", "2147483647", "-2147483648"}, true, true},
        {"rows as high as the range", "2147483647", "12", {"-1"}, true, false},
        {"header as high as the range", "12", "2147483647", {"-1"}, false, false},
        {"header far above the list", "12", "-2147483647", {"-1"}, false, false},
    };
    for (const Case& c : cases) {
        Kelb::Strings::XMLElement e("Component", "");
        e.SetAttribute("X", "10");
        e.SetAttribute("Y", "10");
        e.SetAttribute("Width", "200");
        e.SetAttribute("Height", "100");
        e.SetAttribute("Style", "3");
        e.SetAttribute("ItemHeight", c.itemHeight);
        e.SetAttribute("HeaderHeight", c.headerHeight);
        for (const char* w : c.widths) {
            Kelb::Strings::XMLElement* column = e.CreateChild("Column");
            column->SetAttribute("Name", w);
            column->SetAttribute("Width", w);
        }
        auto* l = Put(new GUIListControl());
        l->ParseXML(&e, nullptr);
        for (const char* name : {"a", "b", "c"}) l->AddItem(name, 0);
        l->TakeFocus();
        KeyDown(0xCF); // End, then Home
        KeyDown(0xC7);
        EXPECT_EQ(l->GetSelection(), 0) << c.what;
        tRect row;
        ASSERT_EQ(l->GetItemRect(0, &row), c.rowShown) << c.what;
        if (c.rowShown) {
            EXPECT_LT(row.top, row.bottom) << c.what;
            EXPECT_LT(row.left, row.right) << c.what;
        }
        EXPECT_EQ(l->GetHorizontalBar()->GetMaximum() > 0, c.scrollsSideways) << c.what;
        const tPoint origin(0, 0);
        const tRect all(0, 0, 640, 480);
        d.DisplayComponentIn(l, &origin, &all);
        d.Remove(l);
        d.DeleteRemovedComponents(true);
    }
}

} // namespace
