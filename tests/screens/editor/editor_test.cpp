// The level editor on fake back ends: its modes and pages, the code keys, the pick through
// the unprojection, mouse editing of tiles and units, the fields, saving and loading, and
// the guards around sizes, names, saves, the session and the mouse capture.
#include <cmath>
#include <fstream>

#include "backends/InputEvent.h"
#include "game/Unit.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUIListControl.h"
#include "screens/EditScreen.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

constexpr u32 kEscape = 1, kMinus = 12, kPlus = 27, kU = 22, kM = 50, kF2 = 60, kF4 = 62, kDelete = 211;
constexpr u32 kEnter = 28, kLeft = 203;

// Keys and a mouse the test moves.
class MouseInput : public KeyInput {
public:
    bool ModifierDown() override { return modifier; }
    i32 MouseX() override { return x; }
    i32 MouseY() override { return y; }
    tPoint* MousePosition(tPoint* out) override
    {
        *out = tPoint(x, y);
        return out;
    }
    u32 MouseButtons() override { return buttons; }
    i32 x = 0, y = 0;
    u32 buttons = 0;
    bool modifier = false;
};

// The recording renderer with a real unprojection (the inverse of world x view x
// projection over the viewport).
class PickRenderer : public Renderer {
public:
    void Unproject(vector3* point, const XViewport* viewport, const matrix4* projection, const matrix4* view,
                   const matrix4* world) override
    {
        const matrix4 m = (*world) * (*view) * (*projection);
        matrix4 inv;
        ASSERT_TRUE(m.getInverse(inv));
        const f32 depth = viewport->MaxZ - viewport->MinZ;
        const vector3 ndc((point->x - f32(viewport->X)) / f32(viewport->Width) * 2.0f - 1.0f,
                          1.0f - (point->y - f32(viewport->Y)) / f32(viewport->Height) * 2.0f,
                          depth != 0.0f ? (point->z - viewport->MinZ) / depth : 0.0f);
        *point = matrix4::TransformCoord(ndc, inv);
    }
};

// A level written with the level writer.
struct LevelSpec {
    i32 width = 20, height = 10;
    std::vector<std::tuple<i32, i32, i32>> units; // type, x, y
};

class EditorTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        app->input = &mouse;
        app->renderer = &pick;
        appDir = fs::path(home) / "app";
        fs::create_directories(appDir / "data");
        app->Storage().SetAppFolder(appDir.string().c_str());
        WriteStart();
        editor = std::make_unique<CGSEdit>();
        editor->Init();
        // The view's tests count from the camera over the level's origin (the editor opens
        // with the level's corner at the view's).
        opening = editor->level.camera.GetPosition();
        editor->level.camera.Move(vector3(-opening.x, -opening.y, 0.0f));
    }
    void TearDown() override
    {
        if (editor) {
            editor->Exit();
            displayer()->Update(0.0f);
            editor.reset();
        }
        ScreenTest::TearDown();
    }

    static GUIComponentDisplayer* displayer() { return GUIComponentDisplayer::Instance(); }
    vector3 opening;

    // "start": 20 x 10 tiles, main cell (c, r) = c + 1 in row 0, a crate with script 5 and
    // a crystal, scripts 0 and 3, backdrop and neighbours.
    void WriteStart()
    {
        Level level;
        level.mainLayer.Resize(20, 10);
        level.backLayer.Resize(20, 10);
        level.frontLayer.Resize(20, 10);
        for (TileLayer* layer : {&level.mainLayer, &level.backLayer, &level.frontLayer}) {
            for (i32 r = 0; r < 10; ++r) {
                for (i32 c = 0; c < 20; ++c) {
                    layer->SetTile(c, r, 0);
                }
            }
        }
        for (i32 c = 0; c < 20; ++c) {
            level.mainLayer.SetTile(c, 0, c + 1);
        }
        level.backLayer.SetTile(1, 1, 7);
        level.frontLayer.SetTile(2, 2, 50);
        level.backdrop = "Backdrop.Hills";
        level.exitLeft = "west";
        level.exitRight = "east";
        level.exitUp = "north";
        level.exitDown = "south";
        level.scripts[0] = "Start()";
        level.scripts[3] = "Three()";
        Unit* crate = CreateUnit(4);
        crate->SetPos(8, 40);
        crate->scriptId = 5;
        level.AddUnit(crate);
        Unit* crystal = CreateUnit(2);
        crystal->SetPos(40, 40);
        level.AddUnit(crystal);
        ASSERT_TRUE(level.Save((appDir / "data" / "start").string().c_str()));
    }

    // The mouse to a window point with buttons, as the input back end reports it.
    void Mouse(i32 x, i32 y, u32 buttons = 0)
    {
        mouse.x = x;
        mouse.y = y;
        mouse.buttons = buttons;
        Morvane::tInputEvent e;
        e.type = Morvane::kInputMouseMoved;
        e.x = i16(x);
        e.y = i16(y);
        e.value = buttons;
        displayer()->ProcessEvent(e);
    }
    // The window point over a level pixel with the camera at its start (a third of a
    // pixel inside it).
    static tPoint Over(i32 px, i32 py) { return tPoint(320 + 3 * px + 1, 240 + 3 * py + 1); }
    static tPoint OverCell(i32 c, i32 r) { return Over(16 * c + 8, 16 * r + 8); }
    void MouseAt(const tPoint& p, u32 buttons = 0) { Mouse(p.x, p.y, buttons); }

    // One frame with a key: its event to the GUI, then the editor's update.
    void Key(u32 scan, f32 seconds = 0.016f)
    {
        mouse.Press({scan});
        Morvane::tInputEvent e;
        e.type = Morvane::kInputKeyPressed;
        e.y = i16(scan);
        displayer()->ProcessEvent(e);
        editor->Update(seconds);
        mouse.NextFrame();
        mouse.Let({scan});
    }
    void Keys(u32 scan, i32 times)
    {
        for (i32 i = 0; i < times; ++i) {
            Key(scan);
        }
    }
    // Characters typed into the focused field.
    void Type(const std::string& text)
    {
        for (char c : text) {
            Morvane::tInputEvent e;
            e.type = Morvane::kInputCharacter;
            e.value = u8(c);
            displayer()->ProcessEvent(e);
        }
    }
    void TypeInto(GUIEdit* edit, const std::string& text)
    {
        edit->TakeFocus();
        Type(text);
    }
    void SetMode(i32 mode)
    {
        editor->mainScreen->TakeFocus();
        while (editor->mode != mode) {
            Key(kM);
        }
    }

    std::vector<std::string> Texts()
    {
        pick.calls.clear();
        editor->Display(&pick);
        return pick.Only("text ");
    }
    std::string InfoLine()
    {
        for (const std::string& line : Texts()) {
            if (line.rfind("text 5 20 ", 0) == 0) {
                return line.substr(10, line.rfind(' ') - 10);
            }
        }
        return "";
    }
    Unit* UnitOfType(i32 type)
    {
        for (Unit* u : editor->level.units) {
            if (u->type == type) {
                return u;
            }
        }
        return nullptr;
    }

    MouseInput mouse;
    PickRenderer pick;
    fs::path appDir;
    std::unique_ptr<CGSEdit> editor;
};

} // namespace

// The factory makes the editor by name; opening it loads "start" with every unit active and
// fills the fields from the level.
TEST_F(EditorTest, OpensOnStartWithItsFields)
{
    std::unique_ptr<ICloneAble> made(GameStateFactory::Instance()->Create("GSEdit"));
    ASSERT_NE(dynamic_cast<CGSEdit*>(made.get()), nullptr);
    EXPECT_EQ(made->className, "GSEdit");

    EXPECT_EQ(editor->levelName, "start");
    EXPECT_EQ(editor->mode, 0);
    EXPECT_EQ(editor->currentTile, 1);
    EXPECT_EQ(editor->currentUnitType, 0);
    EXPECT_EQ(editor->level.units.size(), 2u);
    EXPECT_TRUE(editor->level.dormantUnits.empty());
    EXPECT_EQ(editor->widthEdit->GetCaption(), "20");
    EXPECT_EQ(editor->heightEdit->GetCaption(), "10");
    EXPECT_EQ(editor->backdropEdit->GetCaption(), "Backdrop.Hills");
    EXPECT_EQ(editor->exitLeftEdit->GetCaption(), "west");
    EXPECT_EQ(editor->exitRightEdit->GetCaption(), "east");
    EXPECT_EQ(editor->exitUpEdit->GetCaption(), "north");
    EXPECT_EQ(editor->exitDownEdit->GetCaption(), "south");
    EXPECT_EQ(editor->nameEdit->GetCaption(), "start");
    EXPECT_FALSE(editor->scriptTextEdit->IsVisible());
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    EXPECT_TRUE(displayer()->HasChild(editor->mainScreen));

    // Escape goes back to the title and nothing else happens in that frame.
    editor->mode = 1;
    Key(kEscape);
    EXPECT_EQ(Events(), std::vector<std::string>{"App.ChangeState GSMenu"});
}

// A "start" that is damaged or missing as the editor opens leaves an empty level and says
// so on the status line, as F4 of the same name does.
TEST_F(EditorTest, AStartThatDoesNotLoadIsToldAsTheEditorOpens)
{
    const std::string told = "Could not load start; the level is empty";
    EXPECT_EQ(editor->Status(), "");
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged);
        editor->Exit();
        displayer()->Update(0.0f);
        if (damaged) {
            std::ofstream(appDir / "data" / "start", std::ios::binary | std::ios::trunc) << "no level";
        } else {
            fs::remove(appDir / "data" / "start");
        }
        editor = std::make_unique<CGSEdit>();
        editor->Init();
        EXPECT_TRUE(editor->level.units.empty());
        EXPECT_EQ(std::string(editor->Status().CStr()), told);
        EXPECT_TRUE(Has(Texts(), "text 5 35 " + told + " ffffffff"));
        Key(kF4);
        EXPECT_EQ(std::string(editor->Status().CStr()), told);
    }
}

// M runs through the five modes; each draws its own text, and the script field and the unit
// page show only where they belong. U works only in Unit Mode and the page comes back
// with Unit Mode while it stays switched on.
TEST_F(EditorTest, ModeCycleShowsEachModesTextAndPages)
{
    const char* names[] = {"Tile Mode", "Unit Mode", "Backtile Mode", "Fronttile Mode", "Script Mode"};
    for (i32 step = 0; step <= 5; ++step) {
        const i32 mode = step % 5;
        SCOPED_TRACE(step);
        EXPECT_EQ(editor->mode, mode);
        EXPECT_TRUE(Has(Texts(), std::string("text 5 5 ") + names[mode] + " ffffffff"));
        EXPECT_EQ(editor->scriptTextEdit->IsVisible(), mode == 4);
        EXPECT_FALSE(editor->unitScreen->IsVisible());
        Key(kM);
    }
    EXPECT_EQ(editor->mode, 1);
    Key(kM); // Backtile
    Keys(kM, 3); // Tile
    Key(kU);
    EXPECT_EQ(editor->unitListShown, 0);
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    Key(kM); // Unit
    Key(kU);
    EXPECT_EQ(editor->unitListShown, 1);
    EXPECT_TRUE(editor->unitScreen->IsVisible());
    EXPECT_EQ(editor->unitList->GetItemCount(), 2u);
    EXPECT_EQ(editor->unitList->GetItemText(0, 0), "4");
    EXPECT_EQ(editor->unitList->GetItemText(0, 1), "8");
    EXPECT_EQ(editor->unitList->GetItemText(0, 2), "40");
    Key(kM);
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    Keys(kM, 4);
    EXPECT_EQ(editor->mode, 1);
    EXPECT_TRUE(editor->unitScreen->IsVisible());
    // With the page focused U switches it off.
    editor->unitScreen->TakeFocus();
    Key(kU);
    EXPECT_EQ(editor->unitListShown, 0);
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    // The mode keys act only while the editor's page has the focus.
    editor->nameEdit->TakeFocus();
    Key(kM);
    EXPECT_EQ(editor->mode, 1);
}

// U hides the unit page while the focus is on it or in it (a row just double-clicked), and the
// editor's keys work on: U shows it again, Delete deletes the unit chosen in the list and M
// changes the mode, without a click on the level first.
TEST_F(EditorTest, TheUnitPageHiddenByUKeepsTheEditorsKeys)
{
    SetMode(1);
    for (GUI::Component* held : {static_cast<GUI::Component*>(editor->unitScreen),
                                 static_cast<GUI::Component*>(editor->unitList)}) {
        SCOPED_TRACE(held == editor->unitList ? "list" : "page");
        Key(kU);
        ASSERT_TRUE(editor->unitScreen->IsVisible());
        held->TakeFocus();
        Key(kU);
        EXPECT_FALSE(editor->unitScreen->IsVisible());
        EXPECT_EQ(editor->unitListShown, 0);
        EXPECT_TRUE(editor->mainScreen->HasFocus());
    }
    // A unit chosen by a double click on its row, then the page closed and the unit deleted.
    Key(kU);
    ASSERT_EQ(editor->unitList->GetItemCount(), 2u);
    editor->unitList->TakeFocus();
    editor->unitList->SetSelection(1);
    editor->unitList->RaiseEvent(kOutListDoubleClick);
    Unit* chosen = editor->selectedUnit;
    ASSERT_NE(chosen, nullptr);
    Key(kU);
    Key(kDelete);
    EXPECT_EQ(editor->selectedUnit, nullptr);
    EXPECT_EQ(editor->level.units.size(), 1u);
    EXPECT_NE(editor->level.units.front(), chosen);
    Key(kM);
    EXPECT_EQ(editor->mode, 2);
}

TEST_F(EditorTest, TileAndUnitCodesWrap)
{
    struct Case {
        i32 mode;
        i32 from;
        u32 key;
        i32 to;
    };
    const Case cases[] = {
        {0, 91, kPlus, 0}, {0, 0, kMinus, 91}, {0, 5, kPlus, 6}, {0, 5, kMinus, 4},
        {2, 91, kPlus, 0}, {3, 0, kMinus, 91}, {4, 91, kPlus, 0},
        {1, 71, kPlus, 0}, {1, 0, kMinus, 71}, {1, 10, kPlus, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " from " << c.from << " key " << c.key);
        SetMode(c.mode);
        editor->mainScreen->TakeFocus();
        const i32 otherTile = editor->currentTile, otherType = editor->currentUnitType;
        if (c.mode == 1) {
            editor->currentUnitType = c.from;
        } else {
            editor->currentTile = c.from;
        }
        Key(c.key);
        if (c.mode == 1) {
            EXPECT_EQ(editor->currentUnitType, c.to);
            EXPECT_EQ(editor->currentTile, otherTile);
        } else {
            EXPECT_EQ(editor->currentTile, c.to);
            EXPECT_EQ(editor->currentUnitType, otherType);
        }
    }
}

// The pick unprojects the mouse onto z = 0: with the camera at its start the window centre
// is the level's corner, 48 window pixels a cell; positions are truncated toward zero.
TEST_F(EditorTest, PickThroughTheUnprojection)
{
    struct Case {
        i32 x, y;
        f32 lx, ly;
        const char* info; // column,row,tile
    };
    const Case cases[] = {
        {320, 240, 0.0f, 0.0f, "0,0,1"},
        {320 + 48 * 2 + 6, 240 + 48 + 3, 34.0f, 17.0f, "2,1,1"},
        {320 + 48 * 3, 240, 48.0f, 0.0f, "3,0,1"},
        // (-0.67, 10): pixel (0, 10), cell (0, 0), not (-1, 0).
        {318, 270, -2.0f / 3.0f, 10.0f, "0,0,1"},
        {320 - 49, 240 - 49, -49.0f / 3.0f, -49.0f / 3.0f, "-1,-1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        mouse.x = c.x;
        mouse.y = c.y;
        const vector2 at = editor->MouseToLevel();
        EXPECT_NEAR(at.x, c.lx, 1e-3);
        EXPECT_NEAR(at.y, c.ly, 1e-3);
        EXPECT_EQ(InfoLine(), c.info);
    }
    // The camera moved by three cells: the same window point is three columns further.
    mouse.x = 320 + 48 * 2 + 6;
    mouse.y = 240 + 48 + 3;
    editor->level.camera.Move(vector3(3 * 48.0f, 0.0f, 0.0f));
    EXPECT_EQ(InfoLine(), "5,1,1");
    // The arrow keys move the camera 800 world units a second.
    Key(kLeft, 0.18f);
    EXPECT_NEAR(editor->level.camera.GetPosition().x, 0.0f, 1e-3);
    EXPECT_EQ(InfoLine(), "2,1,1");
}

// A click where the mouse stands (the displayer reports the button change as a move there)
// paints the cell of the mode's layer, and a right click picks its code back; the release
// edits nothing. A drag paints a trail, a right drag picks each cell's code in turn, and
// Script Mode edits nothing.
TEST_F(EditorTest, TilesArePaintedAndPickedByClicksAndDrags)
{
    Level& level = editor->level;
    const struct {
        i32 mode;
        TileLayer Level::*layer;
    } modes[] = {{0, &Level::mainLayer}, {2, &Level::backLayer}, {3, &Level::frontLayer}};
    // At the camera's start columns 0 to 3 and rows 0 to 4 lie left of the panel.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        SetMode(m.mode);
        const i32 tile = 40 + m.mode;
        editor->currentTile = tile;
        MouseAt(OverCell(1, 4));
        MouseAt(OverCell(1, 4), 1);
        for (const auto& other : modes) {
            EXPECT_EQ((level.*other.layer).Tile(1, 4), other.mode == m.mode ? tile : 0);
        }
        editor->currentTile = 5;
        MouseAt(OverCell(1, 4), 0);
        EXPECT_EQ((level.*m.layer).Tile(1, 4), tile);
        MouseAt(OverCell(1, 4), 2);
        EXPECT_EQ(editor->currentTile, tile);
        MouseAt(OverCell(1, 4), 0);
        (level.*m.layer).SetTile(1, 4, 0);
    }

    TileLayer& main = level.mainLayer;
    SetMode(0);
    editor->currentTile = 42;
    MouseAt(OverCell(1, 3), 1);
    MouseAt(OverCell(2, 3), 1);
    MouseAt(OverCell(3, 3), 1);
    MouseAt(OverCell(3, 3), 0);
    EXPECT_EQ(main.Tile(0, 3), 0);
    for (i32 c = 1; c <= 3; ++c) {
        EXPECT_EQ(main.Tile(c, 3), 42);
    }
    EXPECT_EQ(main.Tile(3, 4), 0);

    // Right drag over row 0 (codes c + 1): the last cell's code stays.
    MouseAt(OverCell(1, 0), 2);
    EXPECT_EQ(editor->currentTile, 2);
    MouseAt(OverCell(2, 0), 2);
    EXPECT_EQ(editor->currentTile, 3);
    MouseAt(OverCell(3, 0), 2);
    EXPECT_EQ(editor->currentTile, 4);
    MouseAt(OverCell(3, 0), 0);
    EXPECT_EQ(main.Tile(3, 0), 4);

    // A cell outside the layer is ignored, and picks the layer's empty value.
    // (Pixel -19 is cell -1: truncated toward zero, -8 would be cell 0.)
    SetMode(3);
    editor->currentTile = 51;
    MouseAt(Over(-20, 24), 1);
    EXPECT_EQ(level.frontLayer.Tile(0, 1), 0);
    MouseAt(Over(-40, 24), 2);
    EXPECT_EQ(editor->currentTile, level.frontLayer.Tile(-2, 1));
    MouseAt(Over(-40, 24), 0);
    // Script Mode edits nothing, by click or drag.
    SetMode(4);
    editor->currentTile = 5;
    MouseAt(OverCell(1, 1), 1);
    MouseAt(OverCell(2, 1), 1);
    MouseAt(OverCell(2, 1), 0);
    for (TileLayer* layer : {&main, &level.backLayer, &level.frontLayer}) {
        EXPECT_EQ(layer->Tile(1, 1), layer == &level.backLayer ? 7 : 0);
        EXPECT_EQ(layer->Tile(2, 1), 0);
    }
}

// Nothing is edited over the panel and its fields, over the visible script field or while
// the unit page is shown.
TEST_F(EditorTest, NothingIsEditedOverThePanelOrThePages)
{
    editor->currentTile = 42;
    // The panel is at x 540 and beyond: cell (4, 0) of the level lies under it.
    Mouse(545, 245);
    Mouse(550, 246, 1);
    Mouse(560, 247, 1);
    Mouse(560, 247, 0);
    for (i32 c = 0; c < 20; ++c) {
        EXPECT_EQ(editor->level.mainLayer.Tile(c, 0), c + 1);
    }
    // The unit page covers everything.
    SetMode(1);
    Key(kU);
    ASSERT_TRUE(editor->unitScreen->IsVisible());
    editor->currentUnitType = 4;
    const size_t units = editor->level.units.size();
    MouseAt(Over(30, 20));
    MouseAt(Over(31, 20), 1);
    MouseAt(Over(31, 20), 0);
    EXPECT_EQ(editor->level.units.size(), units);
}

// Unit Mode: a left click on ground places the current type there and selects it; on a unit
// it selects that unit, also on one just placed; type 0 places nothing; the right button
// picks the type under the mouse or 0. Delete removes the selected unit.
TEST_F(EditorTest, UnitsArePlacedSelectedPickedAndDeleted)
{
    SetMode(1);
    Unit* crate = UnitOfType(4);
    ASSERT_NE(crate, nullptr);

    // Type 0 places nothing.
    MouseAt(Over(36, 20));
    MouseAt(Over(36, 20), 1);
    MouseAt(Over(36, 20), 0);
    EXPECT_EQ(editor->level.units.size(), 2u);
    EXPECT_EQ(editor->selectedUnit, nullptr);

    // A click places a crate where the mouse stands, at (35, 20): class defaults, selected,
    // its script id in the field.
    editor->currentUnitType = 4;
    MouseAt(Over(35, 20));
    MouseAt(Over(35, 20), 1);
    MouseAt(Over(35, 20), 0);
    ASSERT_EQ(editor->level.units.size(), 3u);
    Unit* placed = editor->level.units.back();
    EXPECT_EQ(placed->type, 4);
    EXPECT_EQ(placed->GetPos().x, 35);
    EXPECT_EQ(placed->GetPos().y, 20);
    EXPECT_EQ(placed->scriptId, -1);
    EXPECT_EQ(editor->selectedUnit, placed);
    EXPECT_EQ(editor->unitScriptIdEdit->GetCaption(), "-1");
    // Dragging on inside its box selects it again and places nothing more.
    MouseAt(Over(35, 20), 1);
    MouseAt(Over(37, 21), 1);
    MouseAt(Over(37, 21), 0);
    EXPECT_EQ(editor->level.units.size(), 3u);

    // A click on the first crate selects it; one on the crate just placed selects that again.
    const tRect box = crate->GetHitBox();
    MouseAt(Over(box.left, box.top));
    MouseAt(Over(box.left, box.top), 1);
    MouseAt(Over(box.left, box.top), 0);
    EXPECT_EQ(editor->selectedUnit, crate);
    MouseAt(Over(35, 20), 1);
    MouseAt(Over(35, 20), 0);
    EXPECT_EQ(editor->selectedUnit, placed);
    MouseAt(Over(box.left, box.top), 1);
    MouseAt(Over(box.left, box.top), 0);
    EXPECT_EQ(editor->level.units.size(), 3u);
    EXPECT_EQ(editor->selectedUnit, crate);
    EXPECT_EQ(editor->unitScriptIdEdit->GetCaption(), "5");
    // Its script id from the field of the unit page.
    Key(kU);
    editor->unitScriptIdEdit->SetCaption(Kelb::String());
    TypeInto(editor->unitScriptIdEdit, "57");
    EXPECT_EQ(crate->scriptId, 57);
    // Digits beyond 32 bits are refused, not wrapped to another script.
    editor->unitScriptIdEdit->SetCaption(Kelb::String("429496729"));
    TypeInto(editor->unitScriptIdEdit, "6");
    EXPECT_EQ(crate->scriptId, 57);
    editor->mainScreen->TakeFocus();
    Key(kU);
    ASSERT_FALSE(editor->unitScreen->IsVisible());

    // Right: the crystal's type, then 0 over ground.
    Unit* crystal = UnitOfType(2);
    const tRect cb = crystal->GetHitBox();
    MouseAt(Over(cb.left, cb.top + 1));
    MouseAt(Over(cb.left, cb.top + 1), 2);
    EXPECT_EQ(editor->currentUnitType, 2);
    MouseAt(Over(cb.left, cb.top + 1), 0);
    MouseAt(Over(60, 70), 2);
    EXPECT_EQ(editor->currentUnitType, 0);
    MouseAt(Over(60, 70), 0);

    // The selected unit's box is drawn in every mode; its arrows nudge it by a pixel.
    editor->mainScreen->TakeFocus();
    mouse.modifier = true;
    Key(kLeft);
    mouse.modifier = false;
    EXPECT_EQ(crate->GetPos().x, 8 - 1);

    // Delete (or the keypad's decimal key) removes it.
    editor->mainScreen->TakeFocus();
    Key(kDelete);
    EXPECT_EQ(editor->level.units.size(), 2u);
    EXPECT_EQ(editor->selectedUnit, nullptr);
    EXPECT_EQ(editor->unitScriptIdEdit->GetCaption(), "");
    EXPECT_EQ(UnitOfType(2), crystal);
}

TEST_F(EditorTest, NoUnitIsPlacedPastTheMostALevelHolds)
{
    SetMode(1);
    editor->currentUnitType = 4;
    while (editor->level.UnitCount() < ScriptLimits::kMaxUnits) editor->level.AddUnit(CreateUnit(48));
    MouseAt(Over(35, 20));
    MouseAt(Over(35, 20), 1);
    MouseAt(Over(35, 20), 0);
    EXPECT_EQ(editor->level.UnitCount(), size_t(ScriptLimits::kMaxUnits));
    EXPECT_EQ(editor->level.units.back()->type, 48);
    // Said on the status line, where the editor's other refusals show.
    const std::string told = "No unit placed: a level holds " + std::to_string(ScriptLimits::kMaxUnits) + " units at most";
    EXPECT_EQ(std::string(editor->Status().CStr()), told);
    EXPECT_TRUE(Has(Texts(), "text 5 35 " + told + " ffffffff"));
    // The level so full is still saved.
    editor->nameEdit->SetCaption(Kelb::String("full"));
    EXPECT_TRUE(editor->SaveLevel());
    EXPECT_TRUE(app->FinishWrites());
}

// A level holds one player: the first is placed, a second is refused on the status line, and
// once the first is deleted one may be placed again.
TEST_F(EditorTest, NoSecondPlayerIsPlaced)
{
    SetMode(1);
    while (Unit* player = UnitOfType(1)) {
        editor->level.DetachUnit(player);
        delete player;
    }
    const size_t others = editor->level.units.size();
    editor->currentUnitType = 1;
    for (const i32 x : {35, 20}) {
        MouseAt(Over(x, 20));
        MouseAt(Over(x, 20), 1);
        MouseAt(Over(x, 20), 0);
    }
    ASSERT_EQ(editor->level.units.size(), others + 1);
    EXPECT_EQ(editor->level.units.back()->type, 1);
    EXPECT_EQ(editor->level.units.back()->GetPos().x, 35);
    EXPECT_EQ(std::string(editor->Status().CStr()), "No player placed: a level holds one player");

    editor->mainScreen->TakeFocus();
    Key(kDelete);
    EXPECT_EQ(UnitOfType(1), nullptr);
    MouseAt(Over(20, 20));
    MouseAt(Over(20, 20), 1);
    MouseAt(Over(20, 20), 0);
    ASSERT_NE(UnitOfType(1), nullptr);
    EXPECT_EQ(UnitOfType(1)->GetPos().x, 20);
}

// Every type the factory makes is placed by one click and selected, not placed again, by a
// second click at the same point.
TEST_F(EditorTest, ASecondClickSelectsTheUnitJustPlaced)
{
    SetMode(1);
    const size_t units = editor->level.units.size();
    const tPoint at = Over(60, 70);
    i32 types = 0;
    for (i32 type = 1; type <= CGSEdit::kLastUnitType; ++type) {
        std::unique_ptr<Unit> made(CreateUnit(u32(type)));
        if (!made) {
            continue;
        }
        SCOPED_TRACE(type);
        ++types;
        editor->currentUnitType = type;
        editor->SelectUnit(nullptr);
        MouseAt(at);
        MouseAt(at, 1);
        MouseAt(at, 0);
        ASSERT_EQ(editor->level.units.size(), units + 1);
        Unit* placed = editor->level.units.back();
        EXPECT_EQ(editor->selectedUnit, placed);
        editor->SelectUnit(nullptr);
        MouseAt(at, 1);
        MouseAt(at, 0);
        EXPECT_EQ(editor->level.units.size(), units + 1);
        EXPECT_EQ(editor->selectedUnit, placed);
        Key(kDelete);
        ASSERT_EQ(editor->level.units.size(), units);
    }
    EXPECT_GT(types, 40);
}

// Double-clicking a row selects its unit and centres the camera on it; a row of a deleted
// unit never selects anything.
TEST_F(EditorTest, UnitListRowsFindTheirUnits)
{
    SetMode(1);
    Key(kU);
    ASSERT_EQ(editor->unitList->GetItemCount(), 2u);
    editor->unitList->SetSelection(1);
    editor->unitList->RaiseEvent(kOutListDoubleClick);
    Unit* crystal = UnitOfType(2);
    EXPECT_EQ(editor->selectedUnit, crystal);
    EXPECT_NEAR(editor->level.camera.GetPosition().x, crystal->GetPosition().x, 1e-3);
    EXPECT_NEAR(editor->level.camera.GetPosition().y, crystal->GetPosition().y, 1e-3);
    // Delete it: the page is refilled, and a stale handle selects nothing.
    editor->mainScreen->TakeFocus();
    Key(kDelete);
    EXPECT_EQ(editor->unitList->GetItemCount(), 1u);
    editor->unitList->SetItemData(0, 0, 12345);
    editor->unitList->SetSelection(0);
    editor->unitList->RaiseEvent(kOutListDoubleClick);
    EXPECT_EQ(editor->selectedUnit, nullptr);
}

// Scripts: the id field fetches a script, typing stores it under the id, an emptied text
// removes it.
TEST_F(EditorTest, ScriptFieldEditsTheLevelsScripts)
{
    SetMode(4);
    TypeInto(editor->scriptIdEdit, "3");
    EXPECT_EQ(editor->scriptTextEdit->GetCaption(), "Three()");
    // Emptying the text removes script 3.
    editor->scriptTextEdit->SetCaption(Kelb::String());
    editor->scriptTextEdit->RaiseEvent(kOutEditChanged);
    EXPECT_EQ(editor->level.scripts.count(3), 0u);
    EXPECT_EQ(editor->scriptTextEdit->GetCaption(), "");
    // An id without a script keeps the text; typing stores lines joined by CR LF.
    editor->scriptIdEdit->SetCaption(Kelb::String());
    TypeInto(editor->scriptIdEdit, "9");
    TypeInto(editor->scriptTextEdit, "a=1");
    Key(kEnter);
    Type("b=2");
    EXPECT_EQ(editor->level.scripts[9], "a=1\r\nb=2");
    EXPECT_EQ(editor->level.scripts[0], "Start()");

    // An id too long for 32 bits addresses no script: script 0 is neither shown nor
    // overwritten.
    for (const char* id : {"4294967296", "18446744073709551616"}) {
        SCOPED_TRACE(id);
        editor->scriptTextEdit->SetCaption(Kelb::String("kept"));
        editor->scriptIdEdit->SetCaption(Kelb::String());
        TypeInto(editor->scriptIdEdit, id);
        EXPECT_EQ(editor->scriptTextEdit->GetCaption(), "kept");
        TypeInto(editor->scriptTextEdit, "x");
        EXPECT_EQ(editor->level.scripts[0], "Start()");
        EXPECT_NE(std::string(editor->Status().CStr()).find("refused"), std::string::npos);
    }

    // A script is kept up to the length a level file holds; a longer text is refused and the
    // field shows the script as it was.
    editor->scriptIdEdit->SetCaption(Kelb::String());
    TypeInto(editor->scriptIdEdit, "9");
    const std::string most(ScriptLimits::kMaxScriptLength, '-');
    editor->scriptTextEdit->SetCaption(Kelb::String(most));
    editor->scriptTextEdit->RaiseEvent(kOutEditChanged);
    EXPECT_EQ(editor->level.scripts[9].Length(), ScriptLimits::kMaxScriptLength);
    editor->scriptTextEdit->SetCaption(Kelb::String(most + "-"));
    editor->scriptTextEdit->RaiseEvent(kOutEditChanged);
    EXPECT_EQ(editor->level.scripts[9].Length(), ScriptLimits::kMaxScriptLength);
    EXPECT_EQ(editor->scriptTextEdit->GetCaption().Length(), ScriptLimits::kMaxScriptLength);
    EXPECT_NE(std::string(editor->Status().CStr()).find("Script 9 refused"), std::string::npos);
}

// Saving under a new name writes every field, unit and script through the level writer;
// F4 and a fresh reader get them back.
TEST_F(EditorTest, SavingAndLoadingRoundTripUnitsAndScripts)
{
    SetMode(1);
    editor->currentUnitType = 4;
    MouseAt(Over(60, 10));
    MouseAt(Over(61, 10), 1);
    MouseAt(Over(61, 10), 0);
    Key(kU);
    editor->unitScriptIdEdit->SetCaption(Kelb::String());
    TypeInto(editor->unitScriptIdEdit, "12");
    editor->mainScreen->TakeFocus();
    Key(kU);
    editor->level.scripts[12] = "Hello()\r\nWorld()";
    editor->mode = 0;
    editor->currentTile = 33;
    MouseAt(OverCell(0, 3));
    MouseAt(OverCell(1, 3), 1);
    MouseAt(OverCell(1, 3), 0);
    editor->backdropEdit->SetCaption(Kelb::String());
    TypeInto(editor->backdropEdit, "Dusk");
    editor->exitLeftEdit->SetCaption(Kelb::String("westward"));
    editor->nameEdit->SetCaption(Kelb::String("mine"));
    editor->mainScreen->TakeFocus();
    Key(kF2);
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(std::string(editor->Status().CStr()), "Saved mine");
    EXPECT_EQ(editor->levelName, "mine");
    EXPECT_EQ(editor->level.fileName, "mine");
    ASSERT_TRUE(fs::exists(appDir / "data" / "mine"));
    EXPECT_TRUE(fs::exists(appDir / "data" / "start"));

    GameSession session;
    Level back;
    ASSERT_TRUE(back.Load((appDir / "data" / "mine").string().c_str(), &session));
    back.ActivateAllUnits();
    ASSERT_EQ(back.units.size(), 3u);
    std::vector<std::tuple<i32, i32, i32, i32>> got;
    for (Unit* u : back.units) {
        got.emplace_back(u->type, u->GetPos().x, u->GetPos().y, u->scriptId);
    }
    std::sort(got.begin(), got.end());
    const std::vector<std::tuple<i32, i32, i32, i32>> want = {{2, 40, 40, -1}, {4, 8, 40, 5}, {4, 61, 10, 12}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(back.scripts.size(), 3u);
    EXPECT_EQ(back.scripts[12], "Hello()\r\nWorld()");
    EXPECT_EQ(back.scripts[3], "Three()");
    EXPECT_EQ(back.mainLayer.Tile(1, 3), 33);
    EXPECT_EQ(back.backdrop, "Dusk");
    EXPECT_EQ(back.exitLeft, "westward");
    EXPECT_EQ(back.exitRight, "east");

    // F4 of another name loads it; of "mine" again gets the saved level back.
    editor->nameEdit->SetCaption(Kelb::String("start"));
    Key(kF4);
    EXPECT_EQ(editor->level.units.size(), 2u);
    EXPECT_EQ(editor->level.mainLayer.Tile(1, 3), 0);
    editor->nameEdit->SetCaption(Kelb::String("mine"));
    Key(kF4);
    EXPECT_EQ(editor->level.units.size(), 3u);
    EXPECT_EQ(editor->level.scripts[12], "Hello()\r\nWorld()");
    EXPECT_EQ(editor->exitLeftEdit->GetCaption(), "westward");

    // A name without a file leaves an empty level and no selection.
    editor->nameEdit->SetCaption(Kelb::String("nothing"));
    Key(kF4);
    EXPECT_TRUE(editor->level.units.empty());
    EXPECT_EQ(editor->selectedUnit, nullptr);
    EXPECT_EQ(editor->unitScriptIdEdit->GetCaption(), "");
    // That empty level is saved over no name until W, H and Apply make it a new one.
    Key(kF2);
    EXPECT_FALSE(fs::exists(appDir / "data" / "nothing"));
    EXPECT_NE(std::string(editor->Status().CStr()).find("Not saved: no level was loaded"), std::string::npos);
    editor->widthEdit->SetCaption(Kelb::String("6"));
    editor->heightEdit->SetCaption(Kelb::String("4"));
    ASSERT_TRUE(editor->ApplySize());
    Key(kF2);
    Level made;
    ASSERT_TRUE(made.Load((appDir / "data" / "nothing").string().c_str(), nullptr));
    EXPECT_EQ(made.mainLayer.Width(), 6);
    EXPECT_EQ(made.mainLayer.Height(), 4);
}

// The editor opens with the level's top-left corner at the view's, so the view shows the
// level and none of the dark outside.
TEST_F(EditorTest, TheEditorOpensOnTheLevel)
{
    editor->level.camera.Move(opening);
    auto pick = [&](i32 x, i32 y) { return editor->MouseToLevel(*app->renderer, x, y); };
    EXPECT_NEAR(pick(0, 0).x, 0.0f, 0.5f);
    EXPECT_NEAR(pick(0, 0).y, 0.0f, 0.5f);
    // The start level (20 by 10 tiles, 960 by 480 world units) fills the 640 by 480 view.
    const vector2 corner = pick(639, 479);
    EXPECT_LT(corner.x, 20.0f * 16.0f);
    EXPECT_LT(corner.y, 10.0f * 16.0f);
    EXPECT_GT(corner.y, 10.0f * 16.0f - 1.0f);
}

// Names with accents, typed as the input back end types them (code page 1252): F2 saves the
// level under the UTF-8 name typed, F4 loads it again, and the exits typed into TW, TE, TN and
// TS are stored as UTF-8 names, shown again as typed and followed by a click on their label.
TEST_F(EditorTest, TypedNamesWithAccentsAreTheFileNamesTyped)
{
    struct Case {
        const char* typed; // code page 1252, as typed
        const char* file;  // UTF-8
    };
    const Case cases[] = {{"h\xF6hle", "h\xC3\xB6hle"}, {"caf\xE9", "caf\xC3\xA9"}, {"\x80uro", "\xE2\x82\xACuro"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        editor->nameEdit->SetCaption(Kelb::String());
        TypeInto(editor->nameEdit, c.typed);
        GUIEdit* exits[4] = {editor->exitLeftEdit, editor->exitRightEdit, editor->exitUpEdit, editor->exitDownEdit};
        for (GUIEdit* exit : exits) {
            exit->SetCaption(Kelb::String());
            TypeInto(exit, c.typed);
        }
        editor->mainScreen->TakeFocus();
        Key(kF2);
        EXPECT_TRUE(app->FinishWrites());
        EXPECT_EQ(std::string(editor->Status().CStr()), std::string("Saved ") + c.typed);
        EXPECT_EQ(editor->levelName, c.file);
        ASSERT_TRUE(fs::exists(appDir / "data" / c.file));

        GameSession session;
        Level back;
        ASSERT_TRUE(back.Load((appDir / "data" / c.file).string().c_str(), &session));
        EXPECT_EQ(back.exitLeft, c.file);
        EXPECT_EQ(back.exitRight, c.file);
        EXPECT_EQ(back.exitUp, c.file);
        EXPECT_EQ(back.exitDown, c.file);

        // F4 of the other level, then of the typed name, gets the saved level back.
        editor->nameEdit->SetCaption(Kelb::String("start"));
        Key(kF4);
        EXPECT_EQ(editor->level.exitLeft, "west");
        editor->nameEdit->SetCaption(Kelb::String());
        TypeInto(editor->nameEdit, c.typed);
        editor->mainScreen->TakeFocus();
        Key(kF4);
        EXPECT_EQ(std::string(editor->Status().CStr()).find("load"), std::string::npos) << editor->Status().CStr();
        EXPECT_EQ(editor->level.fileName, c.file);
        EXPECT_EQ(editor->level.exitUp, c.file);
        for (GUIEdit* exit : exits) {
            EXPECT_EQ(exit->GetCaption(), c.typed);
        }
        EXPECT_EQ(editor->nameEdit->GetCaption(), c.typed);
        // Saved again unchanged, the names stay.
        Key(kF2);
        EXPECT_TRUE(app->FinishWrites());
        ASSERT_TRUE(back.Load((appDir / "data" / c.file).string().c_str(), &session));
        EXPECT_EQ(back.exitDown, c.file);
        // "TE:" follows the exit: the level of the typed name.
        editor->nameEdit->SetCaption(Kelb::String("start"));
        Key(kF4);
        editor->exitRightEdit->SetCaption(Kelb::String());
        TypeInto(editor->exitRightEdit, c.typed);
        Mouse(545, 145);
        Mouse(545, 145, 1);
        Mouse(545, 145, 0);
        EXPECT_EQ(editor->level.fileName, c.file);
    }
}

// An exit that an older editor stored as typed (code page 1252 bytes, no file's name) shows as
// typed and is stored as the UTF-8 name it means when the level is saved again.
TEST_F(EditorTest, AnExitStoredAsTypedIsTheNameItMeans)
{
    {
        GameSession session;
        Level old;
        ASSERT_TRUE(old.Load((appDir / "data" / "start").string().c_str(), &session));
        old.ActivateAllUnits();
        old.exitUp = "h\xF6hle";
        ASSERT_TRUE(old.Save((appDir / "data" / "start").string().c_str()));
    }
    editor->nameEdit->SetCaption(Kelb::String("start"));
    Key(kF4);
    EXPECT_EQ(editor->exitUpEdit->GetCaption(), "h\xF6hle");
    Key(kF2);
    EXPECT_TRUE(app->FinishWrites());
    GameSession session;
    Level back;
    ASSERT_TRUE(back.Load((appDir / "data" / "start").string().c_str(), &session));
    EXPECT_EQ(back.exitUp, "h\xC3\xB6hle");
    EXPECT_EQ(GameSession::LevelPath("h\xF6hle"), GameSession::LevelPath("h\xC3\xB6hle"));
}

// A neighbour load through a label puts the camera at the facing edge of the new level.
TEST_F(EditorTest, NeighbourLoadsPlaceTheCameraAtTheFacingEdge)
{
    fs::copy_file(appDir / "data" / "start", appDir / "data" / "east");
    fs::copy_file(appDir / "data" / "start", appDir / "data" / "west");
    editor->level.camera.SetPosition(500.0f, 300.0f, 9.0f);
    // "TE:" is the label at (540, 140).
    Mouse(545, 145);
    Mouse(545, 145, 1);
    Mouse(545, 145, 0);
    EXPECT_EQ(editor->level.fileName, "east");
    EXPECT_EQ(editor->levelName, "start");
    EXPECT_EQ(editor->nameEdit->GetCaption(), "east");
    EXPECT_EQ(editor->level.camera.GetPosition().x, 0.0f);
    EXPECT_EQ(editor->level.camera.GetPosition().y, 300.0f);
    Mouse(545, 125);
    Mouse(545, 125, 1);
    Mouse(545, 125, 0);
    EXPECT_EQ(editor->level.fileName, "west");
    EXPECT_EQ(editor->level.camera.GetPosition().x, 20 * 48.0f);
    EXPECT_EQ(editor->level.camera.GetPosition().y, 300.0f);
}

// "Apply" resizes the main and back layers and keeps the overlapping cells; sizes beyond the
// limit, zero or overflowing are refused with a message and change nothing.
TEST_F(EditorTest, ApplyResizesWithinTheLimits)
{
    struct Case {
        const char* w;
        const char* h;
        bool accepted;
    };
    const Case cases[] = {
        {"100", "20", true}, {"0", "20", false}, {"", "20", false}, {"20", "4097", false},
        {"65536", "65536", false}, {"4294967295", "2", false}, {"3", "2", true},
        // Too long for 32 bits: refused, not cut to 1 x 10 or 4096 x 4096.
        {"4294967297", "10", false}, {"4294971392", "4294971392", false}, {"10", "18446744073709551617", false},
        {"0000000000012", "5", true},
        // Pasted text: the conversion reads the number at its start, whatever follows.
        {"5 123456789012", "5", true}, {"12abcdefabcd", "5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        const i32 mw = editor->level.mainLayer.Width(), mh = editor->level.mainLayer.Height();
        editor->widthEdit->SetCaption(Kelb::String(c.w));
        editor->heightEdit->SetCaption(Kelb::String(c.h));
        EXPECT_EQ(editor->ApplySize(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(editor->level.mainLayer.Width(), atoi(c.w));
            EXPECT_EQ(editor->level.backLayer.Height(), atoi(c.h));
        } else {
            EXPECT_EQ(editor->level.mainLayer.Width(), mw);
            EXPECT_EQ(editor->level.mainLayer.Height(), mh);
            EXPECT_NE(std::string(editor->Status().CStr()).find("refused"), std::string::npos);
            EXPECT_TRUE(Has(Texts(), std::string("text 5 35 ") + editor->Status().CStr() + " ffffffff"));
        }
        EXPECT_EQ(editor->level.frontLayer.Width(), 20);
        EXPECT_EQ(editor->level.frontLayer.Height(), 10);
    }
    EXPECT_EQ(editor->level.mainLayer.Tile(2, 0), 3);
    EXPECT_EQ(editor->level.frontLayer.Tile(2, 2), 50);
}

// A save that fails keeps the old file and says so; a name with a path in it is refused.
TEST_F(EditorTest, FailedSaveKeepsTheOldFileAndSaysSo)
{
    WriteFile(appDir / "data" / "mine", "old level");
    // A read-only level is not replaced.
    fs::permissions(appDir / "data" / "mine", fs::perms::owner_read);
    editor->nameEdit->SetCaption(Kelb::String("mine"));
    editor->mainScreen->TakeFocus();
    Key(kF2);
    EXPECT_FALSE(app->FinishWrites());
    EXPECT_EQ(ReadFile(appDir / "data" / "mine"), "old level");
    // Why, as the system said it.
    EXPECT_EQ(std::string(editor->Status().CStr()), "Saving mine failed: there is no permission to write it; the old file is kept");
    EXPECT_TRUE(Has(Texts(), std::string("text 5 35 ") + editor->Status().CStr() + " ffffffff"));

    for (const char* name : {"../outside", "sub\\dir", "", "..", "c:x"}) {
        SCOPED_TRACE(name);
        editor->nameEdit->SetCaption(Kelb::String(name));
        EXPECT_FALSE(editor->SaveLevel());
        EXPECT_EQ(editor->levelName, "mine");
    }
    EXPECT_FALSE(fs::exists(appDir / "outside"));
    // A refused name does not load either: the level stays.
    editor->nameEdit->SetCaption(Kelb::String("../start"));
    Key(kF4);
    EXPECT_EQ(editor->level.units.size(), 2u);
    EXPECT_EQ(editor->levelName, "mine");
}

// Every unit of the editor, loaded, placed or previewed, knows the editor's own session,
// which lives as long as the level, also across reloads.
TEST_F(EditorTest, UnitsKnowTheEditorsLiveSession)
{
    ASSERT_NE(editor->session, nullptr);
    GameSession* own = editor->session.get();
    EXPECT_EQ(editor->level.session, own);
    for (Unit* u : editor->level.units) {
        EXPECT_EQ(u->session, own);
    }
    SetMode(1);
    editor->currentUnitType = 2; // a crystal, drawn through its session
    MouseAt(Over(60, 10));
    MouseAt(Over(61, 10), 1);
    MouseAt(Over(61, 10), 0);
    EXPECT_EQ(editor->level.units.back()->session, own);
    editor->nameEdit->SetCaption(Kelb::String("start"));
    Key(kF4);
    EXPECT_EQ(editor->session.get(), own);
    EXPECT_EQ(editor->level.session, own);
    for (Unit* u : editor->level.units) {
        EXPECT_EQ(u->session, own);
    }
    // Deleting the session's player leaves the session without one.
    Unit* crate = UnitOfType(4);
    editor->session->player = crate;
    editor->SelectUnit(crate);
    editor->mainScreen->TakeFocus();
    Key(kDelete);
    EXPECT_EQ(editor->session->player, nullptr);
    EXPECT_EQ(UnitOfType(4), nullptr);
    // Drawn in every mode with the preview and a selection (the sanitizer build watches).
    editor->SelectUnit(UnitOfType(2));
    for (i32 m = 0; m < 5; ++m) {
        editor->mode = m;
        pick.calls.clear();
        editor->Display(&pick);
    }
}

// The editor keeps the application's music rule: its empty request changes nothing while
// the title's track plays, and cancels a change still waiting.
TEST_F(EditorTest, MusicOfTheTitlePlaysOn)
{
    editor->Exit();
    displayer()->Update(0.0f);
    app->RequestMusic(Kelb::String(CGSMenu::kMusic));
    for (int i = 0; i < 80; ++i) {
        app->UpdateMusic(0.02f);
    }
    ASSERT_TRUE(music.playing);
    ASSERT_EQ(app->CurrentTrack(), CGSMenu::kMusic);
    music.calls.clear();
    editor = std::make_unique<CGSEdit>();
    editor->Init();
    EXPECT_FALSE(app->ChangePending());
    for (int i = 0; i < 80; ++i) {
        app->UpdateMusic(0.02f);
    }
    EXPECT_TRUE(music.playing);
    EXPECT_EQ(app->CurrentTrack(), CGSMenu::kMusic);
    for (const std::string& call : music.calls) {
        EXPECT_NE(call, "stop");
    }
}

// Hiding the script field or the unit page while one of their widgets holds the mouse
// leaves the capture with nobody, so the next drag edits the level.
TEST_F(EditorTest, HidingAPageReleasesTheMouseCapture)
{
    SetMode(4);
    // A press in the script field: the field takes the mouse.
    Mouse(100, 300);
    Mouse(100, 300, 1);
    ASSERT_EQ(displayer()->GetCapture(), editor->scriptTextEdit);
    editor->mainScreen->TakeFocus();
    Key(kM);
    EXPECT_FALSE(editor->scriptTextEdit->IsVisible());
    EXPECT_EQ(displayer()->GetCapture(), nullptr);
    Mouse(100, 300, 0);

    // The unit page, held in its script-id field; M hides the page.
    SetMode(1);
    Key(kU);
    Mouse(560, 250);
    Mouse(560, 250, 1);
    ASSERT_EQ(displayer()->GetCapture(), editor->unitScriptIdEdit);
    editor->mainScreen->TakeFocus();
    Key(kM);
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    EXPECT_EQ(displayer()->GetCapture(), nullptr);
    // With the button still held, a move over the level paints there.
    editor->currentTile = 8;
    ASSERT_EQ(editor->mode, 2);
    MouseAt(OverCell(2, 3), 1);
    EXPECT_EQ(editor->level.backLayer.Tile(2, 3), 8);
    MouseAt(OverCell(2, 3), 0);

    // The page hidden by U from its own focus, while held, too.
    SetMode(1);
    ASSERT_TRUE(editor->unitScreen->IsVisible());
    Mouse(560, 250);
    Mouse(560, 250, 1);
    ASSERT_EQ(displayer()->GetCapture(), editor->unitScriptIdEdit);
    editor->unitScreen->TakeFocus();
    Key(kU);
    EXPECT_FALSE(editor->unitScreen->IsVisible());
    EXPECT_EQ(displayer()->GetCapture(), nullptr);
    Mouse(560, 250, 0);
}
