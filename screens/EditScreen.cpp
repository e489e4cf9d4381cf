// The level editor's screen: its GUI, keys, modes, fields and file operations.
#include "screens/EditScreen.h"

#include <algorithm>
#include <limits>

#include "backends/XInput.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"
#include "foundation/SaveQueue.h"
#include "game/Unit.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/GUIButton.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUILabel.h"
#include "gui/widgets/GUIListControl.h"
#include "screens/NimbelApp.h"

namespace {

// Runs the level editor: Init builds the GUI tree and loads a first level, Update polls keys each
// frame, and static handlers pass GUI events on to the screen object. Level fields are filled from
// the level by RefreshLevelFields; exits and the name are read back at saving, while backdrop and
// scripts are stored as they are typed. Raw Unit pointers sit in selectedUnit and rowUnits, so
// they must be dropped before their units go. levelMade says whether there is a level worth
// writing, and SaveLevel refuses without it.
constexpr u32 kStyleNumber = kEditInteger | kEditNoMinus; // 18
constexpr u32 kStyleText = kEditAutoScroll;               // 4096
constexpr u32 kStyleScript = kEditMultiLine;              // 512
constexpr u32 kListStyle = kListSelects | kListHeader | kListAutoHideBar; // 7

Kelb::String Number(i32 value)
{
    return (Kelb::Formatter("%1%") % value).Result();
}

// The cast holds because the registrations in Init pass this CGSEdit as the user pointer; a
// handler registered with another object would break it.
CGSEdit* Editor(void* user)
{
    return static_cast<CGSEdit*>(user);
}

// The fields hold what was typed in code page 1252 (as the input back end types it and the
// font shows it); level file names are UTF-8.

// A level name as a field shows it. One that is not UTF-8 was written as typed by an older
// editor: its bytes are the typed text.
Kelb::String Shown(const Kelb::String& name)
{
    return Kelb::Convert::UTF8ToCp1252Shown(name);
}

// The level file name a field names: the stored name while the field still shows it (also one
// the code page cannot show), else the typed text in UTF-8.
Kelb::String FieldName(const GUIEdit* field, const Kelb::String& stored)
{
    const Kelb::String typed = field->GetCaption();
    // The comparison is made in the shown form, since that is what RefreshLevelFields put into the
    // field. An untouched name therefore never makes the trip through the code page and back,
    // which could change it.
    return typed == Shown(stored) ? GameSession::LevelFileName(stored) : Kelb::Convert::Cp1252ToUTF8(typed);
}

// More significant digits than this cannot be a 32-bit number; the conversion would
// wrap them.
constexpr u32 kMaxDigits = 10;

// The significant digits the conversion reads: after a "0x" or "#" prefix (hexadecimal)
// and blanks, a minus sign at the very start, and leading zeros, the run of digits.
u32 SignificantDigits(const Kelb::String& text)
{
    // Examples: "0x1F" has 2 digits, "007" has 1, "-12" has 2 and "0" has none, as its zero is
    // skipped as a leading one. The minus is passed over only when nothing came before it, so "
    // -5" also counts none.
    const u32 n = text.Length();
    u32 i = 0;
    bool hex = false;
    if (n >= 2 && text[0] == '0' && text[1] == 'x') hex = true, i = 2;
    if (n > 0 && text[0] == '#') hex = true, i = 1;
    while (i < n && text[i] == ' ') ++i;
    if (i == 0 && i < n && text[i] == '-') ++i;
    while (i < n && text[i] == '0') ++i;
    u32 digits = 0;
    // Counting stops at the first character that is no digit, so "12ab" counts 2 as a decimal and
    // "#12ab" counts 4.
    for (; i < n; ++i, ++digits) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))) break;
    }
    return digits;
}

// The field's number as the conversion reads it, when it is one that fits 32 bits
// without wrapping (unsigned, or signed with a minus sign).
bool FieldNumber(const Kelb::String& text, bool isSigned, i64& out)
{
    // Ten digits always fit 64 bits, in hexadecimal too, so the conversions below cannot wrap and
    // the range checks can be relied on: 4294967296 passes this count but is refused by the
    // unsigned limit. When the range check fails, out has already been written, so callers must go
    // by the result.
    if (SignificantDigits(text) > kMaxDigits) return false;
    if (isSigned) {
        out = Kelb::Convert::ToI64(text, 10);
        return out >= std::numeric_limits<i32>::min() && out <= std::numeric_limits<i32>::max();
    }
    const u64 value = Kelb::Convert::ToU64(text, 10);
    out = i64(value);
    return value <= std::numeric_limits<u32>::max();
}

} // namespace

CGSEdit::CGSEdit() = default;

// The selection is cleared first because it points into the units deleted next.
CGSEdit::~CGSEdit()
{
    // Units go with the level, before the session they know.
    selectedUnit = nullptr;
    level.DeleteUnits();
}

// Accepts a name that stays a single path component when GameSession::LevelPath builds a file path
// from it: "start" passes, "a/b", "c:x" and ".." do not. Both slashes count, whatever the
// platform. Saving and loading by name both ask here before they touch the level's file.
bool CGSEdit::IsPlainLevelName(const Kelb::String& name)
{
    if (name.Length() == 0 || name == "." || name == "..") {
        return false;
    }
    for (u32 i = 0; i < name.Length(); ++i) {
        const char c = name.CStr()[i];
        if (c == '\\' || c == '/' || c == ':') {
            return false;
        }
    }
    return true;
}

// Each call replaces the previous message and restarts its time; Update counts that down and
// clears the text. The text is expected in the field's code page, which is why callers pass level
// names through Shown or take them from a caption.
void CGSEdit::SetStatus(const Kelb::String& text)
{
    status = text;
    statusTime = kStatusTime;
    DebugLog("Editor: %s", text.CStr());
}

void CGSEdit::Init()
{
    // The editing state is reset before any widget exists, so nothing selected or listed on an
    // earlier visit carries over.
    mode = kTileMode;
    unitListShown = 0;
    currentTile = 1;
    currentUnitType = 0;
    selectedUnit = nullptr;
    updatingScriptText = 0;
    rowUnits.clear();
    status.Clear();
    statusTime = 0.0f;

    GUIComponentDisplayer* displayer = GUIComponentDisplayer::Instance();
    mainScreen = new GUIScreen(0, 0, 640, 480, 0);
    mainScreen->AddEventHandler(GUI::kOutMouseMove, this, &CGSEdit::OnMouseMoveEvent);
    mainScreen->AddEventHandler(GUI::kOutKeyDown, this, &CGSEdit::OnKeyEvent);
    displayer->Add(mainScreen);

    panel = new GUIScreen(540, 0, 100, 480, 0);
    mainScreen->Add(panel);
    // The label is returned so that a click handler can be chained to it, as the exit labels below
    // do.
    auto label = [&](i32 x, i32 y, const char* text) {
        GUILabel* l = new GUILabel(x, y, 40, 20, Kelb::String(text), 0);
        mainScreen->Add(l);
        return l;
    };
    auto edit = [&](i32 x, i32 y, i32 w, i32 h, u32 style) {
        GUIEdit* e = new GUIEdit(x, y, w, h, style, 0);
        mainScreen->Add(e);
        return e;
    };
    label(540, 0, "W:");
    widthEdit = edit(580, 0, 60, 20, kStyleNumber);
    label(540, 20, "H:");
    heightEdit = edit(580, 20, 60, 20, kStyleNumber);
    GUIButton* apply = new GUIButton(540, 40, 60, 20, Kelb::String("Apply"), 0, 0);
    apply->AddEventHandler(kOutButtonClicked, this, &CGSEdit::OnApplyEvent);
    mainScreen->Add(apply);
    label(540, 60, "Back:");
    backdropEdit = edit(580, 60, 60, 20, kStyleText);
    backdropEdit->AddEventHandler(kOutEditChanged, this, &CGSEdit::OnBackdropChanged);
    // A click on an exit's label loads the level named in the field beside it, which makes the
    // four labels a way to walk from level to level.
    label(540, 120, "TW:")->AddEventHandler(GUI::kOutLeftDown, this, &CGSEdit::OnLoadLeft);
    exitLeftEdit = edit(580, 120, 60, 20, kStyleText);
    label(540, 140, "TE:")->AddEventHandler(GUI::kOutLeftDown, this, &CGSEdit::OnLoadRight);
    exitRightEdit = edit(580, 140, 60, 20, kStyleText);
    label(540, 160, "TN:")->AddEventHandler(GUI::kOutLeftDown, this, &CGSEdit::OnLoadUp);
    exitUpEdit = edit(580, 160, 60, 20, kStyleText);
    label(540, 180, "TS:")->AddEventHandler(GUI::kOutLeftDown, this, &CGSEdit::OnLoadDown);
    exitDownEdit = edit(580, 180, 60, 20, kStyleText);
    label(540, 200, "Name");
    nameEdit = edit(580, 200, 60, 20, kStyleText);
    label(540, 220, "ScriptID:");
    scriptIdEdit = edit(580, 220, 60, 20, kStyleNumber);
    scriptIdEdit->AddEventHandler(kOutEditChanged, this, &CGSEdit::OnScriptIdChanged);
    // The script field covers the lower half of the screen, so it stays hidden until CycleMode
    // reaches the script mode.
    scriptTextEdit = edit(0, 240, 640, 240, kStyleScript);
    scriptTextEdit->AddEventHandler(kOutEditChanged, this, &CGSEdit::OnScriptTextChanged);
    scriptTextEdit->SetVisible(false);

    // The unit page is a container of its own, so hiding it takes the list and the unit's script
    // field with it.
    unitScreen = new GUIScreen(0, 0, 640, 480, 0);
    mainScreen->Add(unitScreen);
    unitScriptIdEdit = new GUIEdit(540, 240, 100, 20, kStyleNumber, 0);
    unitScriptIdEdit->AddEventHandler(kOutEditChanged, this, &CGSEdit::OnUnitScriptIdChanged);
    unitScreen->Add(unitScriptIdEdit);
    unitList = new GUIListControl(0, 240, 320, 240, kListStyle, 0);
    unitList->AddColumn(Kelb::String("Type"), 50, 1);
    unitList->AddColumn(Kelb::String("X"), 50, 1);
    unitList->AddColumn(Kelb::String("Y"), 50, 1);
    unitList->AddEventHandler(kOutListDoubleClick, this, &CGSEdit::OnUnitListDoubleClick);
    unitList->AddEventHandler(kOutListEnter, this, &CGSEdit::OnUnitListEnter);
    unitScreen->Add(unitList);
    unitScreen->SetVisible(false);
    // The keys M and U work at once, before anything was clicked.
    mainScreen->TakeFocus();

    levelName = "start";
    // The session is kept from an earlier visit if there is one. It has to exist before the load,
    // which hands it to the level.
    if (!session) {
        session = std::make_unique<GameSession>();
    }
    // A failed load leaves this false, and SaveLevel then refuses until a later load succeeds or a
    // size is applied.
    levelMade = LoadLevelFile(levelName);
    level.ActivateAllUnits();
    ShowLevel();
    RefreshLevelFields();
    if (NimbelApp* app = App()) {
        // The application's rule holds: an empty name while nothing is pending changes
        // nothing, so the title's music plays on.
        app->RequestMusic(Kelb::String());
    }
    NimbelApp::Report("screen %s", "GSEdit");
}

// Takes the GUI down but keeps the level, its units and the session. The widget pointers are
// cleared even when the main screen is no longer live, since the null checks in Update, SelectUnit
// and the refresh methods depend on it.
void CGSEdit::Exit()
{
    if (mainScreen && GUI::Component::IsLive(mainScreen)) {
        GUIComponentDisplayer* displayer = GUIComponentDisplayer::Instance();
        // A capture held inside this tree is given back before the tree is removed; otherwise the
        // displayer would go on sending the mouse to a component that is no longer on it.
        if (GUI::Component* capture = displayer->GetCapture()) {
            if (capture == mainScreen || capture->IsDescendantOf(mainScreen)) {
                displayer->ReleaseCapture();
            }
        }
        displayer->Remove(mainScreen);
    }
    mainScreen = panel = unitScreen = nullptr;
    nameEdit = widthEdit = heightEdit = backdropEdit = nullptr;
    exitLeftEdit = exitRightEdit = exitUpEdit = exitDownEdit = nullptr;
    scriptIdEdit = scriptTextEdit = unitScriptIdEdit = nullptr;
    unitList = nullptr;
    selectedUnit = nullptr;
    rowUnits.clear();
}

// Use this instead of a bare SetVisible(false): a component hidden in the middle of a drag, or one
// of its children, could otherwise keep the mouse capture and swallow input unseen. A component
// without a root is simply hidden.
void CGSEdit::Hide(GUI::Component* component)
{
    if (!component) {
        return;
    }
    component->SetVisible(false);
    GUI::ComponentContainer* root = component->GetRoot();
    GUI::Component* capture = root ? root->GetCapture() : nullptr;
    if (capture && (capture == component || capture->IsDescendantOf(component))) {
        root->ReleaseCapture();
    }
}

// Hiding goes through Hide so that the capture is released; showing needs no such step.
void CGSEdit::Show(GUI::Component* component, bool show)
{
    if (!component) {
        return;
    }
    if (show) {
        component->SetVisible(true);
    } else {
        Hide(component);
    }
}

// Steps to the next mode and wraps to 0 after the last. unitListShown is left alone, so a unit
// page that was open when the unit mode was left comes back, freshly filled, when the mode
// returns.
void CGSEdit::CycleMode()
{
    mode = (mode + 1) % kModeCount;
    Show(scriptTextEdit, mode == kScriptMode);
    const bool page = unitListShown && mode == kUnitMode;
    Show(unitScreen, page);
    if (page) {
        RefreshUnitList();
    }
}

// Update calls this in unit mode only; the method itself does not check the mode. The list is
// refilled on opening because units may have moved or gone while it was hidden.
void CGSEdit::ToggleUnitList()
{
    unitListShown = unitListShown ? 0 : 1;
    Show(unitScreen, unitListShown != 0);
    if (unitListShown) {
        RefreshUnitList();
    }
}

// The order of the checks matters: the message runs down even without input, a key that leaves a
// field ends the frame, and Escape is looked at only after that.
void CGSEdit::Update(f32 seconds)
{
    if (statusTime > 0.0f) {
        statusTime -= seconds;
        if (statusTime <= 0.0f) {
            status.Clear();
        }
    }
    XInput* in = Input();
    if (!in || !mainScreen) {
        return;
    }
    // Without this return, the Escape that leaves a field would also leave the editor in the same
    // frame.
    if (LeaveField()) {
        return;
    }
    if (in->KeyPressed(kScanEscape)) {
        Raise(kChangeState, "GSMenu");
        return;
    }
    if (in->KeyPressed(kScanF2)) {
        SaveLevel();
    }
    if (in->KeyPressed(kScanF4)) {
        ReloadLevel();
    }
    struct Arrow {
        u32 scan;
        f32 dx, dy;
        i32 px, py;
    };
    // Camera speed is tied to time: a frame of 0.02 seconds moves it 800 * 0.02 = 16 units.
    const f32 step = 800.0f * seconds;
    const Arrow arrows[] = {{kScanLeft, -step, 0.0f, -1, 0},
                            {kScanRight, step, 0.0f, 1, 0},
                            {kScanUp, 0.0f, -step, 0, -1},
                            {kScanDown, 0.0f, step, 0, 1}};
    for (const Arrow& a : arrows) {
        if (!in->KeyDown(a.scan)) {
            continue;
        }
        // A held arrow scrolls the camera smoothly. With a modifier it nudges the selected unit by
        // 1 instead, once per press, which is why KeyPressed is asked on top of KeyDown.
        if (!in->ModifierDown()) {
            level.camera.Move(vector3(a.dx, a.dy, 0.0f));
        } else if (mode == kUnitMode && selectedUnit && in->KeyPressed(a.scan)) {
            selectedUnit->MovePos(a.px, a.py);
        }
    }
    // Letter keys count only while the page itself has the focus, so an M or U typed into a text
    // field does not switch anything.
    if (mainScreen->HasFocus()) {
        if (in->KeyPressed(kScanM)) {
            CycleMode();
        }
        if (in->KeyPressed(kScanU) && mode == kUnitMode) {
            ToggleUnitList();
        }
    } else if (unitScreen && in->KeyPressed(kScanU)) {
        // On the page or in it (a row just double-clicked): U closes the page, and the
        // editor's page takes the keys back (hiding would hand them to a field).
        GUI::Component* focus = mainScreen->GetRoot()->GetFocus();
        if (focus && focus->IsDescendantOf(unitScreen)) {
            unitListShown = 0;
            Hide(unitScreen);
            mainScreen->TakeFocus();
        }
    }
}

// Gives the focus back to the page when a text field is left, and returns true to tell Update that
// the key is used up.
bool CGSEdit::LeaveField()
{
    XInput* in = Input();
    GUI::Component* focus = mainScreen->GetRoot()->GetFocus();
    // The cast gives null when nothing or another kind of component has the focus; Escape then
    // falls through to Update and leaves the editor.
    auto* field = dynamic_cast<GUIEdit*>(focus);
    if (!in || !field || !field->IsDescendantOf(mainScreen)) {
        return false;
    }
    // Return ends a line in the script field; Escape leaves it.
    const bool enter = in->KeyPressed(kScanReturn) || in->KeyPressed(kScanPadEnter);
    if (!in->KeyPressed(kScanEscape) && !(enter && field != scriptTextEdit)) {
        return false;
    }
    mainScreen->TakeFocus();
    return true;
}

// Moves the camera so that the level's upper left corner fills the view. In a 640-wide view, a
// level 2000 wide puts x at 320, half the view, and one 480 wide puts it at 240, its own middle.
void CGSEdit::ShowLevel()
{
    NimbelApp* app = App();
    XRenderer* renderer = app ? app->Renderer() : nullptr;
    const f32 viewW = renderer ? f32(renderer->Width()) : 640.0f;
    const f32 viewH = renderer ? f32(renderer->Height()) : 480.0f;
    const f32 levelW = f32(level.mainLayer.Width()) * f32(Level::kTileSize) * Unit::kWorldScale;
    const f32 levelH = f32(level.mainLayer.Height()) * f32(Level::kTileSize) * Unit::kWorldScale;
    // A level smaller than the view stands in its middle.
    const f32 x = std::min(viewW, levelW) / 2.0f;
    const f32 y = std::min(viewH, levelH) / 2.0f;
    const vector3 c = level.camera.GetPosition();
    // Move takes a distance, not a place, so the current position is subtracted; z stays as it is.
    level.camera.Move(vector3(x - c.x, y - c.y, 0.0f));
}

// ---- files ----------------------------------------------------------------------------

bool CGSEdit::SaveLevel()
{
    // The exits are taken over before the name is checked, so they are kept in the level even when
    // the save is refused below.
    level.exitUp = FieldName(exitUpEdit, level.exitUp);
    level.exitDown = FieldName(exitDownEdit, level.exitDown);
    level.exitLeft = FieldName(exitLeftEdit, level.exitLeft);
    level.exitRight = FieldName(exitRightEdit, level.exitRight);
    const Kelb::String name = FieldName(nameEdit, level.fileName);
    if (!IsPlainLevelName(name)) {
        SetStatus((Kelb::Formatter("Not saved: \"%1%\" is no level name") % nameEdit->GetCaption()).Result());
        return false;
    }
    // After a failed load the level is empty, and writing it would replace the file that could not
    // be read.
    if (!levelMade) {
        SetStatus((Kelb::Formatter("Not saved: no level was loaded; W, H and Apply make %1% a new one") %
                   nameEdit->GetCaption())
                      .Result());
        return false;
    }
    levelName = name;
    level.fileName = levelName;
    // One shared cell is made on the first save and used by later ones. The outcome callback
    // reaches the screen through it and checks the pointer inside before each use.
    if (!self.screen) {
        self.screen = std::make_shared<CGSEdit*>(this);
    }
    // -1 means no outcome yet, 0 failed, 1 written. It is shared because the callback may run
    // after this method has returned.
    auto ended = std::make_shared<int>(-1);
    const std::shared_ptr<CGSEdit*> screen = self.screen;
    // The names are copied because levelName may have changed by the time the outcome arrives. The
    // UTF-8 form goes to the log, the code page form to the status line.
    const Kelb::String saved = levelName;
    const Kelb::String shown = Shown(levelName);
    Kelb::IO::SaveLater(GameSession::LevelPath(levelName), [this](IIOStream& stream) { return level.Write(stream); }, 0,
                        [screen, saved, shown, ended](const Kelb::IO::SaveOutcome& outcome) {
                            *ended = outcome.ok ? 1 : 0;
                            if (!outcome.ok) {
                                const Kelb::String reason = Kelb::IO::SaveFailureReason(outcome.error);
                                DebugLog("CGSEdit::SaveLevel could not write %s: %s", saved.CStr(), reason.CStr());
                                NimbelApp::Report("editor could not save %s: %s", saved.CStr(), reason.CStr());
                                if (*screen) {
                                    (*screen)->SetStatus(
                                        (Kelb::Formatter("Saving %1% failed: %2%; the old file is kept") % shown % reason)
                                            .Result());
                                }
                                return;
                            }
                            NimbelApp::Report("editor saved %s", saved.CStr());
                            if (*screen) {
                                (*screen)->SetStatus((Kelb::Formatter("Saved %1%") % shown).Result());
                            }
                        });
    // True means written or still pending; false is returned only for a failure known by now. A
    // later failure reaches the user through the status line.
    return *ended != 0;
}

// Loads the level named in the field, which need not be the one loaded now, and drops unsaved
// changes. An unfit name leaves levelName alone and is reported by LoadNamed. Side -1 means the
// level was not entered through an exit.
void CGSEdit::ReloadLevel()
{
    const Kelb::String name = FieldName(nameEdit, level.fileName);
    if (IsPlainLevelName(name)) {
        levelName = name;
    }
    LoadNamed(name, -1);
}

void CGSEdit::LoadNeighbour(i32 side)
{
    // Both arrays follow the side numbers used by the OnLoad handlers and the switch in LoadNamed:
    // 0 left, 1 right, 2 up, 3 down. Change the order in all of them together.
    GUIEdit* fields[4] = {exitLeftEdit, exitRightEdit, exitUpEdit, exitDownEdit};
    const Kelb::String* stored[4] = {&level.exitLeft, &level.exitRight, &level.exitUp, &level.exitDown};
    if (side < 0 || side > 3 || !fields[side]) {
        return;
    }
    LoadNamed(FieldName(fields[side], *stored[side]), side);
}

// The result is meant for levelMade; both callers store it there.
bool CGSEdit::LoadLevelFile(const Kelb::String& name)
{
    if (level.Load(GameSession::LevelPath(name), session.get())) {
        return true;
    }
    SetStatus((Kelb::Formatter("Could not load %1%; the level is empty") % Shown(name)).Result());
    return false;
}

// Replaces the level and brings the fields, script text and unit list into line with it. A refused
// name returns before anything is dropped, so the current level stays open.
void CGSEdit::LoadNamed(const Kelb::String& name, i32 side)
{
    if (!IsPlainLevelName(name)) {
        SetStatus((Kelb::Formatter("Not loaded: \"%1%\" is no level name") % Shown(name)).Result());
        return;
    }
    // The pointers to the old level's units are dropped before the load, as they would not be
    // valid for the new one.
    SelectUnit(nullptr);
    rowUnits.clear();
    if (!session) {
        session = std::make_unique<GameSession>();
    }
    levelMade = LoadLevelFile(name);
    level.ActivateAllUnits();
    // The camera enters at the side opposite to the exit taken. Going left into a level 20 tiles
    // wide sets x to 20 * 16 * 3 = 960, its right edge; going right sets x to 0. The other axis is
    // kept.
    if (side >= 0) {
        vector3 p = level.camera.GetPosition();
        const f32 w = f32(level.mainLayer.Width()) * 16.0f * 3.0f;
        const f32 h = f32(level.mainLayer.Height()) * 16.0f * 3.0f;
        switch (side) {
        case 0: p.x = w; break;
        case 1: p.x = 0.0f; break;
        case 2: p.y = h; break;
        default: p.y = 0.0f; break;
        }
        level.camera.SetPosition(p.x, p.y, p.z);
    }
    RefreshLevelFields();
    RefreshScriptText();
    if (unitScreen && unitScreen->IsVisible()) {
        RefreshUnitList();
    }
}

// Shows the script of the id in the field, or nothing if the number cannot be read or has no
// script. Unlike ScriptIdField it reports no refusal, as the user typed nothing here.
void CGSEdit::RefreshScriptText()
{
    if (!scriptTextEdit) {
        return;
    }
    i64 id = 0;
    const bool numbered = FieldNumber(scriptIdEdit->GetCaption(), false, id);
    auto found = numbered ? level.scripts.find(i32(u32(id))) : level.scripts.end();
    // The flag makes OnScriptTextChanged ignore this caption change; without it, showing a script
    // could store or erase one.
    updatingScriptText = 1;
    scriptTextEdit->SetCaption(found != level.scripts.end() ? found->second : Kelb::String());
    updatingScriptText = 0;
}

// Call this after each load. Names are written in their Shown form because FieldName compares
// against exactly that to find out whether the user changed them.
void CGSEdit::RefreshLevelFields()
{
    if (!mainScreen) {
        return;
    }
    widthEdit->SetCaption(Number(level.mainLayer.Width()));
    heightEdit->SetCaption(Number(level.mainLayer.Height()));
    backdropEdit->SetCaption(level.backdrop);
    exitUpEdit->SetCaption(Shown(level.exitUp));
    exitDownEdit->SetCaption(Shown(level.exitDown));
    exitLeftEdit->SetCaption(Shown(level.exitLeft));
    exitRightEdit->SetCaption(Shown(level.exitRight));
    nameEdit->SetCaption(Shown(level.fileName));
}

// Leaves id untouched and reports the text when the number is refused. An unsigned 4294967295
// becomes -1; a signed -5 passes through u32 as 4294967291 and comes out as -5 again.
bool CGSEdit::ScriptIdField(GUIEdit* field, bool isSigned, i32& id)
{
    i64 value = 0;
    if (!FieldNumber(field->GetCaption(), isSigned, value)) {
        SetStatus((Kelb::Formatter("ScriptID %1% refused") % field->GetCaption()).Result());
        return false;
    }
    // The id is kept as the conversion gives it: past 2^31 it reads as negative.
    id = i32(u32(value));
    return true;
}

bool CGSEdit::ApplySize()
{
    i64 w = 0, h = 0;
    const bool numbers = FieldNumber(widthEdit->GetCaption(), false, w) && FieldNumber(heightEdit->GetCaption(), false, h);
    // The product is formed in 64 bits and only after both sides are within their limit, so it
    // cannot overflow. Two permitted sides can still be refused together for having too many
    // cells.
    if (!numbers || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w * h > TileLayer::kMaxCells) {
        SetStatus((Kelb::Formatter("Size %1% x %2% refused: 1 to %3% tiles a side") % widthEdit->GetCaption() %
                   heightEdit->GetCaption() % kMaxSide)
                      .Result());
        return false;
    }
    // Both layers get the same size, so a cell exists in both or in neither.
    level.mainLayer.Resize(i32(w), i32(h));
    level.backLayer.Resize(i32(w), i32(h));
    // Asked for a size: a level of its own now, whether one was loaded or not.
    levelMade = true;
    return true;
}

// ---- units ----------------------------------------------------------------------------

bool CGSEdit::UnitInLevel(const Unit* unit) const
{
    // Only the pointer's value is compared, so this may be asked about a unit that no longer
    // exists.
    return unit && std::find(level.units.begin(), level.units.end(), unit) != level.units.end();
}

// The selection is set before the caption: if the caption change reaches OnUnitScriptIdChanged,
// the number goes to the new unit and not to the one selected before. Null empties the field.
void CGSEdit::SelectUnit(Unit* unit)
{
    selectedUnit = unit;
    if (unitScriptIdEdit) {
        unitScriptIdEdit->SetCaption(unit ? Number(unit->scriptId) : Kelb::String());
    }
}

// Rebuilds the rows and the map behind them together. Each row carries a handle as item data, and
// rowUnits leads from it to the unit, so a lookup does not depend on the row's position.
void CGSEdit::RefreshUnitList()
{
    if (!unitList) {
        return;
    }
    unitList->ClearItems();
    rowUnits.clear();
    i32 handle = 0;
    for (Unit* unit : level.units) {
        const i32 row = unitList->AddItem(Number(unit->type), 0);
        // A row the list did not take uses up no handle.
        if (row < 0) {
            continue;
        }
        const tPoint p = unit->GetPos();
        unitList->SetItemText(u32(row), 1, Number(p.x));
        unitList->SetItemText(u32(row), 2, Number(p.y));
        unitList->SetItemData(u32(row), 0, handle);
        rowUnits[handle++] = unit;
    }
}

void CGSEdit::OnKey(u32 scanCode)
{
    XInput* in = Input();
    // A key counts if it caused this event or was pressed in the same frame. Another event in that
    // frame may thus ask again, but deleting clears the selection, so it finds nothing to delete.
    auto pressed = [&](u32 scan) { return scanCode == scan || (in && in->KeyPressed(scan)); };
    if ((pressed(kScanDelete) || pressed(kScanPadDecimal)) && mode == kUnitMode && selectedUnit) {
        Unit* unit = selectedUnit;
        // The unit leaves the row map, the session and the level before it is deleted, so none of
        // them is left pointing at it. erase returns the next entry, which keeps the loop's
        // iterator valid.
        for (auto it = rowUnits.begin(); it != rowUnits.end();) {
            it = it->second == unit ? rowUnits.erase(it) : std::next(it);
        }
        // The session must not keep a deleted player.
        if (session && session->player == unit) {
            session->player = nullptr;
        }
        // Deleted only if the level gave it up.
        if (level.DetachUnit(unit)) {
            delete unit;
        }
        SelectUnit(nullptr);
        if (unitScreen && unitScreen->IsVisible()) {
            RefreshUnitList();
        }
    }
    // The code keys count once per key event, so other keys pressed in the same frame do
    // not step them again.
    if (scanCode == kScanPlus) {
        if (mode == kUnitMode) {
            // Runs through 0 to kLastUnitType and wraps at both ends; tiles do the same with
            // kLastTile.
            currentUnitType = currentUnitType >= kLastUnitType ? 0 : currentUnitType + 1;
        } else {
            currentTile = currentTile >= kLastTile ? 0 : currentTile + 1;
        }
    } else if (scanCode == kScanMinus) {
        if (mode == kUnitMode) {
            currentUnitType = currentUnitType <= 0 ? kLastUnitType : currentUnitType - 1;
        } else {
            currentTile = currentTile <= 0 ? kLastTile : currentTile - 1;
        }
    }
}

// ---- handlers -------------------------------------------------------------------------

void CGSEdit::OnMouseMoveEvent(void* user, const GUI::OutputEvent*)
{
    Editor(user)->OnMouseMove();
}

void CGSEdit::OnKeyEvent(void* user, const GUI::OutputEvent* event)
{
    Editor(user)->OnKey(u32(event->param1));
}

void CGSEdit::OnApplyEvent(void* user, const GUI::OutputEvent*)
{
    Editor(user)->ApplySize();
}

void CGSEdit::OnBackdropChanged(void* user, const GUI::OutputEvent*)
{
    CGSEdit* e = Editor(user);
    // Stored at once and exactly as typed, unlike the level names, which are converted when the
    // level is saved or loaded.
    e->level.backdrop = e->backdropEdit->GetCaption();
}

void CGSEdit::OnLoadLeft(void* user, const GUI::OutputEvent*)
{
    Editor(user)->LoadNeighbour(0);
}

void CGSEdit::OnLoadRight(void* user, const GUI::OutputEvent*)
{
    Editor(user)->LoadNeighbour(1);
}

void CGSEdit::OnLoadUp(void* user, const GUI::OutputEvent*)
{
    Editor(user)->LoadNeighbour(2);
}

void CGSEdit::OnLoadDown(void* user, const GUI::OutputEvent*)
{
    Editor(user)->LoadNeighbour(3);
}

// An id without a script leaves the text as it stands, so the next edit of that text is stored
// under the new id.
void CGSEdit::OnScriptIdChanged(void* user, const GUI::OutputEvent*)
{
    CGSEdit* e = Editor(user);
    i32 id = 0;
    if (!e->ScriptIdField(e->scriptIdEdit, false, id)) {
        return;
    }
    auto found = e->level.scripts.find(id);
    if (found != e->level.scripts.end()) {
        e->updatingScriptText = 1;
        e->scriptTextEdit->SetCaption(found->second);
        e->updatingScriptText = 0;
    }
}

// Stores each edit under the id now in the field. Captions set by the editor itself are skipped
// through updatingScriptText, and an unreadable id stores nothing.
void CGSEdit::OnScriptTextChanged(void* user, const GUI::OutputEvent*)
{
    CGSEdit* e = Editor(user);
    if (e->updatingScriptText) {
        return;
    }
    i32 id = 0;
    if (!e->ScriptIdField(e->scriptIdEdit, false, id)) {
        return;
    }
    const Kelb::String text = e->scriptTextEdit->GetCaption();
    if (text.Length() > ScriptLimits::kMaxScriptLength) {
        // What the level file could not hold is not kept: the field shows the script as it was.
        e->SetStatus((Kelb::Formatter("Script %1% refused: %2% bytes, %3% at most") % id % text.Length() %
                      ScriptLimits::kMaxScriptLength)
                         .Result());
        auto kept = e->level.scripts.find(id);
        e->updatingScriptText = 1;
        e->scriptTextEdit->SetCaption(kept != e->level.scripts.end() ? kept->second : Kelb::String());
        e->updatingScriptText = 0;
        return;
    }
    // Empty text means no script: its entry is erased, so clearing the field never leaves an empty
    // script behind.
    if (text.Length()) {
        e->level.scripts[id] = text;
        return;
    }
    auto found = e->level.scripts.find(id);
    if (found != e->level.scripts.end()) {
        e->level.scripts.erase(found);
        e->updatingScriptText = 1;
        e->scriptTextEdit->SetCaption(Kelb::String());
        e->updatingScriptText = 0;
    }
}

// Negative ids are accepted here, so "-5" gives -5. With no unit selected the typed text is
// ignored without a message.
void CGSEdit::OnUnitScriptIdChanged(void* user, const GUI::OutputEvent*)
{
    CGSEdit* e = Editor(user);
    if (e->selectedUnit) {
        i32 id = 0;
        if (!e->ScriptIdField(e->unitScriptIdEdit, true, id)) {
            return;
        }
        e->selectedUnit->scriptId = id;
    }
}

void CGSEdit::OnUnitListDoubleClick(void* user, const GUI::OutputEvent*)
{
    CGSEdit* e = Editor(user);
    const i32 row = e->unitList->GetSelection();
    if (row < 0) {
        return;
    }
    // The row's handle leads to the unit, and UnitInLevel confirms that the level still holds it
    // before it is used.
    auto found = e->rowUnits.find(e->unitList->GetItemData(u32(row), 0));
    if (found == e->rowUnits.end() || !e->UnitInLevel(found->second)) {
        return;
    }
    Unit* unit = found->second;
    e->selectedUnit = unit;
    const vector3 u = unit->GetPosition();
    const vector3 c = e->level.camera.GetPosition();
    // The camera is moved by the difference, centring it on the unit: a unit at x 500 with the
    // camera at 320 gives a move of 180.
    e->level.camera.Move(vector3(u.x - c.x, u.y - c.y, 0.0f));
}
