// The clipboard over the native one (SDL's, in UTF-8).
#include "internal.h"
#include "text_util.h"
#include "winapi/clipboard.h"
#include "winapi/errors.h"
#include "winapi/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Serves the clipboard calls by converting text between memory blocks and the UTF-8 text of the
// native clipboard, which holds the real content. A caller opens the clipboard, then empties, sets
// or reads it, and closes it again; outside that span those calls fail with
// ERROR_CLIPBOARD_NOT_OPEN, while asking whether a format is available needs no open. Blocks
// handed in and blocks handed out join one list that closing or emptying frees, so text must be
// copied out of a returned block before then.
struct Clipboard {
    std::mutex lock;
    bool open = false;
    HWND owner = nullptr;
    std::vector<HGLOBAL> owned; // blocks the clipboard frees
};

Clipboard& Board()
{
    static Clipboard* c = new Clipboard;
    return *c;
}

void FreeOwned(Clipboard& c)
{
    // The caller holds the lock. Every handle on the list is dead after this, including those
    // GetClipboardData returned.
    for (HGLOBAL h : c.owned) GlobalFree(h);
    c.owned.clear();
}

// The bytes of a block up to its first zero (or its end).
std::string BlockText(HGLOBAL h)
{
    SIZE_T size = GlobalSize(h);
    const char* p = static_cast<const char*>(GlobalLock(h));
    if (!p) return {};
    // The block's size bounds the search, so text that fills the block without a zero still ends
    // at its last byte.
    std::string s(p, strnlen(p, size));
    GlobalUnlock(h);
    return s;
}

std::u16string BlockWide(HGLOBAL h)
{
    // Counts whole UTF-16 units; the division rounds down, so a block of 5 bytes is read as 2
    // units.
    SIZE_T size = GlobalSize(h) / sizeof(char16_t);
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    if (!p) return {};
    std::size_t n = 0;
    while (n < size && p[n]) ++n;
    std::u16string s(p, n);
    GlobalUnlock(h);
    return s;
}

// Copies data into a new block followed by a terminator of the given number of zero bytes: "Hi" as
// UTF-16 takes 4 + 2 = 6 bytes. Returns null with nothing left allocated when a step fails.
HGLOBAL NewBlock(const void* data, std::size_t bytes, std::size_t zeros)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes + zeros);
    if (!h) return nullptr;
    auto* p = static_cast<char*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    std::memcpy(p, data, bytes);
    std::memset(p + bytes, 0, zeros);
    GlobalUnlock(h);
    return h;
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    auto& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open) return FALSE;
    c.open = true;
    c.owner = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    auto& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.open = false;
    FreeOwned(c);
    return TRUE;
}

BOOL EmptyClipboard()
{
    auto& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    FreeOwned(c);
    native::Current().SetClipboardText("");
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    auto& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!data || (format != CF_TEXT && format != CF_UNICODETEXT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string utf8 = format == CF_TEXT ? winapi::detail::Cp1252ToUtf8(BlockText(data))
                                         : [&] {
                                               std::u16string w = BlockWide(data);
                                               return winapi::detail::Utf16ToUtf8(w.data(), w.size());
                                           }();
    native::Current().SetClipboardText(utf8);
    // Ownership passes to the clipboard only here; on the failure returns above the block still
    // belongs to the caller.
    c.owned.push_back(data);
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    auto& c = Board();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    std::string utf8;
    // Empty native text counts as no data, just as IsClipboardFormatAvailable reports it.
    if ((format != CF_TEXT && format != CF_UNICODETEXT) || !native::Current().GetClipboardText(utf8) || utf8.empty())
        return nullptr;
    HGLOBAL h;
    if (format == CF_TEXT) {
        std::string text = winapi::detail::Utf8ToCp1252(utf8);
        h = NewBlock(text.data(), text.size(), 1);
    } else {
        std::u16string text = winapi::detail::Utf8ToUtf16(utf8);
        h = NewBlock(text.data(), text.size() * sizeof(char16_t), sizeof(char16_t));
    }
    // Each read makes a block of its own, so repeated reads add up until the clipboard is closed
    // or emptied.
    if (h) c.owned.push_back(h);
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    std::string utf8;
    return (format == CF_TEXT || format == CF_UNICODETEXT) && native::Current().GetClipboardText(utf8) && !utf8.empty();
}
