// UTF-8 text, as the shell hands it over, in the UTF-16 of the wide window functions.
#pragma once
#include "winapi.h"

#include <string>

inline std::u16string Wide(const char* text)
{
    if (!text) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::u16string out(n > 0 ? n : 1, u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    }
    out.resize(out.size() - 1);
    return out;
}
