// Resources, waits that keep messages flowing, other programs and top-level windows.
// Resources are files of the application folder: string tables "strings.txt" (no
// language) and "strings.XXXX.txt" (language XXXX in hexadecimal), one "id=text" a line;
// other resources "resources/<type>/<name>".
#pragma once
#include <vector>

#include "foundation/MemoryStream.h"
#include "foundation/String.h"
#include "winapi.h"

namespace Win::Util {

// The string of id in the user's language, else the one without language; empty when
// neither has it.
Kelb::String LoadResourceString(u32 id);
Kelb::String LoadResourceStringLang(u32 id, u16 language);
// The same with the tables of folder (UTF-8, "\" or "/").
Kelb::String LoadResourceStringFrom(const Kelb::String& folder, u32 id, u16 language);

// A reading stream over the resource's bytes (kept for the life of the process); an
// empty stream when it is missing. name is an integer id below 65536 or a plain name.
MemoryStream OpenResourceStream(HMODULE module, const char* name, const char* type);
MemoryStream OpenResourceStreamFrom(const Kelb::String& folder, const char* name, const char* type);

// Handles every waiting message until the time is up (true); a WM_QUIT is posted again
// and ends the wait early (false).
bool WaitWithMessages(u32 milliseconds);

// Starts the program of the command line (the quoted first part, else up to the first
// blank) with its own folder as current folder and the whole line as its command line.
bool RunProcess(const char* commandLine, u16 show);
// The same, then waits for its end while handling messages every 20 ms (a WM_ENDSESSION
// that ends the session stops the wait); the last exit code read goes to exitCode.
bool RunProcessAndWait(const char* commandLine, i32* exitCode, u16 show);
// The program part and the folder a command line starts in ("" when it names none).
void SplitProgram(const Kelb::String& commandLine, Kelb::String& program, Kelb::String& folder);

void ListTopLevelWindows(std::vector<HWND>& windows);
// The first top-level window whose title contains text (letter case significant).
HWND FindWindowByTitle(const Kelb::String& text);
// The whole text of a window (its title), however long.
Kelb::String WindowText(HWND hwnd);

// True for the superuser.
bool IsAdministrator();

// The leading number of the browser version the registry records ("Version", else the
// code of "IVer"); 0 when it records none.
i32 InternetExplorerVersion();
// The desktop entry of the user's default web browser ("web.desktop"): the first one
// that is installed among those the XDG settings (mimeapps.list) name for http addresses;
// empty when none is.
Kelb::String DefaultBrowser();

} // namespace Win::Util
