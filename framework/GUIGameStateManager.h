// The state stack of a GUI application: every state gets a root component of class
// "Screen" in the GUI displayer, through which it is drawn.
#pragma once
#include <map>

#include "foundation/DebugLog.h"
#include "foundation/Service.h"
#include "framework/GameStateManager.h"
#include "gui/GUIComponent.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/Loader.h"

namespace Kelb::Gamebase {

// Watches its own state stack and keeps the GUI displayer's children in step with it. The observer
// codes drive everything: before a push, a state without a root gets a new screen, noted in
// pending; once the push is through, that screen is kept or deleted and the state's drawing
// handler attached; after Exit, handler and root are taken away again. Drawing runs the other way,
// from the root's owner-draw event through OnOwnerDraw to the state's Display. Without a "GUI"
// service the stack still works, but no root is handled.
template <class R, class C>
class GUIGameStateManager : public IGameStateManager<R>,
                            public IGameStateObserver<R>,
                            public EventListener<GUI::OutputEvent> {
public:
    using State = IGameState<R>;

    GUIGameStateManager() { this->SetObserver(this); }

    // The states go while the observer still takes their roots out of the displayer, so
    // that no root outlives its state there.
    ~GUIGameStateManager() override
    {
        // An empty parameter map names no state, so each round takes the topmost one, passive or
        // not. The condition is tested afresh because an Exit may request a push, which is carried
        // out before PopAnyState returns.
        while (!this->States().empty()) {
            this->PopAnyState({});
        }
        this->SetObserver(nullptr);
    }

    // GUI output events go to the active state; always true.
    bool ProcessEvent(const GUI::OutputEvent& event) override { return IGameStateManager<R>::ProcessEvent(event); }

    // Called in the middle of a push or removal. kAboutToRemove ends in the default branch, so the
    // root is still in place while the state's Exit runs; kLeft follows Exit and precedes the
    // delete.
    void OnStateChange(u32 code, State* state) override
    {
        Kelb::IEnvironment* environment = Kelb::Service::Environment::Instance();
        auto* gui = dynamic_cast<GUIComponentDisplayer*>(environment->Service("GUI"));
        if (!gui || !state) {
            return;
        }
        const bool hasFrame = environment->Service("WindowFrame") != nullptr;
        switch (code) {
        case IGameStateObserver<R>::kAboutToPush:
            if (!state->root) {
                if (C* screen = CreateScreen(gui)) {
                    state->root = screen;
                    // Stays attached only until kPushed, so that children the state adds in Init
                    // are localised as they arrive.
                    screen->AddEventHandler(GUI::kOutChildAdded, this, &GUIGameStateManager::OnChildAdded);
                    // Init may put another root into the state; this note is then the only way
                    // back to the screen made here.
                    pending[state] = screen;
                }
            }
            // With a window frame the root has its size and its place in the displayer before Init
            // runs, also when the state brought the root itself.
            if (state->root && hasFrame) {
                SizeRoot(gui, state->root);
                gui->Add(state->root);
            }
            break;
        case IGameStateObserver<R>::kPushed: {
            bool addRoot = false;
            auto found = pending.find(state);
            if (found != pending.end()) {
                GUIComponent* noted = found->second;
                pending.erase(found);
                if (noted == state->root) {
                    noted->RemoveEventHandler(GUI::kOutChildAdded, this, &GUIGameStateManager::OnChildAdded);
                } else {
                    // The state replaced the screen it was given.
                    gui->Detach(noted);
                    // Detached first, so that the displayer is not left with a pointer to a
                    // deleted screen.
                    delete noted;
                    addRoot = true;
                }
            }
            // Reached when no screen could be made before the push or when the state has cleared
            // its root. This screen gets no OnChildAdded handler.
            if (!state->root) {
                if (C* screen = CreateScreen(gui)) {
                    state->root = screen;
                    SizeRoot(gui, screen);
                    addRoot = true;
                }
            }
            if (!state->root) {
                return;
            }
            state->root->SetFlags(GUI::kOwnerDrawn, 0);
            // The state must go in as a State pointer, because OnOwnerDraw casts the void pointer
            // straight back to that type.
            state->root->AddEventHandler(GUI::kOutOwnerDraw, state, &GUIGameStateManager::OnOwnerDraw);
            // A state that replaced its screen may have added the new root itself; the test avoids
            // adding it twice.
            if (addRoot && !gui->HasChild(state->root)) {
                gui->Add(state->root);
            }
            if (GUI::Component* focus = state->root->GetFocus()) {
                gui->SetFocus(focus);
            }
            break;
        }
        case IGameStateObserver<R>::kLeft:
            if (state->root) {
                state->root->RemoveEventHandler(GUI::kOutOwnerDraw, state, &GUIGameStateManager::OnOwnerDraw);
                gui->Remove(state->root);
                // The manager deletes the state next; its destructor must not find a root that the
                // displayer has given up.
                state->root = nullptr;
            }
            break;
        default:
            break;
        }
    }

private:
    // Null when the class is unknown or its object is no C; an object of the wrong type is deleted
    // here.
    static C* CreateScreen(GUIComponentDisplayer* gui)
    {
        ICloneAble* object = gui->Create("Screen");
        C* screen = dynamic_cast<C*>(object);
        if (!screen) {
            delete object;
            DebugLog("Screen is not a registered GUI class (add GUIScreen to project!)");
        }
        return screen;
    }

    // The window size in the GUI's virtual resolution.
    static void SizeRoot(GUIComponentDisplayer* gui, GUIComponent* root)
    {
        const tPoint window = gui->GetWindowSize();
        // Both sides must be positive for the conversion: a window of 800 x 0 takes the
        // displayer's virtual size instead.
        const tPoint size = window.x > 0 && window.y > 0 ? gui->WindowToVirtual(window) : gui->GetVirtualSize();
        root->SetSize(size.x, size.y);
    }

    static void OnChildAdded(void*, const GUI::OutputEvent* event)
    {
        auto* loader = dynamic_cast<GUI::IGUILoader*>(Kelb::Service::Environment::Instance()->Service("GUILoader"));
        if (loader && event && event->component) {
            loader->Localize(event->component);
        }
    }

    // The root asks its state to draw itself with the displayer's renderer.
    static void OnOwnerDraw(void* user, const GUI::OutputEvent* event)
    {
        auto* state = static_cast<State*>(user);
        // The check looks up the address alone, so a state deleted in the meantime is not called.
        if (!GameStateBase::IsLive(state)) {
            return;
        }
        GUIComponentDisplayer* gui = nullptr;
        if (event && event->param1) {
            if (auto* record = GUI::ParamToPointer<tOwnerDrawRecord>(event->param1)) {
                gui = dynamic_cast<GUIComponentDisplayer*>(record->displayer);
            }
        }
        // The displayer named in the event comes first, so the state draws with the renderer of
        // the one that asked; the service is the fallback.
        if (!gui) {
            gui = dynamic_cast<GUIComponentDisplayer*>(Kelb::Service::Environment::Instance()->Service("GUI"));
        }
        state->Display(gui ? gui->Renderer() : nullptr);
    }

    // Screens made for states while they are being pushed.
    std::map<State*, GUIComponent*> pending;
};

} // namespace Kelb::Gamebase
