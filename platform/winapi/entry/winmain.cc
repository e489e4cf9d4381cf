// The C entry point of programs that define WinMain (linked in as the object
// library "winapi_main"; programs with their own main do not link it).
#include "platform/winapi/text_util.h"
#include "winapi/entry.h"
#include "winapi/module.h"

#include <string>

int main(int argc, char** argv)
{
    // The command line after the program name, quoted as the whole command line is.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += winapi::detail::QuoteArgument(argv[i]);
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), 1 /* SW_SHOWNORMAL */);
}
