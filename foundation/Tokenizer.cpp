/*
 * Cuts a byte string into a list of typed tokens in one pass from left to right, choosing the kind
 * of token from the first one or two characters. Keywords and punctuation share one symbol table
 * ordered by name: SetUp fills in the punctuation, and AddSymbol and FindSymbol extend it.
 * Tokenize only reads that table, so a word must be registered beforehand to come out with its own
 * id instead of kIdentifier. Callers can then drop line breaks or comments from the list, or
 * overwrite matching tokens with ReplaceTokens.
 */
#include "foundation/Tokenizer.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "foundation/RuntimeNumbers.h"

namespace Kelb::Tokenizer {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letters and digits of the "C" locale, or "_"; bytes from 128 up are neither.
bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}

// Maps the character after a backslash. One without a special meaning stands for itself, so \"
// gives a plain quote.
char Escaped(char c)
{
    switch (c) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return c;
    }
}

} // namespace

Token::Token(const Token& other) : type(other.type), text(other.text), position(other.position)
{
    // The union carries a number only for these two types; for others the new token keeps the 0.0
    // default.
    if (type == kInteger || type == kReal) {
        value = other.value;
    }
}

Token& Token::operator=(const Token& other)
{
    type = other.type;
    text = other.text;
    position = other.position;
    // For other types the old number stays in value; IntValue and RealValue hide it by checking
    // type first.
    if (type == kInteger || type == kReal) {
        value = other.value;
    }
    return *this;
}

// During construction the virtual call reaches this class's SetUp, even when a derived object is
// being built.
Tokenizer::Tokenizer() { SetUp(); }

Tokenizer::Tokenizer(const Tokenizer& other) : escapes(other.escapes), m_symbols(other.m_symbols) {}

Tokenizer& Tokenizer::operator=(const Tokenizer& other)
{
    m_symbols = other.m_symbols;
    return *this;
}

void Tokenizer::SetUp()
{
    if (!m_symbols.empty()) {
        return;
    }
    // The order of this string fixes the ids: '(' at index 0 gets 8, ':' at index 6 gets 14 and
    // '!' at index 19 gets 27.
    static const char kPunctuation[] = "()[]{}:.+-;,*/|#=<>!";
    for (i32 i = 0; kPunctuation[i]; ++i) {
        AddSymbol(kFirstPunctuation + i, Symbol(String(kPunctuation[i])));
    }
}

// A known name keeps its id and the id argument is ignored, so callers must use the returned
// value. Elements of a set are const; the use can be counted in place only because count is
// mutable.
i32 Tokenizer::AddSymbol(const i32& id, const Symbol& symbol)
{
    auto it = m_symbols.find(symbol);
    if (it != m_symbols.end()) {
        ++it->count;
        return it->id;
    }
    Symbol added(symbol.name, id);
    added.count = 1;
    m_symbols.insert(added);
    return id;
}

i32 Tokenizer::FindSymbol(const Symbol& symbol)
{
    auto it = m_symbols.find(symbol);
    if (it != m_symbols.end()) {
        ++it->count;
        return it->id;
    }
    // New ids start above the blank type, so no keyword shares its number with a token type.
    i32 greatest = kBlank;
    for (const Symbol& s : m_symbols) {
        greatest = std::max(greatest, s.id);
    }
    // With only the punctuation present, the first new name gets 29 and the next one 30.
    return AddSymbol(greatest + 1, symbol);
}

TokenList Tokenizer::Tokenize(const String& input)
{
    TokenList tokens;
    const char* text = input.CStr();
    // Positions are i32, so input beyond 0x7FFFFFFF bytes is not scanned.
    const i32 length = static_cast<i32>(std::min<u32>(input.Length(), 0x7FFFFFFFu));
    // Reads NUL past the end, so the lookahead below needs no bounds checks of its own.
    auto at = [&](i32 i) { return i < length ? text[i] : '\0'; };

    for (i32 p = 0; p < length;) {
        Token token(0, String(), p);
        const char c = text[p];
        i32 next = p + 1; // where scanning goes on

        if (c == ' ' || c == '\t') {
            token.type = kBlank;
            token.text = String(c);
        } else if (c == '"') {
            // The token text leaves out the quotes. A constant still open at the end of the input
            // stays kConstant.
            token.type = kConstant;
            i32 i = p + 1;
            for (;;) {
                if (i >= length) {
                    next = length;
                    break;
                }
                char d = text[i];
                if (d == '"') {
                    next = i + 1;
                    break;
                }
                if (d == '\r' || d == '\n') {
                    DebugLog("Tokenizer: Fehler! Zeilenumbruch innerhalb einer Konstanten!");
                    DebugLog("\"%s\"...", token.text.CStr());
                    token.type = kUnknown;
                    next = i + 1;
                    break;
                }
                // The escaped character skips the quote and line-break tests above, so \" does not
                // end the constant. A backslash that is the last byte of the input is dropped.
                if (d == '\\' && escapes) {
                    if (i + 1 >= length) {
                        next = length;
                        break;
                    }
                    token.text += String(Escaped(text[i + 1]));
                    i += 2;
                    continue;
                }
                token.text += String(d);
                ++i;
            }
        } else if (c == '/' && at(p + 1) == '/') {
            token.type = kComment;
            i32 end = p;
            while (end < length && text[end] != '\r' && text[end] != '\n') {
                ++end;
            }
            token.text = String(text + p, static_cast<u32>(end - p));
            next = end;
        } else if (c == '/' && at(p + 1) == '*') {
            token.type = kComment;
            // Searching from p + 2 keeps the star of the opening mark from also closing the
            // comment.
            u32 close = input.Find(String("*/"), static_cast<u32>(p + 2));
            i32 end = close == String::npos ? length : static_cast<i32>(close);
            token.text = String(text + p, static_cast<u32>(end - p));
            // The slice stops before the closing mark, so it is put back here; an unclosed comment
            // gets one as well.
            token.text += "*/";
            next = close == String::npos ? length : end + 2;
        } else if (c == '\n' || (c == '\r' && at(p + 1) == '\n')) {
            // CR LF makes one token with the text "\n"; a lone CR falls through to the symbol
            // search.
            token.type = kLineBreak;
            token.text = String('\n');
            next = c == '\r' ? p + 2 : p + 1;
        } else if (IsDigit(c)) {
            // Takes a whole run of digits and dots, so 1.2.3 is one kReal token, while .5 starts
            // with the dot symbol.
            i32 end = p;
            bool dot = false;
            while (end < length && (IsDigit(text[end]) || text[end] == '.')) {
                dot = dot || text[end] == '.';
                ++end;
            }
            token.text = String(text + p, static_cast<u32>(end - p));
            if (dot) {
                token.type = kReal;
                token.value.real = RuntimeAtof(token.text);
            } else {
                token.type = kInteger;
                token.value.integer = RuntimeAtoi(token.text);
            }
            next = end;
        } else if (IsIdentifierChar(c)) {
            i32 end = p;
            while (end < length && IsIdentifierChar(text[end])) {
                ++end;
            }
            token.text = String(text + p, static_cast<u32>(end - p));
            auto it = m_symbols.find(Symbol(token.text));
            token.type = it != m_symbols.end() ? it->id : kIdentifier;
            // One space after a word is consumed with it: a and b separated by two spaces give a,
            // one blank and b.
            next = at(end) == ' ' ? end + 1 : end;
        } else {
            token.type = kUnknown;
            token.text = String(c);
            // Lexicographic order puts a prefix before the longer name, so walking backwards tries
            // "<=" before "<" if both are registered.
            for (auto it = m_symbols.rbegin(); it != m_symbols.rend(); ++it) {
                const u32 n = it->name.Length();
                // An empty name would match everywhere and consume nothing.
                if (n == 0 || n > static_cast<u32>(length - p) || input.Compare(static_cast<u32>(p), n, it->name) != 0) {
                    continue;
                }
                token.type = it->id;
                token.text = it->name;
                next = p + static_cast<i32>(n);
                break;
            }
        }
        tokens.push_back(token);
        p = next;
    }
    return tokens;
}

void Tokenizer::RemoveType(TokenList& tokens, i32 type)
{
    TokenList kept;
    for (const Token& t : tokens) {
        if (t.type != type) {
            kept.push_back(t);
        }
    }
    tokens = kept;
}

void Tokenizer::RemoveType6Tokens(TokenList& tokens) { RemoveType(tokens, kLineBreak); }

void Tokenizer::RemoveType7Tokens(TokenList& tokens) { RemoveType(tokens, kComment); }

// One space after a word is no token, so "abc " still counts as single while " abc" does not.
// Empty text gives no token and so false.
bool Tokenizer::IsSingleToken(const String& text, const i32& type)
{
    TokenList tokens = Tokenize(text);
    return tokens.size() == 1 && tokens.front().type == type;
}

// The assignment copies the replacement's position too, so a changed token no longer tells its own
// place in the input.
bool ReplaceTokens(TokenList::iterator first, TokenList::iterator last, const Token& pattern, const Token& replacement)
{
    bool changed = false;
    for (auto it = first; it != last; ++it) {
        if (it->type == pattern.type && it->text == pattern.text) {
            *it = replacement;
            changed = true;
        }
    }
    return changed;
}

} // namespace Kelb::Tokenizer
