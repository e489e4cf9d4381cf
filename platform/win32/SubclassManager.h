// SubclassManager: a chain of named message handlers for one window, newest first.
// A handler answers a message or passes it on with CallNext; the oldest one's
// CallNext ends in DefWindowProcA.
#pragma once
#include <list>
#include "foundation/Service.h"
#include "foundation/String.h"
#include "winapi.h"

using SubclassCallback = LRESULT (*)(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class ISubclassManager : public Kelb::Service::Service {
public:
    // Replaces the callback of a handler of that name in place, else puts a new one in front.
    virtual bool AddHandler(const Kelb::String& name, void* user, SubclassCallback callback) = 0;
    // Removed at once, or after the outermost running handler returns.
    virtual bool RemoveHandler(const Kelb::String& name) = 0;
    virtual bool IsEmpty() const = 0;
    virtual LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // From inside a handler: passes the message to the next (older) handler.
    virtual LRESULT CallNext(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class SubclassManager : public ISubclassManager {
public:
    struct Handler {
        void* user = nullptr;
        SubclassCallback callback = nullptr;
        Kelb::String name;
    };

    bool AddHandler(const Kelb::String& name, void* user, SubclassCallback callback) override;
    bool RemoveHandler(const Kelb::String& name) override;
    bool IsEmpty() const override { return m_handlers.empty(); }
    LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT CallNext(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    const std::list<Handler>& Handlers() const { return m_handlers; }

private:
    // Calls one handler with the depth raised; applies pending removals when the
    // outermost call returns.
    LRESULT Call(const Handler& handler, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ApplyPendingRemovals();

    std::list<Handler> m_handlers;
    std::list<Kelb::String> m_current;
    std::list<Kelb::String> m_pendingRemovals;
    i32 m_depth = 0;
};
