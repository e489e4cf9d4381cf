// The C entry point of programs that define WinMain (linked in as the object
// library "winapi_main"; programs with their own main do not link it).
#include "winapi/entry.h"
#include "winapi/module.h"

#include <string>

int main(int argc, char** argv)
{
    // The command line after the program name, arguments with blanks quoted.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        line += (arg.empty() || arg.find_first_of(" \t") != std::string::npos) ? "\"" + arg + "\"" : arg;
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), 1 /* SW_SHOWNORMAL */);
}
