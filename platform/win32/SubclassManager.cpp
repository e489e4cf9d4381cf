/*
 * Passes a window's messages down a list of named handlers, and keeps that list usable while
 * handlers change it from inside a callback. Dispatch starts at the front, and CallNext finds the
 * running handler by the name on top of m_current and goes on to the one behind it. m_depth counts
 * the callbacks that are running; above 0, removals wait in m_pendingRemovals.
 */
#include "platform/win32/SubclassManager.h"
#include "foundation/DebugLog.h"

bool SubclassManager::AddHandler(const Kelb::String& name, void* user, SubclassCallback callback)
{
    for (Handler& handler : m_handlers) {
        if (handler.name == name) {
            handler.user = user;
            handler.callback = callback;
            return true;
        }
    }
    // A handler added while a message is under way does not get that message, as CallNext moves
    // towards the back.
    m_handlers.push_front(Handler{user, callback, name});
    return true;
}

bool SubclassManager::RemoveHandler(const Kelb::String& name)
{
    // Erasing now could destroy the entry that a running Dispatch or CallNext still refers to.
    if (m_depth >= 1) {
        m_pendingRemovals.push_back(name);
        return true;
    }
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (it->name == name) {
            m_handlers.erase(it);
            break;
        }
    }
    return true;
}

void SubclassManager::ApplyPendingRemovals()
{
    // At depth 0 RemoveHandler erases at once; at a greater depth it would queue the name again
    // and this loop would not end.
    while (m_depth == 0 && !m_pendingRemovals.empty()) {
        Kelb::String name = m_pendingRemovals.front();
        m_pendingRemovals.pop_front();
        RemoveHandler(name);
    }
}

LRESULT SubclassManager::Call(const Handler& handler, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copied first: the entry may be replaced while the callback runs.
    SubclassCallback callback = handler.callback;
    void* user = handler.user;
    ++m_depth;
    LRESULT result = callback ? callback(user, hwnd, message, wParam, lParam) : 0;
    --m_depth;
    return result;
}

LRESULT SubclassManager::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_handlers.empty())
        return DefWindowProcA(hwnd, message, wParam, lParam);
    size_t noted = m_current.size();
    m_current.push_back(m_handlers.front().name);
    LRESULT result = Call(m_handlers.front(), hwnd, message, wParam, lParam);
    if (!m_current.empty())
        m_current.pop_back();
    ApplyPendingRemovals();
    if (m_current.size() != noted)
        ErrorLog("SubclassManager: Handler list size corrupted!");
    return result;
}

LRESULT SubclassManager::CallNext(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_handlers.empty()) {
        ErrorLog("SubclassManager: Callnext - List is empty! This should never happen!");
        return 0;
    }
    if (m_current.empty()) {
        ErrorLog("SubclassManager: Ran out of current handlers! This should never happen!");
        return 0;
    }
    auto running = m_handlers.begin();
    while (running != m_handlers.end() && running->name != m_current.back())
        ++running;
    if (running == m_handlers.end()) {
        ErrorLog("SubclassManager: Callnext - List is empty! This should never happen!");
        return 0;
    }
    auto next = std::next(running);
    if (next == m_handlers.end())
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // Replaced, not pushed: Dispatch pops one name, however far the message went.
    m_current.back() = next->name;
    LRESULT result = Call(*next, hwnd, message, wParam, lParam);
    ApplyPendingRemovals();
    return result;
}
