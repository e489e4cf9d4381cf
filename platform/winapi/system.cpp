// System metrics, colours, language and message boxes.
#include "internal.h"
#include "text_util.h"
#include "winapi/dialogs.h"
#include "winapi/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Screen, full-screen and virtual-screen sizes all come from the same native query, made anew on
// each call, which agrees with the single monitor reported below. The other listed metrics are
// constants, and an unlisted index gives 0.
int GetSystemMetrics(int index)
{
    int w = 0, h = 0;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
        native::Current().ScreenSize(w, h);
        return w;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN:
        native::Current().ScreenSize(w, h);
        return h;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 16;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
        return 1;
    default:
        // The frame is the window manager's and lies outside our windows.
        return 0;
    }
}

// The table is indexed directly by the COLOR_ constants, so the order of its entries matters:
// index 5 is white, index 24 is RGB(255, 255, 225). An index outside 0 to 30 gives 0, which a
// caller cannot tell from black.
DWORD GetSysColor(int index)
{
    static const COLORREF kColors[31] = {
        RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
        RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(10, 36, 106),
        RGB(212, 208, 200)};
    return (index >= 0 && index < 31) ? kColors[index] : 0;
}

// In milliseconds, and fixed rather than read from the desktop's settings.
UINT GetDoubleClickTime() { return 500; }

// Builds a Windows language identifier from the LANG environment variable, with the primary
// language in the low ten bits and the sub-language above them. For de_AT.UTF-8 that is 0x07 | (3
// << 10) = 0x0C07. An unset, too short or unlisted value, such as C or POSIX, falls back to
// 0x0409, US English.
LANGID GetUserDefaultLangID()
{
    struct Entry {
        const char* code;
        LANGID primary;
    };
    static const Entry kLanguages[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
        {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
        {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
        {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
        {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}};
    // Sub-languages that differ from the default one of their language.
    struct Region {
        const char* locale;
        LANGID sub;
    };
    static const Region kRegions[] = {{"en_GB", 2}, {"en_AU", 3}, {"en_CA", 4}, {"en_NZ", 5}, {"en_IE", 6},
                                      {"de_CH", 2}, {"de_AT", 3}, {"de_LU", 4}, {"fr_BE", 2}, {"fr_CA", 3},
                                      {"fr_CH", 4}, {"it_CH", 2}, {"nl_BE", 2}, {"pt_PT", 2}, {"es_MX", 2},
                                      {"zh_CN", 2}, {"zh_TW", 1}};
    const char* lang = std::getenv("LANG");
    if (!lang || std::strlen(lang) < 2) return 0x0409;
    std::string code(lang, 2);
    // Setting bit 0x20 lower-cases ASCII letters, so DE matches too; the region test below
    // compares LANG as it stands and is case-sensitive.
    for (auto& c : code) c = static_cast<char>(c | 0x20);
    for (const Entry& e : kLanguages) {
        if (code != e.code) continue;
        LANGID sub = 1;
        for (const Region& r : kRegions) {
            // Five characters span language, underscore and country, so a suffix such as .UTF-8
            // has no effect. A locale without a row keeps sub-language 1.
            if (std::strncmp(lang, r.locale, 5) == 0) sub = r.sub;
        }
        return static_cast<LANGID>(e.primary | (sub << 10));
    }
    return 0x0409;
}

LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }

// The owner window and style are ignored, and the result is IDOK whether or not a box was shown.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    // Narrow texts are code page 1252; the line and the box show them as UTF-8.
    const std::string c = winapi::detail::Cp1252ToUtf8(caption ? caption : "Error");
    const std::string t = winapi::detail::Cp1252ToUtf8(text ? text : "");
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    // Flushed before the box opens, so the message is already on stderr if the call then waits for
    // the user.
    std::fflush(stderr);
    // ZIZ_NO_DIALOGS (any non-empty value) keeps unattended runs from waiting on a box.
    const char* quiet = std::getenv("ZIZ_NO_DIALOGS");
    if (!quiet || !*quiet) {
        native::Current().MessageBox(c, t);
    }
    return IDOK;
}
