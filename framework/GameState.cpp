/*
 * Reads the text form of game states and keeps a process-wide record of the state objects in
 * existence. Constructors enter each state by number and by address, and the destructor removes
 * both entries, so FromHandle and IsLive can check a number or pointer that arrives from
 * elsewhere. For descriptions, ParseStateDescription finds the brackets, SplitAtCommas divides
 * what is between them and Trimmed tidies each piece.
 */
#include "framework/GameState.h"

#include <unordered_map>
#include <unordered_set>

#include "foundation/Convert.h"

namespace Kelb::Gamebase {

namespace {

struct HandleTable {
    // Counting starts at 1, which leaves 0 free to mean "no state"; the state manager relies on
    // this when it reads "State" parameters.
    u64 next = 1;
    std::unordered_map<u64, GameStateBase*> states;
    std::unordered_set<const GameStateBase*> live;
};

// Built at the first use, at the latest by the first state's constructor, so it is ready for
// static states and outlives them.
HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// Removes spaces and tabs only, not line breaks: " a=1 " gives begin 1 and end 4, hence "a=1". A
// blank text ends with begin equal to end and comes back empty.
Kelb::String Trimmed(const Kelb::String& text)
{
    const char* data = text.CStr();
    u32 begin = 0;
    u32 end = text.Length();
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t')) {
        --end;
    }
    return Kelb::String(data + begin, end - begin);
}

} // namespace

// An absent key and an empty value look the same here; HasParam tells them apart.
Kelb::String GetParam(const StateParams& params, const Kelb::String& key)
{
    auto found = params.find(key);
    return found == params.end() ? Kelb::String() : found->second;
}

i64 GetParamInt(const StateParams& params, const Kelb::String& key)
{
    auto found = params.find(key);
    return found == params.end() ? 0 : Kelb::Convert::ToI64(found->second, 10);
}

bool HasParam(const StateParams& params, const Kelb::String& key)
{
    return params.count(key) != 0;
}

void SetParam(StateParams& params, const Kelb::String& key, const Kelb::String& value)
{
    params[key] = value;
}

std::vector<Kelb::String> SplitAtCommas(const Kelb::String& text)
{
    std::vector<Kelb::String> pieces;
    if (text.Length() == 0) {
        return pieces;
    }
    const char* data = text.CStr();
    u32 start = 0;
    // Runs one step past the last character, so that the end of the text closes the last piece:
    // "a,,b" gives "a", "" and "b".
    for (u32 i = 0; i <= text.Length(); ++i) {
        if (i == text.Length() || data[i] == ',') {
            pieces.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

// "Menu(level=3, hard)" has its brackets at 4 and 18, which gives the name "Menu" and level=3,
// while "hard" is dropped. The name is not trimmed.
StateDescription ParseStateDescription(const Kelb::String& text, const StateParams& base)
{
    StateDescription result;
    result.params = base;
    const char* data = text.CStr();
    const u32 length = text.Length();
    u32 open = 0;
    while (open < length && data[open] != '(') {
        ++open;
    }
    result.name = Kelb::String(data, open);
    if (open == length) {
        return result;
    }
    u32 close = open + 1;
    while (close < length && data[close] != ')') {
        ++close;
    }
    // Without a closing bracket the pairs are ignored and only the name and the base parameters
    // come back.
    if (close == length) {
        return result;
    }
    for (const Kelb::String& raw : SplitAtCommas(Kelb::String(data + open + 1, close - open - 1))) {
        Kelb::String piece = Trimmed(raw);
        const char* p = piece.CStr();
        for (u32 i = 0; i < piece.Length(); ++i) {
            // The first "=" divides the piece, so "a=b=c" sets a to "b=c". Blanks next to it stay:
            // "a = 1" has the key "a ".
            if (p[i] == '=') {
                result.params[Kelb::String(p, i)] = Kelb::String(p + i + 1, piece.Length() - i - 1);
                break;
            }
        }
    }
    return result;
}

GameStateBase::GameStateBase() : handle(Handles().next++)
{
    Handles().states[handle] = this;
    Handles().live.insert(this);
}

// A copy takes the parameters and flags but gets a handle of its own, and its root stays null, so
// two states do not share one.
GameStateBase::GameStateBase(const GameStateBase& other)
    : ICloneAble(other), params(other.params), blocking(other.blocking), passive(other.passive),
      runsWhenBlocked(other.runsWhenBlocked), handle(Handles().next++)
{
    Handles().states[handle] = this;
    Handles().live.insert(this);
}

// Runs after the destructors of derived classes, so the state still counts as live during those.
GameStateBase::~GameStateBase()
{
    Handles().states.erase(handle);
    Handles().live.erase(this);
}

GameStateBase* GameStateBase::FromHandle(u64 handle)
{
    auto found = Handles().states.find(handle);
    return found == Handles().states.end() ? nullptr : found->second;
}

// Compares addresses without reading the object. A new state at a deleted one's address counts as
// live; only the handle distinguishes them.
bool GameStateBase::IsLive(const GameStateBase* state)
{
    return state && Handles().live.count(state) != 0;
}

} // namespace Kelb::Gamebase
