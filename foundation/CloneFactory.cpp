/*
 * Maps names to create functions and builds objects from them. Register fills the map, Create
 * looks a name up, calls its function and stamps the name on the result, and GameStateFactory
 * hands out one shared instance.
 */
#include "foundation/CloneFactory.h"

#include "foundation/DebugLog.h"

bool CloneFactory::Register(const Kelb::String& name, CloneCreateFunction create, bool overwrite)
{
    if (!create) {
        DebugLog("CloneFactory::Register %s without a create function refused", name.CStr());
        return false;
    }
    // emplace leaves an existing entry alone, so the old function stays in force unless overwrite
    // is set.
    auto [it, inserted] = creators.emplace(name, create);
    if (!inserted) {
        if (!overwrite) {
            return false;
        }
        it->second = create;
    }
    return true;
}

ICloneAble* CloneFactory::Create(const Kelb::String& name) const
{
    auto it = creators.find(name);
    if (it == creators.end()) {
        return nullptr;
    }
    ICloneAble* object = it->second();
    if (!object) {
        DebugLog("CloneFactory::Create %s created no object", name.CStr());
        return nullptr;
    }
    // Set here because the create functions take no name.
    object->className = name;
    return object;
}

std::vector<Kelb::String> CloneFactory::Names() const
{
    std::vector<Kelb::String> names;
    for (const auto& entry : creators) {
        names.push_back(entry.first);
    }
    return names;
}

CloneFactory* GameStateFactory::Instance()
{
    // Constructed on the first call, so it can already be used during static initialisation
    // elsewhere.
    static CloneFactory factory;
    return &factory;
}
