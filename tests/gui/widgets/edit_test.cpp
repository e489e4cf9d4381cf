// The edit: character filters, keys, the clipboard of the Windows layer, line breaks, mouse
// selection, the caret, the scroll bars and drawing.
#include <cstring>

#include "foundation/XmlElement.h"
#include "gui/widgets/GUIEdit.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::FakeFont;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

// Feeds characters, keys, clipboard text and mouse events to edits in a displayer and compares the
// resulting lines, cursor, selection, scroll position and draw calls. Make() creates an edit and
// gives it the focus, so typed input reaches the edit made last, even when earlier ones still sit
// at the same place. Changes() empties the recorder as it counts, so a bare call to it marks the
// start of a new count. Expected pixel values rest on the fake font: 10 for a letter, 5 for a
// blank and 10 for the line height.
std::string S(const Kelb::String& s) { return s.CStr(); }

// Modifiers travel as bits in the data word of the key event itself, so a test passes them with
// the key and sends no separate Ctrl or Shift press.
constexpr u32 kCtrl = Morvane::kKeyDataCtrl;
constexpr u32 kShift = Morvane::kKeyDataShift;

// 'M' is wider than any field here; everything else is the fake font's.
class WideFont : public FakeFont {
public:
    // With a client width of 196, a single 'M' of 500 can't fit at any scroll position, which is
    // the case the auto-scroll has to survive. "aM" measures 510.
    i32 StringLength(const Kelb::String& text) override
    {
        i32 w = 0;
        for (u32 i = 0; i < text.Length(); ++i) w += text[i] == 'M' ? 500 : text[i] == ' ' ? 5 : 10;
        return w;
    }
};

// An edit at (10, 10), 200 x 24 with a sunken edge: client 196 x 20 at (12, 12).
class EditTest : public WidgetTest {
protected:
    // The size includes the edge of two pixels on either side, so a width of 100 leaves a client
    // width of 96.
    GUIEdit* Make(u32 style, i32 w = 200, i32 h = 24)
    {
        auto* e = Put(new GUIEdit(10, 10, w, h, style, 3));
        e->SetFont(&font);
        e->TakeFocus();
        return e;
    }
    std::vector<std::string> Lines(GUIEdit* e)
    {
        std::vector<std::string> l;
        for (const auto& s : e->Lines()) l.push_back(S(s));
        return l;
    }
    // Discards all recorded events, not just the changes, so an event of another type has to be
    // taken before this is called.
    size_t Changes() { return Take({kOutEditChanged}).size(); }
    FakeFont font;
};

TEST_F(EditTest, FilterTable)
{
    struct Case {
        const char* what;
        u32 style;
        const char* allowed;
        i32 max;
        const char* typed;
        const char* result;
    };
    // An empty allowed list and a maximum of -1 mean no restriction. Characters are judged one at
    // a time at the cursor: in "1-2" the minus comes at column 1 and is refused, and in "1.2.3"
    // the second point is dropped, giving "1.23". With both case styles set, upper case wins.
    const Case cases[] = {
        {"integer", kEditInteger, "", -1, "-12a3", "-123"},
        {"integer minus only at column 0", kEditInteger, "", -1, "1-2", "12"},
        {"integer without minus", kEditInteger | kEditNoMinus, "", -1, "-5", "5"},
        {"decimal point once", kEditDecimal, "", -1, "1.2.3", "1.23"},
        {"negative decimal", kEditDecimal, "", -1, "-0.5x", "-0.5"},
        {"decimal without minus", kEditDecimal | kEditNoMinus, "", -1, "-.5", ".5"},
        {"upper case", kEditUpperCase, "", -1, "abC1", "ABC1"},
        {"lower case", kEditLowerCase, "", -1, "AbC", "abc"},
        {"upper after lower", kEditUpperCase | kEditLowerCase, "", -1, "aB", "AB"},
        {"allowed characters", 0, "abc", -1, "abxcd", "abc"},
        {"maximum length", 0, "", 5, "abcdefg", "abcde"},
        {"control characters", 0, "", -1, "a\tb", "ab"},
    };
    for (const Case& c : cases) {
        GUIEdit* e = Make(c.style);
        e->SetAllowedCharacters(c.allowed);
        e->SetMaxCharacters(c.max);
        Type(c.typed);
        EXPECT_EQ(S(e->GetCaption()), c.result) << c.what;
        // Remove only detaches the edit; the second call deletes it. The pointer is dead
        // afterwards, and the next case starts without the old edit.
        d.Remove(e);
        d.DeleteRemovedComponents(true);
    }
}

TEST_F(EditTest, TypingOverASelectionAtTheLimitAndPastingThroughTheClipboard)
{
    GUIEdit* e = Make(0);
    e->SetMaxCharacters(5);
    Type("abcde");
    Type("f");
    EXPECT_EQ(S(e->GetCaption()), "abcde");
    // Both ends at (-1, -1) select the whole text.
    const tPoint all(-1, -1);
    e->SetSelection(&all, &all);
    // The selection has to go before the limit is checked. The text is full at five characters, so
    // the other order would refuse the "x".
    Type("x");
    EXPECT_EQ(S(e->GetCaption()), "x");
    Changes();

    // Pasting stops at the limit and drops the rest.
    ASSERT_TRUE(CopyToClipboard("12345678"));
    // One place is taken by "x", so four of the eight characters fit. The paste counts as one
    // change, not one for each character.
    Key(0x2F, kCtrl);
    EXPECT_EQ(S(e->GetCaption()), "x1234");
    EXPECT_EQ(Changes(), 1u);
    // V without Ctrl is no paste.
    Key(0x2F);
    EXPECT_EQ(S(e->GetCaption()), "x1234");

    // Pasting keeps only the allowed characters.
    GUIEdit* digits = Make(0);
    digits->SetAllowedCharacters("0123456789");
    ASSERT_TRUE(CopyToClipboard("a1b2"));
    Key(0x2F, kCtrl);
    EXPECT_EQ(S(digits->GetCaption()), "12");
}

TEST_F(EditTest, CopyAndCutGoThroughTheClipboard)
{
    GUIEdit* e = Make(0);
    Type("hello world");
    // The end column is exclusive: 0 to 5 covers "hello" and leaves out the blank at column 5.
    // Likewise 6 to 11 below is "world", so the cut leaves "hello " with its trailing blank.
    const tPoint from(0, 0), to(5, 0);
    e->SetSelection(&from, &to);
    Changes();
    Key(0x2E, kCtrl); // copy
    Kelb::String got;
    ASSERT_TRUE(PasteFromClipboard(&got));
    EXPECT_EQ(S(got), "hello");
    EXPECT_EQ(Changes(), 0u);
    const tPoint from2(6, 0), to2(11, 0);
    e->SetSelection(&from2, &to2);
    Key(0x2D, kCtrl); // cut: the text changes, so the edit says so
    ASSERT_TRUE(PasteFromClipboard(&got));
    EXPECT_EQ(S(got), "world");
    EXPECT_EQ(S(e->GetCaption()), "hello ");
    EXPECT_EQ(Changes(), 1u);
    Key(0x2D, kCtrl); // nothing selected: nothing happens
    EXPECT_EQ(Changes(), 0u);
}

TEST_F(EditTest, CarriageReturnsAndLineFeeds)
{
    GUIEdit* e = Make(kEditMultiLine, 200, 100);
    ASSERT_TRUE(CopyToClipboard("one\r\ntwo"));
    Key(0x2F, kCtrl);
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"one", "two"}));
    // Lines are stored without their break characters. The caption joins them with a carriage
    // return and line feed, whereas the selected text below uses a line feed alone.
    EXPECT_EQ(S(e->GetCaption()), "one\r\ntwo");
    const tPoint a(1, 0), b(2, 1);
    e->SetSelection(&a, &b);
    EXPECT_EQ(S(e->GetSelectedText()), "ne\ntw");
    // Setting an edit's own caption back must give the same lines, with no carriage return left at
    // the end of "one".
    e->SetCaption(e->GetCaption());
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"one", "two"}));
    // Both kinds of line break may be mixed in one text, and two in a row keep the empty line
    // between them.
    e->SetCaption("a\nb\r\n\r\nc");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"a", "b", "", "c"}));
    // The C-string form leaves the caret at the start of the last line.
    e->SetCaption("xy\nzw");
    EXPECT_EQ(e->GetCursor().x, 0);
    EXPECT_EQ(e->GetCursor().y, 1);
}

TEST_F(EditTest, KeySequence)
{
    GUIEdit* e = Make(kEditMultiLine, 200, 100);
    e->SetCaption(Kelb::String("abcdef\nghij\nklmno"));
    struct Step {
        const char* what;
        u16 key;
        u32 data;
        std::vector<std::string> lines;
        i32 column, line;
        size_t changes;
    };
    // Every row works on the text and cursor left by the row before. After "shift right selects"
    // the cursor is at column 3, and a plain left merely drops the selection and stays there, so
    // enter splits "ghiklmno" into "ghi" and "klmno". Keys that find nothing to delete must report
    // no change.
    const std::vector<Step> steps = {
        {"home", 0xC7, 0, {"abcdef", "ghij", "klmno"}, 0, 2, 0},
        {"backspace at column 0", 0x0E, 0, {"abcdef", "ghij", "klmno"}, 0, 2, 0},
        {"up", 0xC8, 0, {"abcdef", "ghij", "klmno"}, 0, 1, 0},
        {"end", 0xCF, 0, {"abcdef", "ghij", "klmno"}, 4, 1, 0},
        {"delete at the line end joins", 0xD3, 0, {"abcdef", "ghijklmno"}, 4, 1, 1},
        {"backspace", 0x0E, 0, {"abcdef", "ghiklmno"}, 3, 1, 1},
        {"left", 0xCB, 0, {"abcdef", "ghiklmno"}, 2, 1, 0},
        {"shift right selects", 0xCD, kShift, {"abcdef", "ghiklmno"}, 3, 1, 0},
        {"left drops the selection only", 0xCB, 0, {"abcdef", "ghiklmno"}, 3, 1, 0},
        {"enter splits", 0x1C, 0, {"abcdef", "ghi", "klmno"}, 0, 2, 1},
        {"ctrl home", 0xC7, kCtrl, {"abcdef", "ghi", "klmno"}, 0, 0, 0},
        {"ctrl end", 0xCF, kCtrl, {"abcdef", "ghi", "klmno"}, 5, 2, 0},
        {"delete at the very end", 0xD3, 0, {"abcdef", "ghi", "klmno"}, 5, 2, 0},
    };
    // Drops what setting the caption recorded, so that the first row counts its own changes only.
    Changes();
    for (const Step& s : steps) {
        KeyDown(s.key, s.data);
        EXPECT_EQ(Lines(e), s.lines) << s.what;
        EXPECT_EQ(e->GetCursor().x, s.column) << s.what;
        EXPECT_EQ(e->GetCursor().y, s.line) << s.what;
        EXPECT_EQ(Changes(), s.changes) << s.what;
    }
}

TEST_F(EditTest, SelectionsAcrossLines)
{
    GUIEdit* e = Make(kEditMultiLine, 200, 100);
    e->SetCaption(Kelb::String("abcdef\nghij\nklmno"));
    const tPoint end(1, 2), start(2, 0);
    e->SetSelection(&end, &start); // ends in any order
    EXPECT_EQ(S(e->GetSelectedText()), "cdef\nghij\nk");
    // Deleting across lines keeps the head of the first line and the tail of the last as two
    // lines: "ab" and "lmno" are not joined.
    KeyDown(0xD3);
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"ab", "lmno"}));
    // Column 9 lies outside the two characters of "ab". One bad end is enough to refuse the
    // selection, even though the other, (2, 0), is valid.
    const tPoint bad(9, 0);
    e->SetSelection(&bad, &start);
    EXPECT_FALSE(e->HasSelection());

    // Extending from an empty line starts no selection.
    e->SetCaption(Kelb::String("\nabc"));
    KeyDown(0xC7, kCtrl);
    KeyDown(0xD0, kShift);
    EXPECT_EQ(e->GetCursor().y, 1);
    EXPECT_FALSE(e->HasSelection());
}

TEST_F(EditTest, EnterAndReadOnly)
{
    GUIEdit* single = Make(kEditEnterEvent);
    Type("go");
    // An empty list asks for no event types, so this just clears the recorder of the changes from
    // typing.
    Take({});
    KeyDown(0x9C);
    EXPECT_EQ(Take({kOutEditEnter, kOutEditChanged}), (std::vector<u32>{kOutEditEnter}));
    EXPECT_EQ(S(single->GetCaption()), "go");

    GUIEdit* plain = Make(0);
    Type("go");
    Take({});
    KeyDown(0x1C);
    EXPECT_TRUE(Take({kOutEditEnter, kOutEditChanged}).empty());

    GUIEdit* locked = Make(kEditReadOnly);
    // Read-only blocks the user's input, not the program's: the caption can still be set.
    locked->SetCaption("fixed");
    // Sent straight to the edit, because the return value matters here: a refused character must
    // be reported as not handled. Type() below takes the usual way through the displayer.
    ComponentEvent ch;
    ch.type = kCharacter;
    ch.key = 'x';
    EXPECT_FALSE(locked->ProcessEvent(ch));
    Type("x");
    KeyDown(0x0E);
    EXPECT_EQ(S(locked->GetCaption()), "fixed");
    (void)plain;
}

TEST_F(EditTest, WordWrapBreaksAtBlanksOrInsertsALine)
{
    // Client 96 wide minus the vertical bar: lines break once they are 66 wide ("W" is 10).
    GUIEdit* e = Make(kEditMultiLine | kEditWordWrap, 100, 80);
    // The limit is 96 - 20 - 10 = 66. "abcd ef" is 65 and fits; the "g" makes 75, so the line
    // breaks at the blank, which disappears. The new line "efgh ij" is 65 again and stays whole.
    Type("abcd efgh ij");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"abcd", "efgh ij"}));
    // Wrapped lines need no sideways scrolling, so the horizontal bar is hidden and its height is
    // 0.
    EXPECT_FALSE(e->GetHorizontalBar()->IsVisible());
    EXPECT_EQ(e->GetHorizontalBar()->GetHeight(), 0);
    e->SetCaption(Kelb::String());
    // Without a blank to break at, the letter that passes the limit stays and the next one starts
    // a line: seven letters are 70 wide, so "h" goes to the second line.
    Type("abcdefghij");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"abcdefg", "hij"}));
    EXPECT_EQ(e->GetCursor().y, 1);
}

// The horizontal auto-scroll moves by three characters but never past the cursor, so it ends
// for fields narrower than two letters and for a letter wider than the field.
TEST_F(EditTest, CaretAutoScrollEnds)
{
    GUIEdit* narrow = Make(kEditAutoScroll, 15, 24);
    Type("abcdefghijkl");
    EXPECT_EQ(S(narrow->GetCaption()), "abcdefghijkl");
    // The client is 11 wide, so one letter nearly fills it. The first visible column may reach the
    // text length of 12 but must not pass it.
    EXPECT_LE(narrow->GetFirstVisibleColumn(), 12u);

    WideFont wide;
    GUIEdit* e = Make(kEditAutoScroll);
    e->SetFont(&wide);
    Type("aM");
    // A step of three from column 0 would pass the end of the two-letter text, so it stops at 2
    // with nothing visible and the caret at 0.
    EXPECT_EQ(e->GetFirstVisibleColumn(), 2u);
    EXPECT_EQ(e->GetCaretX(), 0);
    Type("bc");
    EXPECT_EQ(e->GetFirstVisibleColumn(), 2u); // "bc" fits behind the wide letter's column
    KeyDown(0xC7);
    EXPECT_EQ(e->GetFirstVisibleColumn(), 0u);

    // Without auto-scroll the text never scrolls.
    GUIEdit* still = Make(0);
    // 26 letters are 260 wide, more than the client's 196, so an edit with auto-scroll would have
    // to move here.
    Type("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(still->GetFirstVisibleColumn(), 0u);
}

TEST_F(EditTest, MouseSelectionAndItsCapture)
{
    GUIEdit* e = Make(0);
    Type("abcdef");
    MouseAt(26, 20);
    // The client area begins at x 12. The left half of a letter puts the cursor before it: 14
    // gives column 1, and 45, still in the left half of 40..50, gives column 4. The drag therefore
    // selects columns 1 to 4, "bcd".
    MouseAt(26, 20, 1); // on "b" (client x 14)
    EXPECT_EQ(d.GetCapture(), e);
    MouseAt(57, 20, 1); // on "e" (client x 45: still its left half)
    MouseAt(57, 20, 0);
    EXPECT_EQ(d.GetCapture(), nullptr);
    EXPECT_EQ(S(e->GetSelectedText()), "bcd");
    // A click without a drag leaves no anchor.
    Click(34, 20);
    EXPECT_FALSE(e->HasSelection());
    EXPECT_EQ(e->GetAnchor().x, -1);

    MouseAt(24, 20, 1);
    ASSERT_EQ(d.GetCapture(), e);
    e->SetVisible(false);
    // After hiding, the capture is checked once the next mouse event has arrived; after disabling,
    // further down, it must be gone without one.
    MouseAt(60, 20, 1);
    EXPECT_EQ(d.GetCapture(), nullptr);
    MouseAt(60, 20, 0);
    e->SetVisible(true);
    MouseAt(24, 20, 1);
    ASSERT_EQ(d.GetCapture(), e);
    e->SetEnabled(false);
    EXPECT_EQ(d.GetCapture(), nullptr);
    // Disabled, the edit shows the default colour 15; enabled again, its colour 15 equals its own
    // colour 5.
    EXPECT_EQ(e->GetColor(15), GUIComponent::DefaultColor(15));
    e->SetEnabled(true);
    EXPECT_EQ(e->GetColor(15), e->GetColor(5));

    // The capture taken from outside ends the selecting: moves with the button held place the
    // cursor but start no selection.
    MouseAt(24, 20, 0);
    MouseAt(24, 20, 1);
    ASSERT_EQ(d.GetCapture(), e);
    d.ReleaseCapture();
    MouseAt(57, 20, 1);
    EXPECT_FALSE(e->HasSelection());
    MouseAt(57, 20, 0);
}

TEST_F(EditTest, CaretBlinks)
{
    GUIEdit* e = Make(0);
    Type("ab");
    tRect caret;
    ASSERT_TRUE(e->GetCaretRect(&caret));
    // The caret stands behind two letters at 2 * 10 = 20 and is 2 wide. A line height of 10
    // centred in the client height of 20 puts it at 5 to 15.
    EXPECT_EQ(caret.left, 20);
    EXPECT_EQ(caret.right, 22);
    EXPECT_EQ(caret.top, 5);
    EXPECT_EQ(caret.bottom, 15);
    // The times add up: 0.6 s in the caret is off, and at 1.1 s it is on again. Without the focus
    // there is no caret, whatever the blink phase.
    e->Update(0.6f);
    EXPECT_FALSE(e->GetCaretRect(&caret));
    e->Update(0.5f);
    EXPECT_TRUE(e->GetCaretRect(&caret));
    d.SetFocus(nullptr);
    EXPECT_FALSE(e->GetCaretRect(&caret));
}

// The vertical bar maps the first visible line; a resize keeps it inside the line range.
TEST_F(EditTest, ScrollBarFollowsTheLinesAndTheSize)
{
    GUIEdit* e = Make(kEditMultiLine | kEditAutoScroll, 200, 100);
    std::string text;
    for (int i = 0; i < 30; ++i) text += (i ? "\n" : "") + std::to_string(i);
    e->SetCaption(Kelb::String(text));
    EXPECT_EQ(e->GetVisibleLines(), 7u); // (96 - 20) / 10
    // The cursor is on the last of the 30 lines, so the view ends there: 30 - 7 = 23.
    EXPECT_EQ(e->GetFirstVisibleLine(), 23u);
    GUIScrollBar* bar = e->GetVerticalBar();
    EXPECT_EQ(bar->GetScrollPosition(), 23);
    // The order mixes growing and shrinking. Growing is the hard case, because a first line that
    // was valid for a small view can leave empty space below the text in a larger one. At 400 more
    // than 30 lines fit, so the first line has to be 0.
    for (i32 h : {300, 60, 100, 400}) {
        e->SetSize(200, h);
        const i32 pos = bar->GetScrollPosition();
        EXPECT_GE(pos, 0) << h;
        EXPECT_EQ(u32(pos), e->GetFirstVisibleLine()) << h;
        EXPECT_LE(e->GetFirstVisibleLine() + std::min<u32>(e->GetVisibleLines(), 30), 30u) << h;
    }
    MouseAt(50, 50);
    Wheel(50, 50, false);
    EXPECT_EQ(e->GetFirstVisibleLine(), 0u);
}

TEST_F(EditTest, StyleMakesAndRemovesTheBars)
{
    GUIEdit* e = Make(0);
    EXPECT_EQ(e->GetVerticalBar(), nullptr);
    e->SetStyle(kEditMultiLine, 0);
    ASSERT_NE(e->GetVerticalBar(), nullptr);
    ASSERT_NE(e->GetHorizontalBar(), nullptr);
    // The bar and its slider must both leave the focus alone, or a click on either would take it
    // from the edit.
    EXPECT_TRUE(e->GetVerticalBar()->GetFlags() & kNoFocusOnClick);
    EXPECT_TRUE(e->GetVerticalBar()->GetSlider()->GetFlags() & kNoFocusOnClick);
    e->SetStyle(0, kEditMultiLine);
    EXPECT_EQ(e->GetVerticalBar(), nullptr);
    // The bar pointers are cleared at once, but the removed children leave the list only with the
    // displayer's next update.
    d.Update(0.0f);
    EXPECT_EQ(e->Children().size(), 0u);

    // A style given to the constructor has to make the bars as well, without a later SetStyle.
    GUIEdit made(0, 0, 100, 100, kEditMultiLine, 1);
    EXPECT_EQ(made.GetVerticalBar()->ID(), 2000000u);
    EXPECT_EQ(made.GetHorizontalBar()->ID(), 2000001u);
    EXPECT_EQ(made.GetTextAlignment(), 0x11u);
}

TEST_F(EditTest, XmlAndDrawing)
{
    Kelb::Strings::XMLElement x("Component", "");
    x.SetAttribute("AllowedCharacters", "ab");
    x.SetAttribute("MaxCharacters", "4");
    GUIEdit parsed;
    parsed.ParseXML(&x, nullptr);
    EXPECT_EQ(S(parsed.GetAllowedCharacters()), "ab");
    EXPECT_EQ(parsed.GetMaxCharacters(), 4);

    GUIEdit* e = Make(0);
    e->SetColor(8, 0xFF000008, false);
    e->SetColor(14, 0xFF000014, false);
    e->SetColor(32, 0xFF000032, false);
    Type("abcdef");
    const tPoint a(1, 0), b(4, 0);
    e->SetSelection(&a, &b);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    d.DisplayComponentIn(e, &origin, &all);
    // The selection splits the line into three text calls, at 0, 10 and 40, with the middle one in
    // colour 14. The cursor sits at the second end of the selection, column 4, which puts the
    // caret at x 40.
    EXPECT_EQ(r.Only("text "), (std::vector<std::string>{"text 0 5 a ff000008", "text 10 5 bcd ff000014",
                                                          "text 40 5 ef ff000008"}));
    EXPECT_EQ(r.Only("rect 10 5 30 10").size(), 1u);      // the selection
    EXPECT_EQ(r.Only("rect 40 5 2 10 ff000032").size(), 1u); // the caret behind "d"
}

// The anchor that the cursor came back onto marks no selection: editing or moving does not
// leave it behind as a stale end, and no step puts the anchor or the cursor outside the text
// or a NUL byte into a line.
TEST_F(EditTest, StaleAnchorNeverCorruptsTheText)
{
    // An act with text types it; one with a null text presses the key with its data word.
    struct Act {
        u16 key;
        u32 data;
        const char* typed;
    };
    const Act shiftLeft{0xCB, kShift, nullptr}, shiftRight{0xCD, kShift, nullptr}, left{0xCB, 0, nullptr},
        back{0x0E, 0, nullptr}, shiftDown{0xD0, kShift, nullptr}, end{0xCF, 0, nullptr},
        ctrlHome{0xC7, kCtrl, nullptr};
    auto typed = [](const char* t) { return Act{0, 0, t}; };
    struct Case {
        const char* what;
        u32 style;
        const char* caption;
        std::vector<Act> acts;
        std::vector<std::string> lines;
    };
    // In the second case the anchor comes back to column 3. Were it kept, typing "x" would leave
    // columns 3 to 4 selected and "y" would replace the "x", giving "abcy". In the last case
    // backspace leaves "abcd" with the cursor at column 4, shift down selects from there to column
    // 4 of "fghij", and "z" replaces that, leaving "j" on its own line.
    const Case cases[] = {
        {"backspace after the anchor came back", 0, "abc",
         {shiftLeft, shiftLeft, shiftRight, shiftRight, back, shiftLeft, typed("x")}, {"ax"}},
        {"typing after the anchor came back", 0, "abc", {shiftLeft, shiftRight, typed("x"), typed("y")}, {"abcxy"}},
        {"a plain move after the anchor came back", 0, "abc", {shiftLeft, shiftRight, left, typed("x")}, {"abxc"}},
        {"selecting down from a stale anchor", kEditMultiLine, "abcde\nfghij",
         {ctrlHome, end, shiftLeft, shiftLeft, shiftRight, shiftRight, back, shiftDown, typed("z")}, {"abcdz", "j"}},
    };
    for (const Case& c : cases) {
        GUIEdit* e = Make(c.style, 200, 100);
        e->SetCaption(Kelb::String(c.caption));
        for (const Act& a : c.acts) {
            if (a.typed) {
                Type(a.typed);
            } else {
                KeyDown(a.key, a.data);
            }
            // Checked after each act, since a bad end may be harmless until a later edit uses it.
            // The line index is asserted before it is used to look up a line; an anchor column of
            // -1 means there is no anchor.
            const tPoint cur = e->GetCursor(), anchor = e->GetAnchor();
            ASSERT_LT(u32(cur.y), e->Lines().size()) << c.what;
            EXPECT_LE(u32(cur.x), e->Lines()[u32(cur.y)].Length()) << c.what;
            if (anchor.x != -1) {
                ASSERT_LT(u32(anchor.y), e->Lines().size()) << c.what;
                EXPECT_LE(u32(anchor.x), e->Lines()[u32(anchor.y)].Length()) << c.what;
            }
            for (const auto& line : e->Lines()) {
                // A NUL byte inside the line would end strlen early and make the two lengths
                // differ.
                EXPECT_EQ(strlen(line.CStr()), line.Length()) << c.what;
            }
        }
        EXPECT_EQ(Lines(e), c.lines) << c.what;
        d.Remove(e);
        d.DeleteRemovedComponents(true);
    }
}

// The limit holds for the whole line: an insertion in the middle takes as much as fits.
TEST_F(EditTest, LineLimitCountsTheTextBehindTheCursor)
{
    struct Case {
        const char* what;
        const char* pasted;
        const char* typed;
        std::vector<std::string> lines;
    };
    // The cursor is at column 2 of "abcd" and the limit is 5, so one character fits. In the last
    // case "X" fills the first line's room, the break moves "cd" to a new line, and "YZ" fits
    // there because the limit applies to each line separately.
    const Case cases[] = {
        {"paste in the middle", "XYZ", "", {"abXcd"}},
        {"typing in the middle", "", "XYZ", {"abXcd"}},
        {"a line break gives the tail a new line", "X\r\nYZ", "", {"abX", "YZcd"}},
    };
    for (const Case& c : cases) {
        GUIEdit* e = Make(kEditMultiLine, 200, 100);
        e->SetMaxCharacters(5);
        e->SetCaption(Kelb::String("abcd"));
        KeyDown(0xCB);
        KeyDown(0xCB);
        if (*c.pasted) {
            ASSERT_TRUE(CopyToClipboard(c.pasted));
            Key(0x2F, kCtrl);
        }
        Type(c.typed);
        EXPECT_EQ(Lines(e), c.lines) << c.what;
        d.Remove(e);
        d.DeleteRemovedComponents(true);
    }
}

// The auto-scroll of a long line lands where scrolling by three characters from the start
// would, measuring each character about once.
TEST_F(EditTest, LongAutoScrollingLineMatchesTheStepwiseScroll)
{
    class CountingFont : public FakeFont {
    public:
        i32 StringLength(const Kelb::String& text) override
        {
            measured += text.Length();
            return FakeFont::StringLength(text);
        }
        u64 measured = 0;
    } counting;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += (i % 7 == 3) ? ' ' : char('a' + i % 26);
    GUIEdit* e = Make(kEditAutoScroll);
    e->SetFont(&counting);
    // Setting the font may already measure text, so the count starts again just before the caption
    // is set.
    counting.measured = 0;
    e->SetCaption(Kelb::String(text));
    // Allows 30000 measured characters for 3000. Measuring the rest of the line anew for every
    // step of three would take about 1000 steps of 1500 characters on average, some 1.5 million.
    EXPECT_LT(counting.measured, 10 * text.size());

    // The steps, one by one.
    const i64 avail = e->GetWidth() - 2 * counting.StringLength("W");
    const i64 spacing = counting.LetterSpacing();
    auto sumFrom = [&](size_t first) {
        i64 sum = 0;
        for (size_t i = first; i < text.size(); ++i) sum += counting.StringLength(Kelb::String(text[i])) + spacing;
        return sum;
    };
    // The plain form of the rule: move on by three while the text from the first column still
    // needs 180 or more, and stop at the end of the text at the latest.
    size_t first = 0;
    while (sumFrom(first) >= avail && first < text.size()) first = std::min(first + 3, text.size());
    const tRect client(0, 0, e->ClientWidth(), e->ClientHeight());
    // The alignment can shift the text inside the client area, so the expected caret is this
    // offset plus the width from the first visible column to the end.
    const i32 originX = ComponentDisplayerBase::TextOrigin(&counting, Kelb::String(text), e->GetTextAlignment(), client).x;
    EXPECT_EQ(e->GetFirstVisibleColumn(), u32(first));
    EXPECT_EQ(e->GetCaretX(), i32(sumFrom(first)) + originX);
    EXPECT_EQ(e->GetCursor().x, i32(text.size()));
}

} // namespace
