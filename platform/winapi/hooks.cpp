// Windows hooks: WH_CBT (window creation, destruction, activation) and the message
// filters that CallMsgFilterA runs.
#include "internal.h"
#include "winapi/errors.h"
#include "winapi/hooks.h"
#include "winapi/process.h"

#include <algorithm>

namespace {

// The newest hook of a type for the calling thread; 0 when there is none.
LRESULT CallHooks(int type, int code, WPARAM wParam, LPARAM lParam)
{
    // The procedure is copied out under the lock and called once this guard is gone, so a hook may
    // remove itself while it runs.
    HOOKPROC first = nullptr;
    {
        auto& s = winapi::detail::GetState();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        DWORD thread = GetCurrentThreadId();
        for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it) {
            if ((*it)->type == type && ((*it)->thread == 0 || (*it)->thread == thread)) {
                first = (*it)->proc;
                break;
            }
        }
    }
    // Only the newest match runs here; older ones are reached when it calls CallNextHookEx.
    return first ? first(code, wParam, lParam) : 0;
}

} // namespace

namespace winapi::detail {

LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam)
{
    return CallHooks(WH_CBT, code, wParam, lParam);
}

} // namespace winapi::detail

using namespace winapi::detail;

BOOL CallMsgFilterA(LPMSG msg, int code)
{
    if (!msg)
        return FALSE;
    const LPARAM message = reinterpret_cast<LPARAM>(msg);
    // The system filter is asked first, and a nonzero result ends the call before any WH_MSGFILTER
    // hook sees the message.
    if (CallHooks(WH_SYSMSGFILTER, code, 0, message))
        return TRUE;
    return CallHooks(WH_MSGFILTER, code, 0, message) ? TRUE : FALSE;
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto hook = std::make_unique<Hook>();
    hook->type = idHook;
    hook->proc = proc;
    hook->thread = threadId;
    // The handle is the Hook's address. It stays valid when the vector grows, as only the
    // unique_ptrs move.
    HHOOK h = reinterpret_cast<HHOOK>(hook.get());
    // Appending keeps the list oldest to newest, the order the reverse walks depend on.
    s.hooks.push_back(std::move(hook));
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto& s = GetState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    auto it = std::find_if(s.hooks.begin(), s.hooks.end(),
                           [&](const std::unique_ptr<Hook>& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
    // A null handle or one already removed matches no entry and ends here.
    if (it == s.hooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s.hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HOOKPROC next = nullptr;
    {
        auto& s = GetState();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        DWORD thread = GetCurrentThreadId();
        // Hooks run newest first; the next one is the older neighbour of the same type.
        auto it = std::find_if(s.hooks.rbegin(), s.hooks.rend(),
                               [&](const std::unique_ptr<Hook>& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
        // A hook removed in the meantime is not found, which ends the chain with 0.
        if (it != s.hooks.rend()) {
            int type = (*it)->type;
            // With hooks A (WH_CBT), B (WH_MSGFILTER) and C (WH_CBT) installed in that order, a
            // call from C skips B and reaches A, if A's thread matches.
            for (++it; it != s.hooks.rend(); ++it) {
                if ((*it)->type == type && ((*it)->thread == 0 || (*it)->thread == thread)) {
                    next = (*it)->proc;
                    break;
                }
            }
        }
    }
    return next ? next(code, wParam, lParam) : 0;
}
