// WM_COPYDATA between processes (not yet across processes: local windows only).
#include "internal.h"

namespace winapi::detail {

void CopyDataWindowChanged(HWND) {}
void CopyDataWindowDestroyed(HWND) {}
bool DeliverIncomingCopyData() { return false; }
LRESULT SendForeign(HWND, UINT, WPARAM, LPARAM, bool& handled)
{
    handled = false;
    return 0;
}
HWND FindForeignWindow(const char*, const char*) { return nullptr; }

} // namespace winapi::detail
