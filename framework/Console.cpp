/*
 * Keeps the recent output lines of a console and acts on entered ones. RunLine matches the raw
 * text itself, calls the framework and answers through Print; Execute is a separate path that
 * tokenises text for ProcessCommand.
 */
#include "framework/Console.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "foundation/Convert.h"
#include "framework/Framework.h"

namespace Kelb::Gamebase {

namespace {
const char* const kKeywords[12] = {"set", "inc", "dec", "erase", "toggle", "quit",
                                   "help", "sound", "play", "stop", "loop", "info"};
}

Console::Console()
{
    // Each id is kept at its word's index in kKeywords, so the id of "toggle" is keywordIds[4].
    for (u32 i = 0; i < 12; ++i) {
        keywordIds[i] = AddKeyword(kKeywords[i]);
    }
}

u32 Console::AddKeyword(const char* word)
{
    return u32(tokenizer.FindSymbol(Kelb::Tokenizer::Tokenizer::Symbol(word)));
}

void Console::Execute(const char* text)
{
    if (!text) {
        return;
    }
    Kelb::Tokenizer::TokenList tokens = tokenizer.Tokenize(Kelb::String(text));
    ProcessCommand(tokens, text);
}

void Console::Print(const char* format, ...)
{
    char buffer[kLineBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    lines.emplace_back(buffer);
    while (lines.size() > kMaxLines) {
        lines.pop_front();
    }
}

void Console::RunLine(Framework& framework, const Kelb::String& line)
{
    const std::string_view text(line.CStr(), line.Length());
    if (text == "quit") {
        framework.Quit(0);
        return;
    }
    // This test comes before the remaining commands, so a line with '=' ends here. The first '='
    // splits it: "a=b=c" sets a to "b=c", "a=" sets an empty value, and "=b" does nothing.
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        if (equals > 0) {
            Kelb::String key(line.CStr(), u32(equals));
            Kelb::String value(line.CStr() + equals + 1, u32(text.size() - equals - 1));
            framework.SetVar(key, value);
            Print("%s set to %s", key.CStr(), value.CStr());
        }
        return;
    }
    constexpr std::string_view kSwitch = "SwitchRenderer ";
    if (text.substr(0, kSwitch.size()) == kSwitch) {
        // The line is typed text (code page 1252); the library is a file of that name.
        const Kelb::String name = Kelb::Convert::Cp1252ToUTF8(
            Kelb::String(line.CStr() + kSwitch.size(), u32(text.size() - kSwitch.size())));
        framework.LoadRenderer(name.CStr());
        return;
    }
    // Matches "set" anywhere in the line, so "reset" lists the values too. With more than 49
    // values the first ones drop out, since Print keeps the last 49 lines.
    if (text.find("set") != std::string_view::npos) {
        for (const auto& [key, value] : framework.Values()) {
            Print("%s=%s", key.CStr(), value.CStr());
        }
    }
}

} // namespace Kelb::Gamebase
