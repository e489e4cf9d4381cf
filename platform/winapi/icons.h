// Cursor and icon records behind HCURSOR and HICON.
#pragma once
#include "winapi/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace winapi::detail {

struct Icon {
    bool shared = false; // system cursors and loaded resources are never destroyed
    int systemId = 0;    // IDC_ value for system cursors
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    bool isIcon = true;
    std::vector<std::uint32_t> argb;
    HBITMAP mask = nullptr;
    HBITMAP color = nullptr;
};

Icon* FindIcon(HICON icon);
HICON AddIcon(Icon* icon);
// The folder of the running program, without a trailing separator.
std::string ProgramFolder();

} // namespace winapi::detail
