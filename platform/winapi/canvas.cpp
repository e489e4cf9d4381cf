#include "internal.h"

namespace winapi::detail {

void PresentCanvas(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    if (!w) return;
    // A child paints into its top-level window's canvas, so show that one.
    while (w && !w->nativeId && (w->style & WS_CHILD) && w->parent) w = FindLocal(w->parent);
    if (!w || !w->nativeId || w->canvas.empty()) return;
    native::Current().Present(w->nativeId, w->canvas.data(), w->canvasWidth, w->canvasHeight);
}

} // namespace winapi::detail
