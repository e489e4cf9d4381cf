// Sends a text with WM_COPYDATA to a top-level window found by its title, the
// text's terminating zero included (as the engine's log lines and the
// "[set]key=value" settings travel). Exit status: 0 sent, 1 no such window or
// not delivered, 2 usage.
//
//   sendtext [--class <class>] [--data <dwData>] <window title> <text>
#include "../common/wide.h"
#include "winapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* className = nullptr;
    unsigned long long data = 0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
            className = argv[++i];
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = std::strtoull(argv[++i], nullptr, 0);
        } else {
            break;
        }
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: sendtext [--class <class>] [--data <dwData>] <window title> <text>\n");
        return 2;
    }
    // The shell hands over UTF-8; narrow window texts are code page 1252.
    const std::u16string wideClass = Wide(className);
    HWND target = FindWindowW(className ? wideClass.c_str() : nullptr, Wide(argv[i]).c_str());
    if (!target) {
        std::fprintf(stderr, "sendtext: no window titled \"%s\"\n", argv[i]);
        return 1;
    }
    std::string text = argv[i + 1];
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(data);
    cds.cbData = static_cast<DWORD>(text.size() + 1);
    cds.lpData = text.data();
    LRESULT result = SendMessageA(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    std::printf("%lld\n", static_cast<long long>(result));
    return result ? 0 : 1;
}
