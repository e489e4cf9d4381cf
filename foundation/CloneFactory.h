// Objects created by class name from registered create functions.
#pragma once
#include <map>
#include <vector>

#include "foundation/String.h"

// An object that a factory can create.
class ICloneAble {
public:
    virtual ~ICloneAble() = default;
    // A new copy of this object, owned by the caller.
    virtual ICloneAble* Clone() const = 0;

    // The name under which the factory created this object.
    Kelb::String className;
};

// Returns a new object allocated with new, owned by the caller.
using CloneCreateFunction = ICloneAble* (*)();

// A create function for class T: CloneFactory::Register("GSMenu", &CreateClone<CGSMenu>, true).
template <class T>
ICloneAble* CreateClone()
{
    return new T();
}

class CloneFactory {
public:
    // False (and nothing changed) when name is taken and overwrite is false, or create is null.
    bool Register(const Kelb::String& name, CloneCreateFunction create, bool overwrite);
    // A new object with className set to name; null when name is not registered or its
    // create function gives no object.
    ICloneAble* Create(const Kelb::String& name) const;
    // The registered names, in their order.
    std::vector<Kelb::String> Names() const;

private:
    std::map<Kelb::String, CloneCreateFunction> creators;
};

// The process-wide factory of game screens.
class GameStateFactory {
public:
    static CloneFactory* Instance();
};
