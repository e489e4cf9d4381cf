// The level editor: a level of its own shown through its camera, the three tile layers
// painted with the mouse, units placed, moved, deleted and given scripts, the level's
// scripts, backdrop, neighbours, name and size edited, and level files saved and loaded
// under "data\".
#pragma once
#include <map>
#include <memory>

#include "game/GameSession.h"
#include "game/Level.h"
#include "screens/GameScreen.h"

class GUIScreen;
class GUIEdit;
class GUIListControl;
class Unit;

class CGSEdit : public GameScreen {
public:
    static constexpr const char* kOwnName = "GSEdit";
    static constexpr i32 kModeCount = 5;
    enum Mode : i32 { kTileMode = 0, kUnitMode = 1, kBacktileMode = 2, kFronttileMode = 3, kScriptMode = 4 };
    static constexpr const char* kModeNames[kModeCount] = {"Tile Mode", "Unit Mode", "Backtile Mode",
                                                           "Fronttile Mode", "Script Mode"};
    static constexpr i32 kLastTile = 91;
    static constexpr i32 kLastUnitType = 71;
    // Largest level side in tiles that "Apply" accepts; the cells also stay within the
    // tile layer's own limit.
    static constexpr u32 kMaxSide = 4096;
    // Seconds a status line stays on screen.
    static constexpr f32 kStatusTime = 5.0f;

    // Scan codes of the editor's keys.
    enum : u32 {
        kScanMinus = 12,
        kScanPlus = 27,
        kScanU = 22,
        kScanM = 50,
        kScanF2 = 60,
        kScanF4 = 62,
        kScanPadDecimal = 83,
        kScanDelete = 211,
        kScanReturn = 28,
        kScanPadEnter = 156,
    };

    CGSEdit();
    ~CGSEdit() override;

    void Init() override;
    void Exit() override;
    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    // The fields into the level, then "data\" + the name field handed to the application's
    // writer (the safe save, beside the frames); the status line says how it went once it has
    // ended. False (and a status line) when the name is refused or the save is known to fail.
    bool SaveLevel();
    // The name field's level; the camera stays.
    void ReloadLevel();
    // A neighbour by the label's field: 0 left (TW), 1 right (TE), 2 up (TN), 3 down (TS).
    void LoadNeighbour(i32 side);
    void RefreshLevelFields();
    void RefreshUnitList();
    void SelectUnit(Unit* unit);
    // "Apply": the main and back layers to the size of the W and H fields; a size beyond
    // the limits is refused with a status line and the level stays as it was.
    bool ApplySize();
    // A script id field's id (the unit's is signed); false (with a status line) for a number
    // past 32 bits.
    bool ScriptIdField(GUIEdit* field, bool isSigned, i32& id);
    // Mode and page changes of the keys M and U.
    void CycleMode();
    void ToggleUnitList();
    // Mouse position to level position (world / 3) on the plane z = 0.
    vector2 MouseToLevel();
    vector2 MouseToLevel(XRenderer& renderer, i32 mouseX, i32 mouseY);
    // The mouse editing of one mouse-move event of the editor's page.
    void OnMouseMove();
    // The camera over the level's top-left corner, the view filled with the level as far as
    // it reaches.
    void ShowLevel();
    // Return or Escape in a field hands the keys back to the editor's page; true when a field
    // was left so.
    bool LeaveField();
    // A level file name that stays inside "data\": not empty, no path separators or drive.
    static bool IsPlainLevelName(const Kelb::String& name);

    // What the editor shows in the corner after a refused or failed action.
    const Kelb::String& Status() const { return status; }

    GUIScreen* mainScreen = nullptr;
    GUIScreen* panel = nullptr;
    GUIEdit* nameEdit = nullptr;
    GUIEdit* widthEdit = nullptr;
    GUIEdit* heightEdit = nullptr;
    GUIEdit* backdropEdit = nullptr;
    GUIEdit* exitLeftEdit = nullptr;
    GUIEdit* exitRightEdit = nullptr;
    GUIEdit* exitUpEdit = nullptr;
    GUIEdit* exitDownEdit = nullptr;
    GUIEdit* scriptIdEdit = nullptr;
    GUIEdit* scriptTextEdit = nullptr;
    GUIScreen* unitScreen = nullptr;
    GUIEdit* unitScriptIdEdit = nullptr;
    GUIListControl* unitList = nullptr;

    // The session the level's units know; it lives as long as the level (declared first,
    // so it goes after it).
    std::unique_ptr<GameSession> session;
    Level level;
    Kelb::String levelName;
    i32 mode = 0;
    u8 unitListShown = 0;
    i32 currentTile = 1;
    i32 currentUnitType = 0;
    Unit* selectedUnit = nullptr;
    u8 updatingScriptText = 0;
    // Set while the level is one that was loaded or given a size: a level that could not be
    // loaded is empty, and is not saved over a name until "Apply" makes it a new one.
    bool levelMade = false;

private:
    static void OnMouseMoveEvent(void* user, const GUI::OutputEvent* event);
    static void OnKeyEvent(void* user, const GUI::OutputEvent* event);
    static void OnApplyEvent(void* user, const GUI::OutputEvent* event);
    static void OnBackdropChanged(void* user, const GUI::OutputEvent* event);
    static void OnLoadLeft(void* user, const GUI::OutputEvent* event);
    static void OnLoadRight(void* user, const GUI::OutputEvent* event);
    static void OnLoadUp(void* user, const GUI::OutputEvent* event);
    static void OnLoadDown(void* user, const GUI::OutputEvent* event);
    static void OnScriptIdChanged(void* user, const GUI::OutputEvent* event);
    static void OnScriptTextChanged(void* user, const GUI::OutputEvent* event);
    static void OnUnitScriptIdChanged(void* user, const GUI::OutputEvent* event);
    static void OnUnitListDoubleClick(void* user, const GUI::OutputEvent* event);
    static void OnUnitListEnter(void* user, const GUI::OutputEvent* event) {}

    void OnKey(u32 scanCode);
    // Loads "data\<name>" into the level; a failure leaves it empty and says so on the
    // status line.
    bool LoadLevelFile(const Kelb::String& name);
    void LoadNamed(const Kelb::String& name, i32 side);
    // Hides a page and takes the mouse capture from any widget on it.
    void Hide(GUI::Component* component);
    void Show(GUI::Component* component, bool show);
    void SetStatus(const Kelb::String& text);
    bool UnitInLevel(const Unit* unit) const;
    Unit* UnitAt(i32 px, i32 py);
    void DisplayTileInfo(XRenderer& renderer, XFont* font, const vector2& at);

    // Row data of the unit list: a handle per row, looked up here.
    std::map<i32, Unit*> rowUnits;
    // The script field shows the script of its id in the level now edited.
    void RefreshScriptText();
    Kelb::String status;
    f32 statusTime = 0.0f;

    // What a save that ends later reaches the screen by: null once the screen is gone. A copy
    // of the screen has its own.
    struct Self {
        Self() = default;
        Self(const Self&) {}
        Self& operator=(const Self&) { return *this; }
        ~Self()
        {
            if (screen) {
                *screen = nullptr;
            }
        }
        std::shared_ptr<CGSEdit*> screen;
    };
    Self self;
};
