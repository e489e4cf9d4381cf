// WM_COPYDATA between processes over Unix sockets in a private per-user folder.
//
// Each titled top-level window listens on "<folder>/w<pid>-<n>.sock"; beside it
// "w<pid>-<n>.info" names the process, class and title, so FindWindowA of another
// process can find it. A connection carries one message:
//   u32 magic "ZWCD", u32 version 1, u32 message (WM_COPYDATA), u64 wParam,
//   u64 dwData, u32 cbData, then cbData bytes;
// the answer is the window procedure's i64 result. All little-endian.
#pragma once
#include "winapi/types.h"

#include <string>

namespace winapi::detail {

constexpr std::uint32_t kCopyDataMagic = 0x4443575A; // the bytes "ZWCD"
constexpr std::uint32_t kCopyDataVersion = 1;
constexpr std::uint32_t kMaxCopyData = 1u << 20;

// The private folder ($XDG_RUNTIME_DIR/ziz-winapi, else /tmp/ziz-winapi-<uid>);
// empty when it cannot be made safe (owned by the user, mode 0700, no link).
std::string CopyDataFolder();
// The socket a window of this process listens on; empty when none.
std::string CopyDataSocketPath(HWND hwnd);
// True when the process at the other end of a connected socket runs as this user.
bool PeerIsSameUser(int fd);

} // namespace winapi::detail
