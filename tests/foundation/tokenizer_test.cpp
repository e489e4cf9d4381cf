/*
 * Runs short texts through a tokenizer and compares the tokens it returns by type number and text.
 * Type numbers up to 28 are built in, and symbols added by a caller get ids above them, after
 * which matching text comes back with the symbol's id. The remaining tests cover token values and
 * positions, escapes in quoted constants, constants broken by a line end, and the helpers that
 * filter or replace tokens in a list.
 */
#include "foundation/Tokenizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"

namespace {

using Kelb::String;
using Kelb::Tokenizer::Token;
using Kelb::Tokenizer::TokenList;
using Kelb::Tokenizer::Tokenizer;

// A token as the tests want it; the position is left out and checked separately.
struct Expected {
    i32 type;
    std::string text;
};

void ExpectTokens(const TokenList& tokens, const std::vector<Expected>& expected, const std::string& input)
{
    // Ends this helper on a mismatch, which keeps the iterator below from running past the end.
    // The calling test goes on.
    ASSERT_EQ(tokens.size(), expected.size()) << input;
    auto it = tokens.begin();
    for (const Expected& e : expected) {
        EXPECT_EQ(it->type, e.type) << input << " at " << it->position;
        EXPECT_EQ(std::string(it->text.CStr(), it->text.Length()), e.text) << input;
        ++it;
    }
}

TEST(Tokenizer, Table)
{
    struct Case {
        std::string input;
        std::vector<Expected> tokens;
    };
    // The rows show the less obvious rules. An identifier takes one blank after it along, so of
    // two blanks only the second becomes a token of type 28, while a tab stays a token. A real
    // number must begin with a digit: ".5" is a dot and an integer. CR LF gives a single "\n", but
    // a lone CR is type 5. An open block comment has its end added. In constants the quotes are
    // dropped, an unknown escape gives the character itself, and a backslash at the very end
    // vanishes.
    const Case cases[] = {
        {"set x=5", {{1, "set"}, {1, "x"}, {24, "="}, {2, "5"}}},
        {"a  b", {{1, "a"}, {28, " "}, {1, "b"}}},
        {"a\tb", {{1, "a"}, {28, "\t"}, {1, "b"}}},
        {"3.25", {{3, "3.25"}}},
        {".5", {{15, "."}, {2, "5"}}},
        {"1.2.3", {{3, "1.2.3"}}},
        {"12ab", {{2, "12"}, {1, "ab"}}},
        {"x // note\r\ny", {{1, "x"}, {7, "// note"}, {6, "\n"}, {1, "y"}}},
        {"a/*b*/c", {{1, "a"}, {7, "/*b*/"}, {1, "c"}}},
        {"a /* open", {{1, "a"}, {7, "/* open*/"}}},
        {"a\nb", {{1, "a"}, {6, "\n"}, {1, "b"}}},
        {"a\rb", {{1, "a"}, {5, "\r"}, {1, "b"}}},
        {"$", {{5, "$"}}},
        {"\x80z", {{5, "\x80"}, {1, "z"}}},
        {"f(a,b);", {{1, "f"}, {8, "("}, {1, "a"}, {19, ","}, {1, "b"}, {9, ")"}, {18, ";"}}},
        {"[]{}:+-*/|#<>!", {{10, "["}, {11, "]"}, {12, "{"}, {13, "}"}, {14, ":"}, {16, "+"}, {17, "-"},
                            {20, "*"}, {21, "/"}, {22, "|"}, {23, "#"}, {25, "<"}, {26, ">"}, {27, "!"}}},
        {"\"a\\nb\"", {{4, "a\nb"}}},
        {"\"q\\\"\\\\\\t\\z\"x", {{4, "q\"\\\tz"}, {1, "x"}}},
        {"\"open", {{4, "open"}}},
        {"\"end\\", {{4, "end"}}},
        {"\"\"", {{4, ""}}},
        {"", {}},
    };
    // One tokenizer serves all rows, so an open comment or constant must leave nothing behind for
    // the next input.
    Tokenizer tokenizer;
    for (const Case& c : cases) {
        ExpectTokens(tokenizer.Tokenize(String(c.input.data(), static_cast<u32>(c.input.size()))), c.tokens, c.input);
    }
}

TEST(Tokenizer, ValuesAndPositions)
{
    Tokenizer tokenizer;
    TokenList tokens = tokenizer.Tokenize("x = 42 3.25 1.2.3 \"s\"");
    std::vector<Token> t(tokens.begin(), tokens.end());
    // The tokens are x, =, blank, 42, blank, 3.25, blank, 1.2.3, blank and s. Only the identifier
    // swallowed its blank; the one after "=" is a token of its own.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0].position, 0);
    EXPECT_EQ(t[1].position, 2); // the blank after x went with the identifier
    EXPECT_EQ(t[3].IntValue(), 42);
    EXPECT_EQ(t[3].position, 4);
    EXPECT_DOUBLE_EQ(t[5].RealValue(), 3.25);
    // The value is read up to the second dot, though the text keeps all of "1.2.3".
    EXPECT_DOUBLE_EQ(t[7].RealValue(), 1.2);
    EXPECT_EQ(t[9].position, 18); // a constant's position is its opening quote

    // Copies keep the value of numbers only.
    Token copy = t[5];
    EXPECT_DOUBLE_EQ(copy.RealValue(), 3.25);
    EXPECT_EQ(copy.Text(), String("3.25"));
}

TEST(Tokenizer, EscapesOffKeepsBackslashes)
{
    Tokenizer tokenizer;
    tokenizer.escapes = false;
    // The backslash and the n stay two separate characters.
    ExpectTokens(tokenizer.Tokenize("\"a\\nb\""), {{4, "a\\nb"}}, "escapes off");
    Tokenizer copy(tokenizer);
    EXPECT_FALSE(copy.escapes);
    Tokenizer assigned;
    assigned = tokenizer;
    // Unlike the copy constructor, assignment leaves the target's own setting, which is true by
    // default.
    EXPECT_TRUE(assigned.escapes);
}

TEST(Tokenizer, ConstantBrokenByLineBreakIsLogged)
{
    Tokenizer tokenizer;
    {
        Kelb::LogCapture log;
        // The unfinished constant comes back as type 5 instead of 4, without its quote. The LF
        // that broke it is used up, so no line break token follows.
        ExpectTokens(tokenizer.Tokenize("\"abc\nx"), {{5, "abc"}, {1, "x"}}, "lone LF");
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[0], "Tokenizer: Fehler! Zeilenumbruch innerhalb einer Konstanten!\n");
        EXPECT_EQ(log.Lines()[1], "\"abc\"...\n");
    }
    {
        Kelb::LogCapture log;
        // The LF of CR LF still gives its line break; a percent sign is no format.
        ExpectTokens(tokenizer.Tokenize("\"a%sb\r\nx"), {{5, "a%sb"}, {6, "\n"}, {1, "x"}}, "CR LF");
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[1], "\"a%sb\"...\n");
    }
}

TEST(Tokenizer, KeywordsGetIdsAboveTheTokenTypes)
{
    Tokenizer tokenizer;
    const i32 set = tokenizer.FindSymbol(Tokenizer::Symbol("set"));
    // FindSymbol adds a name it does not know under the next id, here the first one after 28.
    // Asking again gives the same id.
    EXPECT_EQ(set, 29);
    EXPECT_EQ(tokenizer.FindSymbol(Tokenizer::Symbol("inc")), 30);
    EXPECT_EQ(tokenizer.FindSymbol(Tokenizer::Symbol("set")), 29);
    // The word now carries its symbol's id instead of type 1, and still takes the blank after it
    // along.
    ExpectTokens(tokenizer.Tokenize("set x=5"), {{29, "set"}, {1, "x"}, {24, "="}, {2, "5"}}, "keyword");

    auto it = tokenizer.Symbols().find(Tokenizer::Symbol("set"));
    ASSERT_NE(it, tokenizer.Symbols().end());
    EXPECT_EQ(it->count, 2);

    // AddSymbol keeps an existing id.
    EXPECT_EQ(tokenizer.AddSymbol(99, Tokenizer::Symbol("=")), 24);
    EXPECT_EQ(tokenizer.AddSymbol(40, Tokenizer::Symbol("==")), 40);
    // An id given by hand moves the counter on: after 40 the next one is 41, not 31.
    EXPECT_EQ(tokenizer.FindSymbol(Tokenizer::Symbol("dec")), 41);
}

TEST(Tokenizer, LongerSymbolWins)
{
    Tokenizer tokenizer;
    const i32 eq = tokenizer.FindSymbol(Tokenizer::Symbol("=="));
    const i32 arrow = tokenizer.FindSymbol(Tokenizer::Symbol("->"));
    // The longest match decides: "==" is one token and not two of type 24, while the single "="
    // and "-" further on keep their own types.
    ExpectTokens(tokenizer.Tokenize("a==b->c=d-e"),
                 {{1, "a"}, {eq, "=="}, {1, "b"}, {arrow, "->"}, {1, "c"}, {24, "="}, {1, "d"}, {17, "-"}, {1, "e"}},
                 "two-character symbols");
    // A symbol with an empty name matches nothing.
    tokenizer.FindSymbol(Tokenizer::Symbol(""));
    ExpectTokens(tokenizer.Tokenize("$"), {{5, "$"}}, "empty symbol");
}

TEST(Tokenizer, RemoveTokensAndHelpers)
{
    Tokenizer tokenizer;
    TokenList tokens = tokenizer.Tokenize("x // note\r\ny");
    // Type 7 is a comment and type 6 a line break; each call edits the list in place.
    tokenizer.RemoveType7Tokens(tokens);
    ExpectTokens(tokens, {{1, "x"}, {6, "\n"}, {1, "y"}}, "without comments");
    tokenizer.RemoveType6Tokens(tokens);
    ExpectTokens(tokens, {{1, "x"}, {1, "y"}}, "without line breaks");

    // True only if the text gives exactly one token and that token has the given type. "abc" fails
    // with type 2 because it is an identifier, and "a b" because it gives two tokens.
    EXPECT_TRUE(tokenizer.IsSingleToken("abc", 1));
    EXPECT_FALSE(tokenizer.IsSingleToken("abc", 2));
    EXPECT_FALSE(tokenizer.IsSingleToken("a b", 1));

    TokenList list = tokenizer.Tokenize("a+a");
    // The position in the pattern plays no part: with 0 here, the "a" at position 2 is replaced as
    // well.
    Token pattern(1, "a", 0);
    Token replacement(1, "z", 0);
    EXPECT_TRUE(Kelb::Tokenizer::ReplaceTokens(list.begin(), list.end(), pattern, replacement));
    ExpectTokens(list, {{1, "z"}, {16, "+"}, {1, "z"}}, "replaced");
    // The return value tells whether something was replaced; after the first pass no "a" is left.
    EXPECT_FALSE(Kelb::Tokenizer::ReplaceTokens(list.begin(), list.end(), pattern, replacement));
}

} // namespace
