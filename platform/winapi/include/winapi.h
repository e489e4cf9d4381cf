// Our own Windows API layer: include this in place of the platform header.
#pragma once
#include "winapi/types.h"
#if __has_include("winapi/handles.h")
#include "winapi/handles.h"
#endif
#if __has_include("winapi/errors.h")
#include "winapi/errors.h"
#endif
#if __has_include("winapi/files.h")
#include "winapi/files.h"
#endif
#if __has_include("winapi/window.h")
#include "winapi/window.h"
#endif
#if __has_include("winapi/messages.h")
#include "winapi/messages.h"
#endif
#if __has_include("winapi/system.h")
#include "winapi/system.h"
#endif
#if __has_include("winapi/process.h")
#include "winapi/process.h"
#endif
#if __has_include("winapi/memory.h")
#include "winapi/memory.h"
#endif
#if __has_include("winapi/environment.h")
#include "winapi/environment.h"
#endif
#if __has_include("winapi/timer.h")
#include "winapi/timer.h"
#endif
#if __has_include("winapi/strings.h")
#include "winapi/strings.h"
#endif
#if __has_include("winapi/gdi.h")
#include "winapi/gdi.h"
#endif
#if __has_include("winapi/module.h")
#include "winapi/module.h"
#endif
#if __has_include("winapi/registry.h")
#include "winapi/registry.h"
#endif
#if __has_include("winapi/clipboard.h")
#include "winapi/clipboard.h"
#endif
#if __has_include("winapi/cursor.h")
#include "winapi/cursor.h"
#endif
#if __has_include("winapi/hooks.h")
#include "winapi/hooks.h"
#endif
#if __has_include("winapi/dialogs.h")
#include "winapi/dialogs.h"
#endif
#if __has_include("winapi/shell.h")
#include "winapi/shell.h"
#endif
#if __has_include("winapi/sync.h")
#include "winapi/sync.h"
#endif
#if __has_include("winapi/input.h")
#include "winapi/input.h"
#endif
#if __has_include("winapi/version.h")
#include "winapi/version.h"
#endif
#if __has_include("winapi/mapping.h")
#include "winapi/mapping.h"
#endif
#if __has_include("winapi/entry.h")
#include "winapi/entry.h"
#endif
