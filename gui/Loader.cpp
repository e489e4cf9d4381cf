/*
 * Builds component trees from XML definitions and applies captions, tips and theme values to them.
 * Build gathers a set-up record for each component the displayer reports, expands the captions and
 * files the records under the root; the root's attached event then runs them through
 * SetUpComponents. Captions may hold [key] placeholders: maps from key to components let a
 * registry change redo the captions bound to that key, and maps from component to keys let a
 * closing component be taken out again. A document must be loaded before the Create methods can
 * find anything.
 */
#include "gui/Loader.h"

#include <algorithm>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "gui/AssetAccess.h"
#include "gui/ComponentDisplayerBase.h"
#include "gui/GUIComponentDisplayer.h"

namespace GUI {

namespace {

using Kelb::String;
using Kelb::Strings::XMLElement;

// The position is the colour index: ApplyTheme pairs entry i with colours[i], and
// DefaultThemeColour switches on the same numbers, so the order must not change on its own.
const char* const kThemeColourKeys[kColorCount] = {
    "Color.SCROLLBAR",     "Color.BACKGROUND",     "Color.ACTIVECAPTION",
    "Color.INACTIVECAPTION", "Color.MENU",         "Color.WINDOW",
    "Color.WINDOWFRAME",   "Color.MENUTEXT",       "Color.WINDOWTEXT",
    "Color.CAPTIONTEXT",   "Color.ACTIVEBORDER",   "Color.INACTIVEBORDER",
    "Color.APPWORKSPACE",  "Color.HIGHLIGHT",      "Color.HIGHLIGHTTEXT",
    "Color.BTNFACE",       "Color.BTNSHADOW",      "Color.GRAYTEXT",
    "Color.BTNTEXT",       "Color.INACTIVECAPTIONTEXT", "Color.BTNHIGHLIGHT",
    "Color.THREEDDKSHADOW", "Color.THREEDDLIGHT",  "Color.INFOTEXT",
    "Color.INFOBK",        "Color.HOTLIGHT",       "Color.GRADIENTACTIVECAPTION",
    "Color.GRADIENTINACTIVECAPTION", "Color.MENUHILIGHT", "Color.MENUBAR",
    "Color.NC_AREA",       "Color.THIN_BORDER",    "Color.CURSOR",
    "Color.HOTLIGHTTEXT",  "Color.HOTTIP_BACKGROUND", "Color.HOTTIP_TEXT",
};

// Ties a theme attribute to a section number. The name is used behind the prefix "CustomSection.",
// so "CustomSection.ButtonPushed" names the asset for section 12.
struct SectionKey {
    const char* name;
    i32 id;
};

// In the order in which the theme reads them.
constexpr SectionKey kThemeSectionKeys[] = {
    {"Button", 10}, {"ButtonMouseOver", 11}, {"ButtonPushed", 12}, {"ButtonDisabled", 16},
    {"ToggleMinus", 4}, {"TogglePlus", 5}, {"ArrowUp", 0}, {"ArrowUpMouseOver", 17},
    {"ArrowUpPushed", 18}, {"ArrowUpDisabled", 19}, {"ArrowDown", 1}, {"ArrowDownMouseOver", 20},
    {"ArrowDownPushed", 21}, {"ArrowDownDisabled", 22}, {"ArrowLeft", 2}, {"ArrowLeftMouseOver", 23},
    {"ArrowLeftPushed", 24}, {"ArrowLeftDisabled", 25}, {"ArrowRight", 3}, {"ArrowRightMouseOver", 26},
    {"ArrowRightPushed", 27}, {"ArrowRightDisabled", 28}, {"CheckboxChecked", 7}, {"CheckboxUnchecked", 6},
    {"CheckboxCheck", 8}, {"RadioChecked", 15}, {"RadioUnchecked", 14}, {"Slider", 9},
    {"Slider.Top", 29}, {"Slider.VCenter", 30}, {"Slider.Bottom", 31}, {"Slider.Left", 32},
    {"Slider.HCenter", 33}, {"Slider.Right", 34},
};

// Indices 0 to 24 are system colour numbers as they stand. The system numbering has a gap at 25,
// so 25 to 29 move up by one: 25, the hot-light colour, asks for system colour 26. From 30 on the
// colours are the toolkit's own, with fixed values or a borrowed system colour.
u32 DefaultThemeColour(u32 i)
{
    if (i <= 24) return SystemColour(int(i));
    if (i <= 29) return SystemColour(int(i + 1));
    switch (i) {
    case 30: return 0xFFFFFFFFu;
    case 31: return 0xFF000000u;
    case 32: return SystemColour(8);
    case 33: return SystemColour(14);
    case 34: return 0xC0FFFFFFu;
    default: return 0xFF000000u;
    }
}


// The keys in their order, each at its first place only.
std::vector<String> FirstOfEach(const std::vector<String>& keys)
{
    std::vector<String> first;
    std::set<String> seen;
    for (const String& key : keys) {
        // The insert reports true only for a key not seen before, so a, b, a gives a, b.
        if (seen.insert(key).second) {
            first.push_back(key);
        }
    }
    return first;
}

} // namespace

// Puts the component last, even if it was listed already: appending A, B, A leaves the order B, A.
// The counter only grows, so the new number belongs at the end of the ordered map and the hint is
// right.
void BoundComponents::Append(Component* component)
{
    Erase(component);
    m_orderOf[component] = ++m_next;
    m_byOrder.emplace_hint(m_byOrder.end(), m_next, component);
}

void BoundComponents::Erase(Component* component)
{
    auto at = m_orderOf.find(component);
    if (at != m_orderOf.end()) {
        m_byOrder.erase(at->second);
        m_orderOf.erase(at);
    }
}

// Returns a copy of the list, so callers can set captions, which may run handlers that change the
// bindings, without disturbing their loop.
std::vector<Component*> BoundComponents::InOrder() const
{
    std::vector<Component*> components;
    components.reserve(m_byOrder.size());
    for (const auto& [order, component] : m_byOrder) {
        components.push_back(component);
    }
    return components;
}

// One set of hooks is shared by the whole process and created on first use. A hook may be null,
// which is why callers test it before the call.
TextTableHooks& TextTable()
{
    static TextTableHooks hooks;
    return hooks;
}

Loader::Loader(GUIComponentDisplayer* d) : displayer(d)
{
    for (u32 i = 0; i < kColorCount; ++i) {
        colours[i] = DefaultThemeColour(i);
    }
    Kelb::Service::Environment::Instance()->SetService("GUILoader", this);
}

// The service entry is removed only if it still names this loader, since a later one may have
// taken its place. The handlers carry a raw pointer to the loader, so they are taken off the
// components in handled; IsLive is asked first because a pointer in that set may have outlived its
// component.
Loader::~Loader()
{
    Kelb::IEnvironment* env = Kelb::Service::Environment::Instance();
    if (env->Service("GUILoader") == this) {
        env->RemoveService("GUILoader");
    }
    UseRegistry(nullptr);
    for (Component* component : handled) {
        if (Component::IsLive(component)) {
            component->RemoveEventHandler(kOutClosing, this, &Loader::ClosingTrampoline);
            component->RemoveEventHandler(kOutAttached, this, &Loader::RootAttachedTrampoline);
        }
    }
}

// The registry whose changes reach the loader; the callback leaves the one used before.
void Loader::UseRegistry(LocalRegistry* reg)
{
    if (registry && registry != reg) {
        registry->RemoveCallback(this, &Loader::RegistryTrampoline);
    }
    registry = reg;
    if (registry) {
        registry->AddCallback(this, &Loader::RegistryTrampoline);
    }
}

// Takes the whole group as theme and clones its children into the document, so the definitions no
// longer depend on the caller's elements. The registry is connected last, once table and theme are
// in place.
bool Loader::Initialize(const XMLElement& group, Kelb::Database::Table* textTable, LocalRegistry* reg)
{
    document.Clear();
    theme = group;
    for (const XMLElement* child = group.FirstChild(); child; child = child->NextSibling()) {
        document.AddElement(child->Clone(true));
    }
    table = textTable;
    ApplyTheme();
    UseRegistry(reg);
    return true;
}

void Loader::ApplyTheme()
{
    // Each colour starts again from its default, so a colour missing from a new theme does not
    // keep the value of the previous one. Attribute values are read in base 16: "FF00" gives
    // 0xFF00.
    for (u32 i = 0; i < kColorCount; ++i) {
        colours[i] = DefaultThemeColour(i);
        if (theme.HasAttribute(kThemeColourKeys[i])) {
            colours[i] = Kelb::Convert::ToU32(theme.Attribute(kThemeColourKeys[i]), 16);
        }
    }
    for (const SectionKey& key : kThemeSectionKeys) {
        const String name = String("CustomSection.") + String(key.name);
        if (theme.HasAttribute(name)) {
            SetCustomSectionName(key.id, theme.Attribute(name));
        }
    }
    if (displayer) {
        for (u32 i = 0; i < kColorCount; ++i) {
            displayer->SetColor(i, colours[i]);
        }
    }
}

void Loader::RegistryTrampoline(void* user, i32, const String& key) { static_cast<Loader*>(user)->OnRegistryChanged(key); }

void Loader::ClosingTrampoline(void* user, const OutputEvent* event)
{
    if (event) {
        static_cast<Loader*>(user)->OnComponentClosing(*event);
    }
}

void Loader::RootAttachedTrampoline(void* user, const OutputEvent* event)
{
    if (event && event->component) {
        static_cast<Loader*>(user)->SetUpComponents(event->component);
    }
}

// Runs while the tree is still being built, when its root is not yet known to the loader. The
// record therefore waits under the null key until Build moves it to the root. The tip values are
// copied out of the element here, so set-up does not need the XML later.
void Loader::CreatedTrampoline(void* user, const XMLElement* element, Component* component)
{
    PendingSetUp setUp;
    setUp.component = component;
    if (element) {
        setUp.hasHottipID = element->HasAttribute("HottipID");
        setUp.hottipID = setUp.hasHottipID ? Kelb::Convert::ToU32(element->Attribute("HottipID")) : 0;
        setUp.hottipText = element->Attribute("HotTipText");
    }
    static_cast<Loader*>(user)->pending[nullptr].push_back(setUp);
}

// Removing before adding keeps a single registration however often a component is bound.
void Loader::BindClosing(Component* component)
{
    component->RemoveEventHandler(kOutClosing, this, &Loader::ClosingTrampoline);
    component->AddEventHandler(kOutClosing, this, &Loader::ClosingTrampoline);
    handled.insert(component);
}

// Replaces each [key] by the registry's value in one pass, scanning on behind the inserted
// text, so a value is never expanded again (a value holding its own placeholder cannot loop).
String Loader::Expand(Component* component, const String& text, bool bind, std::vector<String>* keys)
{
    // Without a registry the placeholders stay in the text and no keys are reported, so the
    // callers bind nothing.
    if (!registry || text.Length() == 0) {
        return text;
    }
    const std::string_view in(text.CStr(), text.Length());
    std::string out;
    out.reserve(in.size());
    size_t from = 0;
    bool bound = false;
    while (true) {
        const size_t open = in.find('[', from);
        // An opening bracket without a closing one ends the loop, and the rest of the text is kept
        // literally.
        const size_t close = open == std::string_view::npos ? open : in.find(']', open);
        if (close == std::string_view::npos) {
            break;
        }
        const String key(std::string(in.substr(open + 1, close - open - 1)));
        // The closing handler is attached at the first placeholder only; plain text needs no
        // clean-up later.
        if (bind && !bound) {
            BindClosing(component);
            bound = true;
        }
        if (keys) {
            keys->push_back(key);
        }
        const String value = registry->GetString(key);
        out.append(in.substr(from, open - from));
        out.append(value.CStr(), value.Length());
        // For "Hi [Name]!" with the value Bob, open is 3 and close is 8, so out holds "Hi Bob" and
        // scanning goes on at 9, which leaves "!" for the tail.
        from = close + 1;
    }
    out.append(in.substr(from));
    expandedBytes += out.size();
    return String(out);
}

// Looks the text up by component ID and expands it. With bind set, both directions are recorded:
// key to component for registry changes, component to keys for Forget.
void Loader::ApplyTableText(Component* component, bool bind)
{
    String text = TextTable().text ? TextTable().text(table, component->ID(), 0) : String();
    std::vector<String> keys;
    text = Expand(component, text, bind, &keys);
    if (bind) {
        auto& bound = tableKeysOf[component];
        for (const String& key : FirstOfEach(keys)) {
            tableTextComponents[key].Append(component);
            bound.insert(key);
        }
    }
    component->SetCaption(text);
}

// Sets the caption from a template. With bind set, a text with placeholders becomes the
// component's new template; without it the bindings stay and only the expansion is renewed.
void Loader::ApplyCaptionTemplate(Component* component, const String& text, bool bind)
{
    std::vector<String> keys;
    const String expanded = Expand(component, text, bind, &keys);
    if (bind && !keys.empty()) {
        // A new template replaces the bindings of the old one.
        auto& bound = captionKeysOf[component];
        for (const String& key : bound) {
            captionKeys[key].Erase(component);
        }
        bound.clear();
        for (const String& key : FirstOfEach(keys)) {
            captionKeys[key].Append(component);
            bound.insert(key);
        }
        captionTemplates[component] = CaptionTemplate{text, expanded};
    } else if (!bind) {
        // The stored expansion must follow the caption just produced, because Localize compares
        // the two. The text argument may refer to this very entry, so only the expanded member is
        // written.
        auto it = captionTemplates.find(component);
        if (it != captionTemplates.end()) {
            it->second.expanded = expanded;
        }
    }
    component->SetCaption(expanded);
}

// Walks the tree depth first, parent before children. A removed component is skipped with
// everything below it, and without a text table nothing is done, not even placeholder expansion.
void Loader::Localize(Component* component)
{
    if (!component || !table || component->IsRemoved()) {
        return;
    }
    if (component->GetFlags() & kCaptionFromTable) {
        ApplyTableText(component, true);
    } else {
        const String caption = component->GetCaption();
        auto it = captionTemplates.find(component);
        // An unchanged caption means the program has not replaced it. If "[Name]" became "Bob" and
        // the caption is still "Bob", the template is expanded again; if it now reads "Ann", that
        // text is taken as a new template.
        if (it != captionTemplates.end() && it->second.expanded == caption) {
            // Expanded before: the kept template is expanded again.
            ApplyCaptionTemplate(component, it->second.text, false);
        } else {
            ApplyCaptionTemplate(component, caption, true);
        }
    }
    // The child list is copied because setting captions can run code that alters it during the
    // loop.
    for (Component* child : std::vector<Component*>(component->Children())) {
        Localize(child);
    }
}

void Loader::LocalizeChildren(ComponentContainer* container)
{
    if (!container || !table) {
        return;
    }
    for (Component* child : std::vector<Component*>(container->Children())) {
        if (!child->IsRemoved()) {
            Localize(child);
        }
    }
}

void Loader::OnRegistryChanged(const String& key)
{
    // The table must switch language before the tree is walked, or the lookups would return the
    // old texts. The walk starts at the displayer's children and leaves the displayer's own
    // caption alone.
    if (key == String("GUI.Language") && table) {
        if (TextTable().setLanguage) {
            TextTable().setLanguage(table, u32(registry ? registry->GetInt(key) : 0));
        }
        LocalizeChildren(displayer);
    }
    auto t = tableTextComponents.find(key);
    if (t != tableTextComponents.end()) {
        for (Component* c : t->second.InOrder()) {
            if (Component::IsLive(c) && !c->IsRemoved()) {
                ApplyTableText(c, false);
            }
        }
    }
    auto k = captionKeys.find(key);
    if (k != captionKeys.end()) {
        for (Component* c : k->second.InOrder()) {
            // The template is looked up afresh for each component, since updating an earlier one
            // may have closed this one and dropped its entry.
            auto it = captionTemplates.find(c);
            if (it != captionTemplates.end() && Component::IsLive(c) && !c->IsRemoved()) {
                ApplyCaptionTemplate(c, it->second.text, false);
            }
        }
    }
}

// Drops the text bindings of a component. The per-component key sets name the lists that hold it,
// so the other lists need no search; each set is erased only after its keys have been used.
void Loader::Forget(Component* component)
{
    for (auto [keysOf, lists] : {std::pair {&tableKeysOf, &tableTextComponents}, std::pair {&captionKeysOf, &captionKeys}}) {
        auto bound = keysOf->find(component);
        if (bound == keysOf->end()) {
            continue;
        }
        for (const String& key : bound->second) {
            (*lists)[key].Erase(component);
        }
        keysOf->erase(bound);
    }
    captionTemplates.erase(component);
}

void Loader::OnComponentClosing(const OutputEvent& event)
{
    Component* component = event.component;
    if (!component) {
        return;
    }
    auto h = hottips.find(component);
    if (h != hottips.end()) {
        Component* tip = h->second;
        // The entry goes before the tip is removed, so a nested closing event cannot find the same
        // tip again.
        hottips.erase(h);
        if (Component::IsLive(tip) && tip->GetParent()) {
            tip->GetParent()->Remove(tip);
        }
    }
    Forget(component);
    pending.erase(component);
    handled.erase(component);
}

Component* Loader::HottipOf(Component* owner) const
{
    auto it = hottips.find(owner);
    return it == hottips.end() ? nullptr : it->second;
}

// A missing table yields a visible message in place of the text, whereas a missing hook yields an
// empty string.
String Loader::Text(u32 id)
{
    if (!table) {
        return "GUILoader: No Table set";
    }
    return TextTable().text ? TextTable().text(table, id, 0) : String();
}

bool Loader::LoadDocument(IIOStream& stream) { return document.Load(stream); }

// If the document fails to load, the table and registry in use stay as they were. The theme is not
// touched in either case.
bool Loader::LoadDefinition(IIOStream& stream, Kelb::Database::Table* textTable, LocalRegistry* reg)
{
    if (!LoadDocument(stream)) {
        return false;
    }
    table = textTable;
    UseRegistry(reg);
    return true;
}

// The creation observer is active only for this build, so components made at other times leave no
// records. Returns null without an element or a displayer, or when the displayer builds nothing.
Component* Loader::Build(const XMLElement* element)
{
    if (!element || !displayer) {
        return nullptr;
    }
    displayer->AddCreationObserver(this, &Loader::CreatedTrampoline);
    Component* root = displayer->ComponentFromXML(element);
    if (root) {
        Localize(root);
    }
    displayer->RemoveCreationObserver(this, &Loader::CreatedTrampoline);
    if (root) {
        root->AddEventHandler(kOutAttached, this, &Loader::RootAttachedTrampoline);
        handled.insert(root);
        auto& mine = pending[root];
        auto loose = pending.find(nullptr);
        if (loose != pending.end()) {
            // The records gathered under the null key now move to their root, where its attached
            // event will find them.
            mine.insert(mine.end(), loose->second.begin(), loose->second.end());
            pending.erase(loose);
        }
    } else {
        // A failed build discards its records, or the next root would inherit them.
        pending.erase(nullptr);
    }
    return root;
}

// Two layouts are understood. Inside a GUIDocument element, Component children are matched by
// Caption; otherwise the top-level elements are matched by Name. If a GUIDocument exists, there is
// no fallback to the second layout. The first match wins.
Component* Loader::CreateComponentByName(const String& name)
{
    if (const XMLElement* doc = document.FindElement("GUIDocument")) {
        for (const XMLElement* e = doc->FirstChild(); e; e = e->NextSibling()) {
            if (e->Type() == String("Component") && e->Attribute("Caption") == name) {
                return Build(e);
            }
        }
        return nullptr;
    }
    for (const XMLElement* e = document.FirstElement(); e; e = e->NextSibling()) {
        if (e->Attribute("Name") == name) {
            return Build(e);
        }
    }
    return nullptr;
}

Component* Loader::CreateComponentByID(u32 id)
{
    if (const XMLElement* doc = document.FindElement("GUIDocument")) {
        for (const XMLElement* e = doc->FirstChild(); e; e = e->NextSibling()) {
            // The ID is read as signed and then cast, so "-1" matches 0xFFFFFFFF.
            if (e->Type() == String("Component") && u32(Kelb::Convert::ToI32(e->Attribute("ID"))) == id) {
                return Build(e);
            }
        }
        return nullptr;
    }
    for (const XMLElement* e = document.FirstElement(); e; e = e->NextSibling()) {
        if (u32(Kelb::Convert::ToI32(e->Attribute("ID"))) == id) {
            return Build(e);
        }
    }
    return nullptr;
}

// The factory returns a general cloneable object, so one that is not a component is deleted and no
// tip is made. The tip learns its owner through the event before it gets its caption and joins the
// displayer. The owner's closing event later removes it.
void Loader::MakeHottip(Component* owner, const String& caption)
{
    ICloneAble* made = displayer ? displayer->Create("Hottip") : nullptr;
    auto* tip = dynamic_cast<Component*>(made);
    if (!tip) {
        delete made;
        return;
    }
    hottips[owner] = tip;
    ComponentEvent e;
    e.type = kNewHottip;
    e.component = owner;
    tip->ProcessEvent(e);
    tip->SetCaption(caption);
    displayer->Add(tip);
    owner->AddEventHandler(kOutClosing, this, &Loader::ClosingTrampoline);
    handled.insert(owner);
}

void Loader::SetUpComponents(Component* root)
{
    auto it = pending.find(root);
    if (it == pending.end()) {
        return;
    }
    // The list is copied and its entry erased before any event is sent, because set-up can run
    // code that changes pending. It also means that attaching the root again does not repeat the
    // set-up.
    const auto list = it->second;
    pending.erase(it);
    for (const PendingSetUp& entry : list) {
        Component* component = entry.component;
        // A component may have been destroyed between build and attachment, or by the set-up of an
        // earlier entry.
        if (!Component::IsLive(component)) {
            continue;
        }
        ComponentEvent setUp;
        setUp.type = kSetUp;
        setUp.param = ParamFromPointer(table);
        setUp.component = component;
        component->ProcessEvent(setUp);
        // A HottipID takes precedence over HotTipText. The ID 0xFFFFFFFF means no tip at all, and
        // the text is then ignored too.
        if (entry.hasHottipID) {
            if (entry.hottipID != 0xFFFFFFFFu) {
                MakeHottip(component, Text(entry.hottipID));
            }
        } else if (entry.hottipText.Length() > 0) {
            MakeHottip(component, entry.hottipText);
        }
        ApplyDefaultValues(component);
    }
}

// Fills in only the colours the component has not set itself, so it runs after the set-up event.
// The colours need no asset loader; without one, only the sections are left out. A section name
// with no matching asset is passed over.
void Loader::ApplyDefaultValues(Component* component)
{
    if (!component) {
        return;
    }
    for (u32 i = 0; i < kColorCount; ++i) {
        if (!component->IsColorSet(i)) {
            component->SetColor(i, colours[i], true);
        }
    }
    Kelb::IService* loader = Kelb::Service::Environment::Instance()->Service("AssetLoader");
    if (!loader) {
        DebugLog("Loader::ApplyDefaultValues called, but no AssetLoader service found");
        return;
    }
    for (const auto& [id, name] : customSectionNames) {
        XTextureSection s;
        if (FindSectionAsset(loader, name, &s)) {
            if (displayer) {
                displayer->SetCustomSection(u32(id), s, 0);
            }
            component->SetCustomSection(u32(id), &s, 0xFF000000u);
        }
    }
}

} // namespace GUI
