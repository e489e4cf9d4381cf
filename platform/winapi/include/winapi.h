// Our own Windows API layer: include this in place of the platform header.
#pragma once
#include "winapi/types.h"
#if __has_include("winapi/files.h")
#include "winapi/files.h"
#endif
#if __has_include("winapi/window.h")
#include "winapi/window.h"
#endif
#if __has_include("winapi/system.h")
#include "winapi/system.h"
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
#if __has_include("winapi/timer.h")
#include "winapi/timer.h"
#endif
#if __has_include("winapi/strings.h")
#include "winapi/strings.h"
#endif
