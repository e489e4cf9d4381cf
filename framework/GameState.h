// Game states (the screens of a game) and the parameters they are created with.
#pragma once
#include <map>

#include "foundation/CloneFactory.h"
#include "foundation/String.h"

class GUIComponent;
namespace GUI {
struct OutputEvent;
}

namespace Kelb::Gamebase {

using StateParams = std::map<Kelb::String, Kelb::String>;

// The value of key, or empty.
Kelb::String GetParam(const StateParams& params, const Kelb::String& key);
// The value of key read as a decimal number; 0 when absent.
i64 GetParamInt(const StateParams& params, const Kelb::String& key);
bool HasParam(const StateParams& params, const Kelb::String& key);
void SetParam(StateParams& params, const Kelb::String& key, const Kelb::String& value);

// A state description "Name( key=value, ... )": the name and the key=value pairs.
struct StateDescription {
    Kelb::String name;
    StateParams params;
};
// The pairs go into params over what is there; pieces without "=" are dropped.
StateDescription ParseStateDescription(const Kelb::String& text, const StateParams& base = {});
// Splits at every comma; an empty text gives no piece, a trailing comma an empty last piece.
std::vector<Kelb::String> SplitAtCommas(const Kelb::String& text);

// The part every state shares, whatever its renderer: a handle by which text may name it.
class GameStateBase : public ICloneAble {
public:
    GameStateBase();
    GameStateBase(const GameStateBase& other);
    GameStateBase& operator=(const GameStateBase&) { return *this; }
    ~GameStateBase() override;

    // Unique within the process, never 0, never reused.
    u64 Handle() const { return handle; }
    // The live state with that handle, or null.
    static GameStateBase* FromHandle(u64 handle);
    // True while state is a live state object.
    static bool IsLive(const GameStateBase* state);

    StateParams params;
    u8 blocking = 1;
    u8 passive = 0;
    u8 runsWhenBlocked = 1;
    GUIComponent* root = nullptr;

private:
    u64 handle;
};

template <class R>
class IGameStateManager;

template <class R>
class IGameState : public GameStateBase {
public:
    virtual void Init() {}
    virtual void Exit() {}
    virtual void Display(R* renderer) {}
    virtual void Update(f32 seconds) {}
    virtual void FixedUpdate() {}
    virtual void Suspend() {}
    virtual void ResumeWithParams(const StateParams& params) {}
    virtual void Resume() {}
    virtual void Deactivate() {}
    virtual void Activate() {}
    virtual bool ProcessEvent(const GUI::OutputEvent& event) { return false; }

    IGameStateManager<R>* manager = nullptr;
};

} // namespace Kelb::Gamebase
