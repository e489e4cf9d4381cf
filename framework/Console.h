// The developer's console: recent output lines and a keyword table.
#pragma once
#include <deque>

#include "foundation/String.h"
#include "foundation/Tokenizer.h"
#include "foundation/DebugLog.h"

namespace Kelb::Gamebase {

class Framework;

class Console {
public:
    static constexpr u32 kMaxLines = 49;
    static constexpr u32 kLineBuffer = 3000;

    Console();
    virtual ~Console() = default;

    // Tokenises text and hands the tokens to ProcessCommand; null does nothing.
    virtual void Execute(const char* text);
    // The extension point for console keywords; empty here.
    virtual void ProcessCommand(Kelb::Tokenizer::TokenList& tokens, const char* text) {}

    // Adds one output line (cut to the line buffer); the oldest goes beyond 49 lines.
    void Print(const char* format, ...) KELB_PRINTF_FORMAT(2, 3);
    // The symbol id of word in the console's tokenizer.
    u32 AddKeyword(const char* word);

    // Oldest first.
    const std::deque<Kelb::String>& Lines() const { return lines; }

    // One entered console line: "quit", key=value, "SwitchRenderer " and any line with
    // "set" (lists the registry).
    void RunLine(Framework& framework, const Kelb::String& line);

protected:
    std::deque<Kelb::String> lines;
    u32 keywordIds[12] = {};
    Kelb::Tokenizer::Tokenizer tokenizer;
};

} // namespace Kelb::Gamebase
