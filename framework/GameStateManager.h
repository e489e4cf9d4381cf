// The stack of game states: which state is active, which receive time, and the order in
// which states are initialised, suspended, resumed, left and deleted.
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/EventQueue.h"
#include "framework/GameState.h"
#include "gui/Events/EventListener.h"

namespace Kelb::Gamebase {

// Told about every push and removal (see the codes).
template <class R>
class IGameStateObserver {
public:
    enum : u32 { kAboutToPush = 1, kPushed = 2, kAboutToRemove = 3, kLeft = 4 };
    virtual ~IGameStateObserver() = default;
    virtual void OnStateChange(u32 code, IGameState<R>* state) = 0;
};

// The requests that reach the stack through the event queue.
enum class StateRequest { Change, Push, PushOnStack, Pop, PopAny };

template <class R>
class IGameStateManager {
public:
    using State = IGameState<R>;

    IGameStateManager()
    {
        EventQueue* queue = EventQueue::Instance();
        for (const char* name : kEventNames) {
            eventIds.push_back(queue->RegisterEvent(name));
        }
    }

    virtual ~IGameStateManager()
    {
        observer = nullptr;
        while (!states.empty()) {
            PopAnyState({});
        }
        EventQueue* queue = EventQueue::Instance();
        for (u32 id : eventIds) {
            queue->UnregisterEvent(id);
        }
    }

    IGameStateManager(const IGameStateManager&) = delete;
    IGameStateManager& operator=(const IGameStateManager&) = delete;

    void SetObserver(IGameStateObserver<R>* value) { observer = value; }

    // Bottom first.
    const std::vector<State*>& States() const { return states; }

    // The topmost state that is not passive, or null.
    State* ActiveState() const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it) {
            if (!(*it)->passive) {
                return *it;
            }
        }
        return nullptr;
    }

    // The topmost state that is not passive, else the topmost state; null when empty.
    State* ActiveOrTop() const
    {
        State* active = ActiveState();
        return active ? active : (states.empty() ? nullptr : states.back());
    }

    bool Contains(const State* state) const
    {
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // The state on the stack that a "State" or "OldState" text names, or null. Text that
    // names no state on the stack is logged and gives null; so is a number that ToU64 reads
    // as another one (negative, beyond 64 bits).
    State* StateNamedBy(const Kelb::String& text) const
    {
        const u64 handle = Kelb::Convert::FitsU64(text, 10) ? Kelb::Convert::ToU64(text, 10) : 0;
        for (State* state : states) {
            if (handle != 0 && state->Handle() == handle) {
                return state;
            }
        }
        DebugLog("XFrameApp: no state %s on the stack, ignored", text.CStr());
        return nullptr;
    }

    // Requests made while the stack is busy (from a state's Init, Exit or Update, or
    // from an observer) wait until the operation or walk in progress has finished, so
    // no state is deleted while the stack or the state itself still uses it.
    void PushState(State* state)
    {
        Serialized([this, state] { DoPushState(state); });
    }

    void PushStateOnStack(State* state)
    {
        Serialized([this, state] { DoPushStateOnStack(state); });
    }

    void RemoveState(State* state = nullptr)
    {
        Serialized([this, state] { DoRemoveState(state); });
    }

    void PopState(const StateParams& params, State* state = nullptr)
    {
        Serialized([this, params, state] { DoPopState(params, state); });
    }

    void PopAnyState(const StateParams& params)
    {
        Serialized([this, params] { DoPopAnyState(params); });
    }

    void PopAllStates()
    {
        Serialized([this] {
            while (!states.empty()) {
                Remove(ActiveOrTop(), nullptr);
            }
        });
    }

    // True while an operation or a walk over the states is in progress.
    bool Busy() const { return busy != 0; }

    static inline const char* const kEventNames[] = {"App.StateInitialized", "App.StateExited",
                                                     "App.StatePushedOnStack", "App.StateRemovedFromStack",
                                                     "App.SendStateParam"};

private:
    void DoPushState(State* state)
    {
        if (!state) {
            return;
        }
        if (Contains(state)) {
            DebugLog("XFrameApp: state %s is already on the stack", state->className.CStr());
            return;
        }
        Tell(IGameStateObserver<R>::kAboutToPush, state);
        if (State* active = ActiveState()) {
            active->Suspend();
        }
        states.push_back(state);
        state->manager = this;
        state->Init();
        Tell(IGameStateObserver<R>::kPushed, state);
        RaiseStateEvent("App.StateInitialized", state);
    }

    void DoPushStateOnStack(State* state)
    {
        if (!state) {
            return;
        }
        if (Contains(state)) {
            DebugLog("XFrameApp: state %s is already on the stack", state->className.CStr());
            return;
        }
        state->manager = this;
        Tell(IGameStateObserver<R>::kAboutToPush, state);
        states.push_back(state);
        Tell(IGameStateObserver<R>::kPushed, state);
        RaiseStateEvent("App.StatePushedOnStack", state);
    }

    void DoRemoveState(State* state)
    {
        if (!state) {
            state = ActiveOrTop();
        }
        if (state && Contains(state)) {
            Remove(state, nullptr);
        }
    }

    // The state that the parameter key ("State", "OldState") names, or null when it names
    // none; false when it names a state that is not on the stack (gone already): such a
    // request changes nothing.
    bool NamedState(const StateParams& params, const char* key, State*& state) const
    {
        state = nullptr;
        auto found = params.find(key);
        if (found == params.end() ||
            (Kelb::Convert::FitsU64(found->second, 10) && Kelb::Convert::ToU64(found->second, 10) == 0)) {
            return true;
        }
        state = StateNamedBy(found->second);
        return state != nullptr;
    }

    void DoPopState(const StateParams& params, State* state)
    {
        if (!state && !NamedState(params, "State", state)) {
            return;
        }
        if (!state && !states.empty()) {
            state = states.back();
        }
        if (state && Contains(state)) {
            Remove(state, &params);
        }
    }

    void DoPopAnyState(const StateParams& params)
    {
        if (states.empty()) {
            return;
        }
        State* state = nullptr;
        if (!NamedState(params, "State", state)) {
            return;
        }
        Remove(state ? state : states.back(), nullptr);
    }

    template <class F>
    void Serialized(F&& operation)
    {
        if (busy) {
            deferred.emplace_back(std::forward<F>(operation));
            return;
        }
        ++busy;
        operation();
        RunDeferred();
        --busy;
    }

    // Walks over the states run at once, also inside an operation; what they request
    // waits for the walk's end.
    template <class F>
    void Walk(F&& walk)
    {
        ++busy;
        walk();
        if (busy == 1) {
            RunDeferred();
        }
        --busy;
    }

    void RunDeferred()
    {
        while (!deferred.empty()) {
            std::function<void()> next = std::move(deferred.front());
            deferred.pop_front();
            next();
        }
    }

public:
    void DeactivateAll()
    {
        Walk([this] {
            std::vector<State*> order(states.rbegin(), states.rend());
            for (State* state : order) {
                state->Deactivate();
            }
        });
    }

    void ActivateAll()
    {
        Walk([this] {
            std::vector<State*> order(states.rbegin(), states.rend());
            for (State* state : order) {
                state->Activate();
            }
        });
    }

    void Update(f32 seconds)
    {
        Walk([this, seconds] {
            // Removals wait for the walk's end, so every state in the copy stays alive.
            std::vector<State*> order(states.rbegin(), states.rend());
            bool blocked = false;
            for (State* state : order) {
                if (!blocked) {
                    state->Update(seconds);
                    blocked = state->blocking != 0;
                } else {
                    state->Update(state->passive || state->runsWhenBlocked ? seconds : 0.0f);
                }
            }
        });
    }

    // The topmost state that is not passive gets the fixed step.
    void FixedUpdate()
    {
        Walk([this] {
            if (State* active = ActiveState()) {
                active->FixedUpdate();
            }
        });
    }

    // Hands a GUI output event to the active state; always true.
    bool ProcessEvent(const GUI::OutputEvent& event)
    {
        Walk([this, &event] {
            if (State* active = ActiveState()) {
                active->ProcessEvent(event);
            }
        });
        return true;
    }

    // Carries out one queue request (see StateRequest). The event's first parameter may
    // carry a live state object; anything else there is ignored.
    void HandleRequest(StateRequest request, const tGlobalEvent& event)
    {
        Serialized([this, request, event] { DoHandleRequest(request, event); });
    }

private:
    void DoHandleRequest(StateRequest request, const tGlobalEvent& event)
    {
        State* given = LiveState(event.param1);
        if (event.param1 && !given) {
            DebugLog("XFrameApp: event names no live state, ignored");
        }
        switch (request) {
        case StateRequest::Change:
            Change(given, event);
            break;
        case StateRequest::Push:
        case StateRequest::PushOnStack:
            Push(given, event, request == StateRequest::PushOnStack);
            break;
        case StateRequest::Pop:
        case StateRequest::PopAny:
            if (event.param1 && !given) {
                break; // the state named is gone: nothing to pop
            }
            if (given || event.text.Length() == 0) {
                if (request == StateRequest::PopAny) {
                    PopAnyState(event.extra);
                } else {
                    PopState(event.extra, given);
                }
            } else {
                StateDescription parsed = ParseStateDescription(event.text, event.extra);
                if (request == StateRequest::PopAny) {
                    PopAnyState(parsed.params);
                } else {
                    PopState(parsed.params, nullptr);
                }
            }
            break;
        }
    }

private:
    static State* LiveState(EventParam param)
    {
        auto* base = EventParamToPointer<GameStateBase>(param);
        if (!param || !GameStateBase::IsLive(base)) {
            return nullptr;
        }
        return dynamic_cast<State*>(base);
    }

    void Change(State* given, const tGlobalEvent& event)
    {
        if (given) {
            if (Contains(given)) {
                DebugLog("XFrameApp: ChangeState to state %s which is already on the stack, ignored",
                         given->className.CStr());
                return;
            }
            given->params = event.extra;
            ++changing;
            DoRemoveState(nullptr);
            DoPushState(given);
            --changing;
            return;
        }
        if (event.param1) {
            return;
        }
        if (event.text.Length() == 0) {
            DebugLog("XFrameApp: ChangeState event without set state encountered!");
            return;
        }
        State* old = nullptr;
        if (!NamedState(event.extra, "OldState", old)) {
            return;
        }
        StateDescription parsed = ParseStateDescription(event.text, event.extra);
        State* created = Create(parsed.name);
        if (!created) {
            DebugLog("XFrameApp: Trying to change to unregistered state %s", event.text.CStr());
            return;
        }
        created->params = parsed.params;
        ++changing;
        DoRemoveState(old);
        DoPushState(created);
        --changing;
    }

    void Push(State* given, const tGlobalEvent& event, bool onStack)
    {
        if (given) {
            if (Contains(given)) {
                DebugLog("XFrameApp: state %s is already on the stack", given->className.CStr());
                return;
            }
            for (const auto& [key, value] : event.extra) {
                given->params.emplace(key, value);
            }
        } else {
            if (event.param1 || event.text.Length() == 0) {
                return;
            }
            StateDescription parsed = ParseStateDescription(event.text, event.extra);
            given = Create(parsed.name);
            if (!given) {
                DebugLog("XFrameApp: Trying to push unregistered state %s", parsed.name.CStr());
                return;
            }
            given->params = parsed.params;
        }
        if (onStack) {
            DoPushStateOnStack(given);
        } else {
            DoPushState(given);
        }
    }

    static State* Create(const Kelb::String& name)
    {
        ICloneAble* object = GameStateFactory::Instance()->Create(name);
        if (!object) {
            return nullptr;
        }
        State* state = dynamic_cast<State*>(object);
        if (!state) {
            delete object;
        }
        return state;
    }

    void Remove(State* state, const StateParams* popParams)
    {
        Tell(IGameStateObserver<R>::kAboutToRemove, state);
        states.erase(std::remove(states.begin(), states.end(), state), states.end());
        state->Exit();
        RaiseStateEvent("App.StateExited", state);
        Tell(IGameStateObserver<R>::kLeft, state);
        delete state;
        State* active = ActiveState();
        if (active && changing == 0) {
            if (popParams) {
                active->ResumeWithParams(*popParams);
            } else {
                active->Resume();
            }
        }
    }

    void Tell(u32 code, State* state)
    {
        if (observer) {
            observer->OnStateChange(code, state);
        }
    }

    static void RaiseStateEvent(const char* name, State* state)
    {
        EventQueue::Instance()->RaiseEvent(name, state->className.CStr(), 0, 0, 0, 0);
    }

    std::vector<State*> states;
    std::vector<u32> eventIds;
    IGameStateObserver<R>* observer = nullptr;
    i32 changing = 0;
    i32 busy = 0;
    std::deque<std::function<void()>> deferred;
};

} // namespace Kelb::Gamebase
