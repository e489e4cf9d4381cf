// Log viewer: opens a window titled "Wistrel V2" (or the title given with
// --title) and prints every text it receives with WM_COPYDATA to stdout, one
// line each. The window shows the latest lines. Ends when the window closes
// (or on Ctrl+C).
#include "../common/wide.h"
#include "winapi.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

std::deque<std::string> g_lines;
constexpr std::size_t kShownLines = 40;

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds || !cds->lpData || cds->cbData == 0) return 1;
        const char* text = static_cast<const char*>(cds->lpData);
        std::string line(text, strnlen(text, cds->cbData));
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (line.empty() || line.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        g_lines.push_back(line);
        if (g_lines.size() > kShownLines) g_lines.pop_front();
        InvalidateRect(hwnd, nullptr, FALSE);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SetTextColor(dc, RGB(200, 255, 200));
        SetBkMode(dc, TRANSPARENT);
        int y = client.bottom - 12;
        for (auto it = g_lines.rbegin(); it != g_lines.rend() && y > -12; ++it, y -= 12) {
            RECT r{4, y, client.right - 4, y + 12};
            DrawTextA(dc, it->c_str(), -1, &r, DT_SINGLELINE);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* title = "Wistrel V2";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
            title = argv[++i];
        } else {
            std::fprintf(stderr, "usage: logviewer [--title <window title>]\n");
            return 2;
        }
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "WistrelViewer";
    if (!RegisterClassA(&wc)) return 1;
    // The shell hands over UTF-8: the wide call keeps every character of the title.
    HWND hwnd = CreateWindowExW(0, Wide("WistrelViewer").c_str(), Wide(title).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, 0, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "logviewer: cannot open the window\n");
        return 1;
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
