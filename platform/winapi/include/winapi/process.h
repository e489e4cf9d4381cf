// Processes and threads.
#pragma once
#include "winapi/types.h"

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
