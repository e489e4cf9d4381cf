// Cursors, icons and the mouse.
#include "icons.h"
#include "internal.h"
#include "winapi/cursor.h"
#include "winapi/errors.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <map>
#include <unistd.h>

namespace winapi::detail {
namespace {

// Keeps cursors and icons in one table, decides whether the mouse pointer shows, and passes its
// confinement to the native windows. A handle is the address of an Icon that the table owns. The
// load functions remember what they made by number or path, so a repeated load returns the same
// handle, and destroying such a shared icon leaves it in place. SetCursor and ShowCursor feed one
// visibility rule: the pointer shows while the count is not negative and a cursor is set. The lock
// is not recursive, so AddIcon must be called without it.
struct IconTable {
    std::mutex lock;
    std::map<HICON, std::unique_ptr<Icon>> icons;
    std::map<int, HICON> system;
    std::map<std::string, HICON> files;
    HCURSOR current = nullptr;
    bool cursorShown = true;
    int showCount = 0;
    bool clipped = false;
    RECT clip{};
};

IconTable& Icons()
{
    static IconTable* t = new IconTable;
    return *t;
}

} // namespace

// The table keeps ownership of the result, and DestroyIcon deletes an icon that is not shared, so
// the pointer must not be kept beyond that.
Icon* FindIcon(HICON icon)
{
    auto& t = Icons();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.icons.find(icon);
    return it == t.icons.end() ? nullptr : it->second.get();
}

HICON AddIcon(Icon* icon)
{
    auto& t = Icons();
    std::lock_guard<std::mutex> guard(t.lock);
    HICON h = reinterpret_cast<HICON>(icon);
    // The table takes ownership here; the caller must not delete the icon.
    t.icons[h].reset(icon);
    return h;
}

std::string ProgramFolder()
{
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    // "/opt/app/prog" gives "/opt/app"; for "/prog" the single slash is kept, giving "/" instead
    // of an empty path.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace winapi::detail

using namespace winapi::detail;

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // For such names the pointer value itself is the number; it must not be read as a string.
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    auto& t = Icons();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.system.find(id);
        if (it != t.system.end()) return it->second;
    }
    auto* c = new Icon;
    c->shared = true;
    c->systemId = id;
    c->isIcon = false;
    HCURSOR h = AddIcon(c);
    std::lock_guard<std::mutex> guard(t.lock);
    t.system[id] = h;
    return h;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    auto& t = Icons();
    HCURSOR old;
    bool show;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        old = t.current;
        t.current = cursor;
        show = cursor != nullptr && t.showCount >= 0;
        // The native call is skipped when visibility does not change, as when one cursor replaces
        // another while the pointer shows.
        if (show == t.cursorShown) return old;
        t.cursorShown = show;
    }
    native::Current().ShowCursor(show);
    return old;
}

HCURSOR GetCursor() { return Icons().current; }

int ShowCursor(BOOL show)
{
    auto& t = Icons();
    int count;
    bool visible;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        // Calls add up: two hides from 0 give -2, and two shows are needed before the pointer can
        // appear again. The new count is returned.
        t.showCount += show ? 1 : -1;
        count = t.showCount;
        visible = count >= 0 && t.current != nullptr;
        t.cursorShown = visible;
    }
    native::Current().ShowCursor(visible);
    return count;
}

BOOL ClipCursor(const RECT* rect)
{
    auto& s = GetState();
    // Gathered under the state lock and applied after it is released, so the native calls run
    // without it.
    std::vector<std::pair<std::uint32_t, RECT>> targets;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        for (auto& [h, w] : s.windows) {
            if (!w->nativeId) continue;
            if (!rect) {
                targets.push_back({w->nativeId, RECT{}});
                continue;
            }
            // The part of the screen rectangle inside this window, in its client coordinates.
            RECT r{std::max(rect->left, w->rect.left) - w->rect.left, std::max(rect->top, w->rect.top) - w->rect.top,
                   std::min(rect->right, w->rect.right) - w->rect.left, std::min(rect->bottom, w->rect.bottom) - w->rect.top};
            // With a window from x = 100 to 500 and a clip from 50 to 300, left is 100 - 100 = 0
            // and right is 300 - 100 = 200. Without an overlap a side comes out zero or negative,
            // and the window is left out.
            if (r.right > r.left && r.bottom > r.top) targets.push_back({w->nativeId, r});
        }
    }
    auto& t = Icons();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        t.clipped = rect != nullptr;
        // The screen rectangle is kept as given, so GetClipCursor returns it rather than the parts
        // cut for each window.
        if (rect) t.clip = *rect;
    }
    for (auto& [id, r] : targets) native::Current().SetMouseRect(id, rect ? &r : nullptr);
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (!rect) return FALSE;
    auto& t = Icons();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.clipped) {
        *rect = t.clip;
    } else {
        int w, h;
        native::Current().ScreenSize(w, h);
        *rect = RECT{0, 0, w, h};
    }
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point) return FALSE;
    int x, y;
    native::Current().GlobalMouse(x, y);
    point->x = x;
    point->y = y;
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    if (id >= 32512) return LoadCursorA(nullptr, name); // a system icon: shown as the default
    std::string path = ProgramFolder() + "/icon" + std::to_string(id) + ".bmp";
    auto& t = Icons();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.files.find(path);
        if (it != t.files.end()) return it->second;
    }
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Brings any bitmap format to 32 bits per pixel, so the rows below can be copied as whole
    // integers.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return nullptr;
    auto* icon = new Icon;
    icon->shared = true;
    icon->width = argb->w;
    icon->height = argb->h;
    // The hot spot is the centre: 16, 16 for an icon of 32 by 32.
    icon->hotX = argb->w / 2;
    icon->hotY = argb->h / 2;
    icon->argb.resize(static_cast<std::size_t>(argb->w) * argb->h);
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        // The pitch is the length of a row in bytes and may include padding, so rows are copied
        // one by one into the packed array.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) + y * argb->pitch);
        std::copy_n(row, argb->w, icon->argb.begin() + static_cast<std::size_t>(y) * argb->w);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    HICON h = AddIcon(icon);
    std::lock_guard<std::mutex> guard(t.lock);
    t.files[path] = h;
    return h;
}

BOOL DestroyIcon(HICON icon)
{
    auto& t = Icons();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.icons.find(icon);
    if (it == t.icons.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Shared icons stay because the caches still hand out their handles; the call succeeds all the
    // same.
    if (!it->second->shared) t.icons.erase(it);
    return TRUE;
}
