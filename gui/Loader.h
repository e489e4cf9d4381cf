// The service "GUILoader": the theme (colours and custom-section names), the GUI definition
// document and the localisation of captions from the text table with [key] placeholders
// filled from the global registry.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "foundation/LocalRegistry.h"
#include "foundation/Service.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "gui/Component.h"

class GUIComponentDisplayer;
class IIOStream;

namespace Kelb::Database {
class Table;
}

namespace GUI {

// How the loader reads the text table, which lives above the GUI; its owner installs these.
struct TextTableHooks {
    // Row text in the language (0 = the table's current one).
    Kelb::String (*text)(Kelb::Database::Table* table, u32 row, u32 language) = nullptr;
    void (*setLanguage)(Kelb::Database::Table* table, u32 language) = nullptr;
};
TextTableHooks& TextTable();

class IGUILoader : public Kelb::IService {
public:
    virtual void LocalizeChildren(ComponentContainer* container) = 0;
    virtual void Localize(Component* component) = 0;
};

// Components in the order they were bound to a key, each once; adding one at the end and
// taking one out cost log n.
class BoundComponents {
public:
    // Puts the component at the end (taking it from its earlier place).
    void Append(Component* component);
    void Erase(Component* component);
    std::vector<Component*> InOrder() const;

private:
    std::map<u64, Component*> m_byOrder;
    std::map<Component*, u64> m_orderOf;
    u64 m_next = 0;
};

class Loader : public Kelb::Service::ServiceImpl<IGUILoader> {
public:
    explicit Loader(GUIComponentDisplayer* displayer);
    ~Loader() override;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void LocalizeChildren(ComponentContainer* container) override;
    void Localize(Component* component) override;

    bool Initialize(const Kelb::Strings::XMLElement& group, Kelb::Database::Table* textTable, LocalRegistry* registry);
    void ApplyTheme();
    void OnRegistryChanged(const Kelb::String& key);
    void OnComponentClosing(const OutputEvent& event);

    Component* CreateComponentByName(const Kelb::String& name);
    Component* CreateComponentByID(u32 id);
    Kelb::String Text(u32 id);
    bool LoadDocument(IIOStream& stream);
    bool LoadDefinition(IIOStream& stream, Kelb::Database::Table* textTable, LocalRegistry* registry);
    void ApplyDefaultValues(Component* component);
    void SetCustomSectionName(i32 id, const Kelb::String& name) { customSectionNames[id] = name; }

    u32 Colour(u32 i) const { return i < kColorCount ? colours[i] : 0; }
    Component* HottipOf(Component* owner) const;
    // Characters of expanded texts made so far (for tests of the expansion's cost).
    u64 ExpandedBytes() const { return expandedBytes; }

private:
    void ApplyTableText(Component* component, bool bind);
    void ApplyCaptionTemplate(Component* component, const Kelb::String& text, bool bind);
    Kelb::String Expand(Component* component, const Kelb::String& text, bool bind,
                        std::vector<Kelb::String>* keys);
    void BindClosing(Component* component);
    void Forget(Component* component);
    Component* Build(const Kelb::Strings::XMLElement* element);
    void SetUpComponents(Component* root);
    void MakeHottip(Component* owner, const Kelb::String& caption);

    static void ClosingTrampoline(void* user, const OutputEvent* event);
    static void RootAttachedTrampoline(void* user, const OutputEvent* event);
    static void CreatedTrampoline(void* user, const Kelb::Strings::XMLElement* element, Component* component);
    static void RegistryTrampoline(void* user, i32 code, const Kelb::String& key);

    struct CaptionTemplate {
        Kelb::String text;     // the whole template
        Kelb::String expanded; // what it gave last time
    };

    std::map<Kelb::String, BoundComponents> captionKeys;
    std::map<Component*, CaptionTemplate> captionTemplates;
    std::map<Kelb::String, BoundComponents> tableTextComponents;
    // The keys each component is bound to, so that forgetting it visits only their lists.
    std::map<Component*, std::set<Kelb::String>> captionKeysOf;
    std::map<Component*, std::set<Kelb::String>> tableKeysOf;
    std::map<i32, Kelb::String> customSectionNames;
    // What the set-up of a built component needs of its element, copied so that it does not
    // depend on the definition document, which a new document or Initialize replaces.
    struct PendingSetUp {
        Component* component = nullptr;
        bool hasHottipID = false;
        u32 hottipID = 0;
        Kelb::String hottipText;
    };
    std::map<Component*, std::vector<PendingSetUp>> pending;
    // Components that carry one of the loader's handlers; the loader takes them off when it goes.
    std::set<Component*> handled;
    void UseRegistry(LocalRegistry* reg);
    std::map<Component*, Component*> hottips;
    XML document;
    Kelb::Strings::XMLElement theme{"", ""};
    Kelb::Database::Table* table = nullptr;
    LocalRegistry* registry = nullptr;
    u32 colours[kColorCount] = {};
    GUIComponentDisplayer* displayer = nullptr;
    u64 expandedBytes = 0;
};

} // namespace GUI
