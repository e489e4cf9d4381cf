// Splits a line of text into identifiers, keywords, numbers, constants, comments and symbols.
#pragma once
#include <list>
#include <set>

#include "foundation/String.h"

namespace Kelb::Tokenizer {

// Token types; symbols added by the user come out with their own ids.
enum TokenType : i32 {
    kIdentifier = 1,
    kInteger = 2,
    kReal = 3,
    kConstant = 4,
    kUnknown = 5,       // a character that starts no token, or a constant broken by a line break
    kLineBreak = 6,
    kComment = 7,
    kFirstPunctuation = 8,
    kLastPunctuation = 27,
    kBlank = 28,
};

class Token {
public:
    Token() = default;
    Token(i32 type, const String& text, i32 position) : type(type), text(text), position(position) {}
    Token(const Token& other);
    Token& operator=(const Token& other);
    virtual ~Token() = default;

    String Text() const { return text; }
    i32 IntValue() const { return type == kInteger ? value.integer : 0; }
    f64 RealValue() const { return type == kReal ? value.real : 0.0; }

    i32 type = 0;
    String text;
    i32 position = 0;
    union {
        i32 integer;
        f64 real;
    } value {.real = 0.0};
};

using TokenList = std::list<Token>;

class Tokenizer {
public:
    class Symbol {
    public:
        Symbol(const String& name) : name(name) {}
        Symbol(const char* name) : name(name) {}
        Symbol(const String& name, i32 id) : name(name), id(id) {}
        Symbol(const Symbol& other) = default;
        Symbol& operator=(const Symbol& other) = default;
        virtual ~Symbol() = default;

        String Name() const { return name; }
        bool operator<(const Symbol& other) const { return name < other.name; }

        String name;
        i32 id = 0;
        mutable i32 count = 0; // not part of the ordering
    };
    using SymbolTable = std::set<Symbol>;

    Tokenizer();
    Tokenizer(const Tokenizer& other);
    // Copies the symbols only.
    Tokenizer& operator=(const Tokenizer& other);
    virtual ~Tokenizer() = default;

    // Finds a symbol by name (counting the use) or adds it with a new id above every id
    // in the table and above the token types.
    virtual i32 FindSymbol(const Symbol& symbol);
    virtual TokenList Tokenize(const String& text);
    virtual void RemoveType6Tokens(TokenList& tokens);
    virtual void RemoveType7Tokens(TokenList& tokens);
    // Adds a symbol with the given id, or counts the use of an existing one and returns its id.
    virtual i32 AddSymbol(const i32& id, const Symbol& symbol);
    // Registers the punctuation symbols (ids 8 to 27) into an empty table.
    virtual void SetUp();

    // True when text gives exactly one token, of the given type.
    bool IsSingleToken(const String& text, const i32& type);

    const SymbolTable& Symbols() const { return m_symbols; }

    bool escapes = true;

private:
    void RemoveType(TokenList& tokens, i32 type);

    SymbolTable m_symbols;
};

// In [first, last): every token whose type and text equal the pattern's takes the
// replacement's contents. True when any token changed.
bool ReplaceTokens(TokenList::iterator first, TokenList::iterator last, const Token& pattern, const Token& replacement);

} // namespace Kelb::Tokenizer
