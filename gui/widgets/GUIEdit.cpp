/*
 * Holds editable text as a vector of lines with a cursor and an optional selection anchor, and
 * draws it with caret and selection. Keys, characters and mouse events enter through ProcessEvent,
 * change the lines mostly by InsertText and ReplaceSelection, and end in UpdateCaret and
 * UpdateScrollBars, which derive the scroll offsets and caret position from the cursor. The scroll
 * bars are child components that report back as output events. The vector holds at least one line
 * throughout, and the cursor has to lie inside it before CurrentLine is used.
 */
#include "gui/widgets/GUIEdit.h"

#include <algorithm>
#include <cmath>

#include "foundation/Convert.h"
#include "foundation/XmlElement.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

#define EDIT_TEMPLATE template <class Base, class ScrollBar, class Slider, class Button>
#define EDIT AbstractEdit<Base, ScrollBar, Slider, Button>

namespace {

// Scroll-bar IDs of an edit built with many lines.
constexpr u32 kVerticalBarID = 2000000;
constexpr u32 kHorizontalBarID = 2000001;

// Plain byte comparisons, independent of the locale; letters outside A to Z keep their case in the
// two functions below.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// Cuts a line to a length; never lengthens it (a longer size would pad it with NUL bytes).
void Truncate(Kelb::String& line, u32 length)
{
    if (length < line.Length()) {
        line.Resize(length);
    }
}

} // namespace

EDIT_TEMPLATE
EDIT::AbstractEdit(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id) : Base(x, y, width, height, id)
{
    this->className = "Edit";
    this->flags |= kTabStop;
    this->style = style;
    // The first, empty line must exist before anything else runs: code below takes lines.size() -
    // 1 and lines.back() without asking whether the vector is empty.
    lines.emplace_back();
    this->textAlignment = 13;
    // The bars are made before SetStyle runs, because SetStyle would make missing ones with the ID
    // 0. MakeBars measures the client area, so that is computed first.
    if (style & kEditMultiLine) {
        this->RecalcClientRect();
        MakeBars(kVerticalBarID, kHorizontalBarID);
    }
    // Changes no style bit; it is called for its other work, fitting the bars to the style, such
    // as height 0 for the horizontal bar under word wrap.
    this->SetStyle(0, 0);
    this->RecalcClientRect();
}

EDIT_TEMPLATE
EDIT::AbstractEdit(const AbstractEdit& other)
    : Base(other), mouseSelecting(0), allowedCharacters(other.allowedCharacters), caretX(other.caretX),
      anchorColumn(other.anchorColumn), anchorLine(other.anchorLine), maxCharacters(other.maxCharacters),
      firstVisibleColumn(other.firstVisibleColumn), firstVisibleLine(other.firstVisibleLine),
      cursorColumn(other.cursorColumn), cursorLine(other.cursorLine), visibleLines(other.visibleLines),
      blinkPhase(other.blinkPhase), lines(other.lines)
{
    // The copy gets bars of its own under the same IDs, since those of the original are that
    // edit's children. A mouse selection in progress is not carried over, as the capture stays
    // with the original.
    ScrollBar* vertical = other.verticalBar;
    ScrollBar* horizontal = other.horizontalBar;
    if (vertical || horizontal) {
        MakeBars(vertical ? vertical->ID() : 0, horizontal ? horizontal->ID() : 0);
        UpdateScrollBars();
    }
}

EDIT_TEMPLATE
void EDIT::MakeBars(u32 verticalID, u32 horizontalID)
{
    // Makes whichever bar is missing, 20 thick. In a client area of 200 by 100 the horizontal one
    // lies at (0, 80) and the vertical one at (180, 0) with height 80, which leaves the corner
    // free.
    const i32 cw = this->ClientWidth(), ch = this->ClientHeight();
    ScrollBar* made[2] = {nullptr, nullptr};
    if (!horizontalBar) {
        made[0] = new ScrollBar(0, ClampI32(i64(ch) - 20), cw, 20, kScrollHorizontal, horizontalID);
    }
    if (!verticalBar) {
        made[1] = new ScrollBar(ClampI32(i64(cw) - 20), 0, 20, ClampI32(i64(ch) - 20), 0, verticalID);
    }
    for (ScrollBar* bar : made) {
        if (!bar) {
            continue;
        }
        // A click on a bar or one of its parts must not take the focus from the edit, or the caret
        // would vanish while scrolling.
        bar->SetFlags(kNoFocusOnClick, 0);
        for (GUIComponent* part : {static_cast<GUIComponent*>(bar->GetUpButton()),
                                   static_cast<GUIComponent*>(bar->GetSlider()),
                                   static_cast<GUIComponent*>(bar->GetDownButton())}) {
            part->SetFlags(kNoFocusOnClick, 0);
        }
        this->Add(bar);
        (bar == made[0] ? horizontalBar : verticalBar).Set(this, bar);
        // This is how scrolling reaches the text: the bar's kOutScrollPosition arrives in
        // ProcessEvent(const OutputEvent&).
        bar->AddListener(this);
    }
}

EDIT_TEMPLATE
void EDIT::ForgetBars()
{
    // Both pointers are copied into the list before the first Remove, so the loop does not depend
    // on what removal does to the links.
    for (ScrollBar* bar : {horizontalBar.Get(), verticalBar.Get()}) {
        if (bar) {
            this->Remove(bar);
        }
    }
    horizontalBar.Set(this, nullptr);
    verticalBar.Set(this, nullptr);
}

// ---- text ----

EDIT_TEMPLATE
Kelb::String EDIT::GetCaption() const
{
    // Joins the lines with CR LF and puts none after the last. InsertText drops the CR and splits
    // at the LF, so the result can be set again. Breaks made by word wrap are real lines and come
    // out as CR LF too.
    Kelb::String text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) {
            text += "\r\n";
        }
        text += lines[i];
    }
    return text;
}

EDIT_TEMPLATE
void EDIT::SetCaption(const Kelb::String& text)
{
    Base::SetCaption(text);
    // Offsets, cursor and anchor are reset before InsertText, which already computes the caret
    // from them. The character limit applies to the new text, the allowed characters do not; those
    // are checked on typing and pasting.
    lines.assign(1, Kelb::String());
    firstVisibleColumn = firstVisibleLine = 0;
    cursorColumn = cursorLine = 0;
    caretX = 0;
    ClearAnchor();
    InsertText(tPoint(0, 0), text);
    UpdateScrollBars();
}

EDIT_TEMPLATE
void EDIT::SetCaption(const char* text)
{
    // A null pointer counts as empty text. Without auto-scroll the cursor then goes to column 0 of
    // the last line, where InsertText had left it at the end.
    SetCaption(Kelb::String(text ? text : ""));
    if (!(this->style & kEditAutoScroll)) {
        firstVisibleColumn = 0;
        cursorColumn = 0;
        caretX = 0;
    }
}

EDIT_TEMPLATE
bool EDIT::GetSelection(tPoint* start, tPoint* end)
{
    if (!HasSelection()) {
        return false;
    }
    // Points hold the column in x and the line in y. The two ends are put in text order whichever
    // way the selection was made: anchor (5, 2) and cursor (3, 1) give start (3, 1) and end (5,
    // 2). Without a selection the outputs stay untouched.
    tPoint a{anchorColumn, anchorLine};
    tPoint c{i32(cursorColumn), i32(cursorLine)};
    if (c.y < a.y || (c.y == a.y && c.x < a.x)) {
        std::swap(a, c);
    }
    *start = a;
    *end = c;
    return true;
}

EDIT_TEMPLATE
bool EDIT::HasSelection()
{
    // An anchor lying on the cursor is an empty range and counts as no selection.
    return HasAnchor() && (u32(anchorColumn) != cursorColumn || u32(anchorLine) != cursorLine);
}

EDIT_TEMPLATE
Kelb::String EDIT::GetSelectedText()
{
    tPoint s, e;
    // The end is the later point, so checking its line covers the start as well.
    if (!GetSelection(&s, &e) || u32(e.y) >= lines.size()) {
        return Kelb::String();
    }
    if (s.y == e.y) {
        return lines[u32(s.y)].Mid(u32(s.x), u32(e.x - s.x));
    }
    // Lines are joined with a bare LF here, unlike in GetCaption: from (1, 0) to (2, 1) in "abc",
    // "def" gives "bc", LF, "de".
    Kelb::String text = lines[u32(s.y)].Mid(u32(s.x));
    text += "\n";
    for (i32 l = s.y + 1; l < e.y; ++l) {
        text += lines[u32(l)];
        text += "\n";
    }
    text += lines[u32(e.y)].Mid(0, u32(e.x));
    return text;
}

EDIT_TEMPLATE
void EDIT::SetSelection(const tPoint* start, const tPoint* end)
{
    if (!start || !end) {
        return;
    }
    // Four times -1 selects the whole text, with the cursor after its last character.
    if (start->x == -1 && start->y == -1 && end->x == -1 && end->y == -1) {
        anchorColumn = anchorLine = 0;
        cursorLine = u32(lines.size() - 1);
        cursorColumn = lines.back().Length();
    } else {
        // A column equal to the line's length is valid, being the place after the last character.
        // If either point is outside the text, the old selection stays.
        auto valid = [&](const tPoint& p) {
            return p.y >= 0 && u32(p.y) < lines.size() && p.x >= 0 && u32(p.x) <= lines[u32(p.y)].Length();
        };
        if (!valid(*start) || !valid(*end)) {
            return;
        }
        // The start becomes the anchor and the end the cursor, so a reversed pair keeps its
        // direction and the caret sits at the end given.
        anchorColumn = start->x;
        anchorLine = start->y;
        cursorColumn = u32(end->x);
        cursorLine = u32(end->y);
    }
    UpdateCaret(false);
}

EDIT_TEMPLATE
Kelb::String EDIT::FilterAllowed(const Kelb::String& text, const Kelb::String& allowed)
{
    // Keeps the order and drops what is not in the set, line feeds included unless they are
    // listed. An empty set would drop everything, so the caller asks for its length first.
    Kelb::String out;
    for (u32 i = 0; i < text.Length(); ++i) {
        if (allowed.Find(text[i]) != u32(-1)) {
            out += Kelb::String(text[i]);
        }
    }
    return out;
}

EDIT_TEMPLATE
void EDIT::InsertText(const tPoint& position, const Kelb::String& text)
{
    // A position outside the text is moved to the nearest valid one: negative values become 0, too
    // large ones the last line or the end of the line.
    u32 line = std::min(u32(std::max(position.y, 0)), u32(lines.size() - 1));
    const u32 column = std::min(u32(std::max(position.x, 0)), lines[line].Length());
    // The text behind the position is cut off and put back after the loop, so that the loop can
    // simply append to the current line.
    const Kelb::String tail = lines[line].Mid(column);
    Truncate(lines[line], column);
    XFont* font = this->font;
    ScrollBar* bar = verticalBar;
    const i64 usable = i64(this->ClientWidth()) - (bar ? bar->GetWidth() : 0);
    const i64 wWidth = font ? font->StringLength("W") : 0;
    bool breakPending = false;
    for (u32 i = 0; i < text.Length(); ++i) {
        // Unsigned, so that bytes from 128 up count as printable instead of as negative values
        // below 32.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The kept tail ends up on the current line, so it counts against the limit of a
        // character added there; a line feed takes the tail along to the new line.
        const u64 kept = c < 32 ? 0 : tail.Length();
        // The limit holds for one line, not for the whole text. With a limit of 5 and "ab" before
        // and "cd" behind the position, one character goes in; the next finds 3 + 2 and ends the
        // insertion. The value -1 becomes the largest u32, which means no limit.
        if (u64(lines[line].Length()) + kept >= u32(maxCharacters)) {
            break;
        }
        // Wraps before adding a character once the line comes within the width of one "W" of the
        // usable width. The part after the last blank moves to a new line and the blank is lost:
        // "hello wor" followed by "l" becomes "hello" and "worl".
        if ((this->style & kEditWordWrap) && font && !breakPending &&
            font->StringLength(lines[line]) >= usable - wWidth) {
            Kelb::String& current = lines[line];
            u32 blank = u32(-1);
            for (u32 k = current.Length(); k-- > 0;) {
                if (current[k] == ' ') {
                    blank = k;
                    break;
                }
            }
            if (blank != u32(-1)) {
                // Copied out before the insertion, because a growing vector may move its lines and
                // leave the reference current dangling.
                const Kelb::String after = current.Mid(blank + 1);
                Truncate(current, blank);
                lines.insert(lines.begin() + line + 1, after);
            } else {
                lines.insert(lines.begin() + line + 1, Kelb::String());
            }
            // The new line exists but is not yet the current one; the next printable character or
            // line feed steps onto it. Until then no second wrap may start.
            breakPending = true;
        }
        if (c >= 32) {
            if (breakPending) {
                ++line;
                breakPending = false;
            }
            lines[line] += Kelb::String(char(c));
        } else if (c == '\n') {
            // A line feed right after a wrap first steps onto the wrapped remainder, so the empty
            // line goes below it and not between the two halves. Other control characters match
            // neither branch and are dropped, so CR LF makes one break.
            if (breakPending) {
                ++line;
                breakPending = false;
            }
            lines.insert(lines.begin() + line + 1, Kelb::String());
            ++line;
        }
    }
    // Taken before the tail is put back, so the cursor stands between the inserted text and the
    // tail.
    cursorLine = line;
    cursorColumn = lines[line].Length();
    lines[line] += tail;
    KeepInsideText();
    UpdateCaret(false);
    UpdateScrollBars();
    if (this->style & kEditAutoScroll) {
        EnsureCursorLineVisible();
    }
}

EDIT_TEMPLATE
void EDIT::KeepInsideText()
{
    // The line is limited first, since CurrentLine needs a valid cursorLine. An anchor on a line
    // that no longer exists is dropped; one past the end of its line moves to that end.
    cursorLine = std::min(cursorLine, u32(lines.size() - 1));
    cursorColumn = std::min(cursorColumn, CurrentLine().Length());
    if (HasAnchor()) {
        if (anchorLine < 0 || anchorColumn < 0 || u32(anchorLine) >= lines.size()) {
            ClearAnchor();
        } else {
            anchorColumn = i32(std::min(u32(anchorColumn), lines[u32(anchorLine)].Length()));
        }
    }
}

EDIT_TEMPLATE
void EDIT::DropIdleAnchor()
{
    // An anchor left on the cursor would turn the next cursor movement into a selection, so key
    // and character input begin by dropping it.
    if (HasAnchor() && !HasSelection()) {
        ClearAnchor();
    }
}

EDIT_TEMPLATE
void EDIT::ReplaceSelection(const Kelb::String& text)
{
    // The selection may be older than the last change of the text, so it is brought inside before
    // its columns are used. Without a selection nothing happens, not even the insertion; callers
    // then use InsertText themselves.
    KeepInsideText();
    tPoint s, e;
    if (!GetSelection(&s, &e)) {
        return;
    }
    if (s.y == e.y) {
        lines[u32(s.y)].Erase(u32(s.x), u32(e.x - s.x));
    } else {
        Truncate(lines[u32(s.y)], u32(s.x));
        lines[u32(e.y)] = lines[u32(e.y)].Mid(u32(e.x));
        lines.erase(lines.begin() + s.y + 1, lines.begin() + e.y);
    }
    cursorColumn = u32(s.x);
    cursorLine = u32(s.y);
    // Must precede InsertText, which keeps an existing anchor and moves the cursor: the inserted
    // text would come out selected.
    ClearAnchor();
    InsertText(s, text);
    cursorColumn = std::min(cursorColumn, CurrentLine().Length());
    UpdateCaret(false);
    UpdateScrollBars();
}

// ---- caret and scrolling ----

EDIT_TEMPLATE
void EDIT::UpdateCaret(bool keepScroll)
{
    XFont* font = this->font;
    if (!font) {
        return;
    }
    // Without auto-scroll the first visible column is left as it is, whatever the caller asked
    // for.
    const bool keep = (this->style & kEditAutoScroll) ? keepScroll : true;
    if (!keep && cursorColumn < firstVisibleColumn) {
        // Steps of three down to the cursor or below it, at most to 0.
        const u32 steps = (firstVisibleColumn - cursorColumn + 2) / 3;
        // First visible column 10 and cursor 5 give (5 + 2) / 3 = 2 steps and column 4; cursor 9
        // gives one step and column 7.
        firstVisibleColumn = u32(std::max<i64>(i64(firstVisibleColumn) - 3 * i64(steps), 0));
    }
    const Kelb::String& line = CurrentLine();
    caretX = 0;
    if (firstVisibleColumn < line.Length()) {
        // Two widths of "W" are kept free at the right, so the text scrolls before the caret
        // reaches the edge.
        const i64 avail = i64(this->width) - 2 * i64(font->StringLength("W"));
        const i32 spacing = font->LetterSpacing();
        const u32 end = std::min(cursorColumn, line.Length());
        // Each character is measured once: the sum up to the cursor loses the characters
        // scrolled past, three at a time, but never scrolls past the cursor, so a narrow
        // field or a very wide character ends the loop.
        std::vector<i64> widths;
        widths.reserve(end > firstVisibleColumn ? end - firstVisibleColumn : 0);
        i64 sum = 0;
        for (u32 i = firstVisibleColumn; i < end; ++i) {
            widths.push_back(i64(font->StringLength(Kelb::String(line[i]))) + spacing);
            sum += widths.back();
        }
        const u32 first = firstVisibleColumn;
        // With width 100, characters and "W" 10 wide, no spacing and the cursor at column 10, the
        // sum 100 reaches the available 80. One step makes column 3 the first visible one and
        // leaves the caret at 70.
        while (!keep && sum >= avail && firstVisibleColumn < cursorColumn) {
            const u32 next = std::min(firstVisibleColumn + 3, cursorColumn);
            for (u32 i = firstVisibleColumn; i < next && i < end; ++i) {
                sum -= widths[i - first];
            }
            firstVisibleColumn = next;
        }
        caretX = ClampI32(sum);
    }
    tRect client(0, 0, this->ClientWidth(), this->ClientHeight());
    // So far caretX counts from the start of the visible text; the origin adds what the alignment
    // shifts the line by.
    const i64 x = i64(caretX) + ComponentDisplayerBase::TextOrigin(font, line, this->textAlignment, client).x;
    caretX = ClampI32(x);
}

EDIT_TEMPLATE
bool EDIT::GetCaretRect(tRect* out)
{
    if (!out || !this->IsEnabled() || !this->HasFocus()) {
        return false;
    }
    // The caret shows during the first half of each one-second blink phase. In the other half the
    // rectangle is emptied, whereas the return above leaves it unchanged.
    if (blinkPhase > 0.5f) {
        *out = tRect();
        return false;
    }
    const i64 h = this->font ? this->font->StringHeight(Kelb::String()) : this->height;
    const i64 top = (this->style & kEditMultiLine) ? (i64(cursorLine) - i64(firstVisibleLine)) * h
                                                   : (this->ClientHeight() - h) / 2;
    *out = tRect(caretX, ClampI32(top), ClampI32(i64(caretX) + 2), ClampI32(top + h));
    return true;
}

EDIT_TEMPLATE
void EDIT::UpdateScrollBars()
{
    ScrollBar* horizontal = horizontalBar;
    if (horizontal) {
        if (this->style & kEditWordWrap) {
            horizontal->SetVisible(false);
        }
        horizontal->SetRange(0, 2000, 0);
    }
    ScrollBar* vertical = verticalBar;
    // A multi-line edit whose bars are gone still counts its visible lines.
    if (vertical || (this->style & kEditMultiLine)) {
        i32 h = this->font ? this->font->StringHeight("\xC4\xD6\xDC\xDFyg") : 20;
        // At least 1, because it divides the client height below.
        h = std::max(h, 1);
        const i32 hh = horizontal ? horizontal->GetHeight() : 0;
        // Counts whole lines above the horizontal bar and at least one: a client height of 100, a
        // bar of 20 and lines of 16 give 5.
        visibleLines = u32(std::max<i64>((i64(this->ClientHeight()) - hh) / h, 1));
    }
    if (vertical) {
        // The bar follows the first visible line; setting its range may move its slider.
        const u32 first = firstVisibleLine;
        // The range ends where the last line stands at the bottom: 12 lines with 5 visible give 0
        // to 7. With fewer lines than fit, the unsigned subtraction would wrap around, hence the
        // separate case.
        if (lines.size() < visibleLines) {
            vertical->SetRange(0, 0, 0);
        } else {
            vertical->SetRange(0, i32(lines.size() - visibleLines), 0);
        }
        vertical->SetScrollPosition(i32(first));
        // Read back from the bar, so that text and slider agree on the position the bar has
        // accepted.
        firstVisibleLine = u32(std::max(vertical->GetScrollPosition(), 0));
    }
}

EDIT_TEMPLATE
void EDIT::EnsureCursorLineVisible()
{
    if (cursorLine < firstVisibleLine) {
        firstVisibleLine = cursorLine;
    } else if (cursorLine >= firstVisibleLine + visibleLines) {
        firstVisibleLine = cursorLine - visibleLines + 1;
    }
    if (ScrollBar* bar = verticalBar) {
        bar->SetScrollPosition(i32(firstVisibleLine));
    }
}

EDIT_TEMPLATE
void EDIT::Update(f32 elapsed)
{
    Base::Update(elapsed);
    blinkPhase += elapsed;
    if (blinkPhase >= 1.0f) {
        // Keeps the fraction, so a long step such as 2.3 seconds goes on at 0.3 instead of
        // restarting the blink.
        blinkPhase = std::fmod(blinkPhase, 1.0f);
    }
}

EDIT_TEMPLATE
void EDIT::OnCaptureLost()
{
    // A normal button-up has cleared mouseSelecting before it releases the capture, so this acts
    // when the capture is lost during a drag. What was selected until then stays selected.
    if (!mouseSelecting) {
        return;
    }
    mouseSelecting = 0;
    if (!HasSelection()) {
        ClearAnchor();
    }
}

// ---- style and XML ----

EDIT_TEMPLATE
u32 EDIT::SetStyle(u32 set, u32 clear)
{
    const u32 s = Base::SetStyle(set, clear);
    // Under word wrap lines do not run past the width, so the horizontal bar gets height 0 and the
    // layout in kSetSize gives its room to the text.
    if (ScrollBar* bar = horizontalBar) {
        bar->SetSize(bar->GetWidth(), (s & kEditWordWrap) ? 0 : 20);
    }
    if (s & kEditMultiLine) {
        // Bars made here, when an edit becomes multi-line later, have the ID 0, unlike those from
        // the constructor.
        if (!horizontalBar || !verticalBar) {
            MakeBars(0, 0);
            this->SetSize(this->width, this->height);
        }
    } else if (horizontalBar || verticalBar) {
        ForgetBars();
    }
    return this->style;
}

EDIT_TEMPLATE
void EDIT::ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment)
{
    Base::ParseXML(element, environment);
    if (!element) {
        return;
    }
    // An absent attribute leaves the setting as it was. Neither value is applied to the text
    // already held, just to later input.
    if (element->HasAttribute("AllowedCharacters")) {
        allowedCharacters = element->Attribute("AllowedCharacters");
    }
    if (element->HasAttribute("MaxCharacters")) {
        maxCharacters = Kelb::Convert::ToI32(element->Attribute("MaxCharacters"));
    }
}

// ---- events ----

EDIT_TEMPLATE
bool EDIT::ProcessEvent(const OutputEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kOutScrollPosition) {
        if (verticalBar && e.component == verticalBar) {
            // The vertical position needs no caret update, since GetCaretRect works out the row
            // when asked. The horizontal one does, because caretX is measured from the first
            // visible column.
            firstVisibleLine = u32(std::max<EventParam>(e.param1, 0));
        } else if (horizontalBar && e.component == horizontalBar) {
            firstVisibleColumn = u32(std::max<EventParam>(e.param1, 0));
            // Keeping the scroll matters here: otherwise a cursor outside the view would pull the
            // text back at once.
            UpdateCaret(true);
        }
    }
    return false;
}

EDIT_TEMPLATE
void EDIT::HitPosition(const ComponentEvent& e)
{
    XFont* font = this->font;
    const tRect client(0, 0, this->ClientWidth(), this->ClientHeight());
    const tPoint o = ComponentDisplayerBase::TextOrigin(font, Kelb::String(), this->textAlignment, client);
    // While the edit holds the capture its mouse events come in its own coordinates, not in
    // those of its client area.
    tPoint p(e.x, e.y);
    if (HoldsCapture(this)) {
        tPoint origin;
        this->GetClientOrigin(&origin);
        p = tPoint(p.x - origin.x, p.y - origin.y);
    }
    const i64 mx = i64(p.x) - o.x;
    i64 line = 0;
    if (font) {
        const i32 h = font->StringHeight(Kelb::String());
        if (h != 0) {
            line = i64(firstVisibleLine) + (i64(p.y) - o.y) / h;
            if (line < 0) {
                line = 0;
                cursorLine = 0;
            }
        }
    }
    const bool exists = line < i64(lines.size());
    if (mx <= 0) {
        cursorColumn = 0;
        if (exists) {
            cursorLine = u32(line);
        }
    } else if (exists) {
        cursorLine = u32(line);
        const Kelb::String& text = lines[u32(line)];
        const i32 spacing = font ? font->LetterSpacing() : 0;
        // The start of this line relative to the origin used for mx, which was taken for an empty
        // string; the two differ when the alignment shifts the text.
        i64 px = i64(ComponentDisplayerBase::TextOrigin(font, text, this->textAlignment, client).x) - o.x;
        bool found = false;
        for (u32 i = firstVisibleColumn; i < text.Length(); ++i) {
            const i64 w = font ? font->StringLength(Kelb::String(text[i])) : 0;
            if (px <= mx && mx < px + w) {
                // The nearer side of the character wins: at width 10 an offset of 6 puts the
                // cursor behind it, an offset of 5 before it.
                cursorColumn = mx - px > w / 2 ? i + 1 : i;
                found = true;
                break;
            }
            px += w + spacing;
        }
        if (!found && px < mx) {
            cursorColumn = text.Length();
        }
    }
    cursorColumn = std::min(cursorColumn, CurrentLine().Length());
    // The button press clears the anchor; the first move of the drag sets it here, after the
    // column is known, and later moves carry the cursor away from it.
    if (mouseSelecting && exists && lines[u32(line)].Length() != 0 && !HasAnchor()) {
        anchorColumn = i32(cursorColumn);
        anchorLine = i32(line);
    }
    UpdateCaret(false);
}

EDIT_TEMPLATE
bool EDIT::ExtendSelection(bool extend)
{
    // Prepares the selection for a cursor key and tells whether the cursor should move. It has to
    // run before the move, since a new anchor is taken from the cursor. Without the extend bit an
    // existing selection is dropped and the key does nothing more.
    const bool selection = HasSelection();
    if (extend) {
        if (!selection && CurrentLine().Length() != 0) {
            anchorColumn = i32(cursorColumn);
            anchorLine = i32(cursorLine);
        }
        return true;
    }
    if (selection) {
        ClearAnchor();
        return false;
    }
    return true;
}

EDIT_TEMPLATE
bool EDIT::ProcessKey(const ComponentEvent& e)
{
    KeepInsideText();
    DropIdleAnchor();
    const u16 k = e.key;
    const bool extend = (e.param & kKeyExtend) != 0;
    const bool modifier = (e.param & kKeyModifier) != 0;
    const bool multi = (this->style & kEditMultiLine) != 0;
    if (Keys::IsDelete(k)) {
        if (HasSelection()) {
            ReplaceSelection(Kelb::String());
            ClearAnchor();
        } else if (cursorColumn < CurrentLine().Length()) {
            CurrentLine().Erase(cursorColumn, 1);
        } else if (cursorLine + 1 < lines.size()) {
            // At the end of a line the next one is appended to it: "ab" and "cd" become "abcd"
            // with the cursor between them.
            CurrentLine() += lines[cursorLine + 1];
            lines.erase(lines.begin() + cursorLine + 1);
        } else {
            // At the end of the text nothing is deleted, so no change is reported.
            return true;
        }
        UpdateScrollBars();
        this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
        return true;
    }
    if (Keys::IsHome(k)) {
        if (modifier) {
            if (cursorLine == 0) {
                return true;
            }
            if (!ExtendSelection(extend)) {
                return true;
            }
            cursorLine = 0;
            firstVisibleLine = 0;
            caretX = 0;
            cursorColumn = std::min(cursorColumn, CurrentLine().Length());
            if (ScrollBar* bar = verticalBar) {
                bar->SetScrollPosition(0);
            }
        } else if (cursorColumn == 0 || !ExtendSelection(extend)) {
            return true;
        }
        cursorColumn = 0;
        firstVisibleColumn = 0;
        UpdateCaret(false);
        UpdateScrollBars();
        return true;
    }
    if (Keys::IsEnd(k)) {
        if (modifier) {
            // ExtendSelection stands last because it changes the anchor; it must not run when the
            // cursor has nowhere to go.
            if (cursorLine + 1 >= lines.size() || !ExtendSelection(extend)) {
                return true;
            }
            cursorLine = u32(lines.size() - 1);
            cursorColumn = CurrentLine().Length();
            UpdateCaret(false);
            UpdateScrollBars();
            EnsureCursorLineVisible();
            return true;
        }
        if (cursorColumn >= CurrentLine().Length() || !ExtendSelection(extend)) {
            return true;
        }
        cursorColumn = CurrentLine().Length();
        UpdateCaret(false);
        UpdateScrollBars();
        return true;
    }
    if (Keys::IsUp(k) || Keys::IsDown(k)) {
        if (!multi) {
            return Base::ProcessEvent(e);
        }
        const bool up = Keys::IsUp(k);
        if ((up && cursorLine == 0) || (!up && cursorLine + 1 >= lines.size())) {
            ClearAnchor();
        } else if (ExtendSelection(extend)) {
            cursorLine = up ? cursorLine - 1 : cursorLine + 1;
            // The column is cut to the shorter line and not remembered: from column 20 through a
            // line of 5 characters the cursor arrives at column 5 in the next one too.
            cursorColumn = std::min(cursorColumn, CurrentLine().Length());
            UpdateCaret(false);
            UpdateScrollBars();
            // Comes after UpdateScrollBars, which recounts the visible lines and sets the bar's
            // range that this call depends on.
            EnsureCursorLineVisible();
        }
        return Base::ProcessEvent(e);
    }
    if (Keys::IsLeft(k) || Keys::IsRight(k)) {
        const bool left = Keys::IsLeft(k);
        if ((left && cursorColumn == 0) || (!left && cursorColumn >= CurrentLine().Length())) {
            ClearAnchor();
        } else if (ExtendSelection(extend)) {
            // Moves within the line; at either end the branch above is taken, so the cursor does
            // not pass to the neighbouring line.
            cursorColumn = left ? cursorColumn - 1 : cursorColumn + 1;
            UpdateCaret(false);
            UpdateScrollBars();
        }
        return true;
    }
    if (k == Keys::kC || k == Keys::kX || k == Keys::kV) {
        // Without the modifier these are ordinary letters, whose text arrives separately as
        // kCharacter.
        if (!modifier) {
            return Base::ProcessEvent(e);
        }
        if (k == Keys::kV) {
            Kelb::String text;
            if (PasteFromClipboard(&text)) {
                // Pasted text is filtered as a whole, so unwanted characters vanish and the rest
                // goes in. The length limit is applied later by InsertText.
                if (allowedCharacters.Length() != 0) {
                    text = FilterAllowed(text, allowedCharacters);
                }
                if (HasSelection()) {
                    ReplaceSelection(text);
                } else {
                    InsertText(GetCursor(), text);
                }
                this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
            }
            return true;
        }
        const Kelb::String selected = GetSelectedText();
        // With nothing selected, copying and cutting leave the clipboard as it is.
        if (selected.Length() != 0) {
            CopyToClipboard(selected);
            if (k == Keys::kX) {
                ReplaceSelection(Kelb::String());
                // Cutting changes the text as much as deleting does.
                this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
            }
        }
        return true;
    }
    if (k == Keys::kBackspace) {
        if (HasSelection()) {
            ReplaceSelection(Kelb::String());
            ClearAnchor();
        } else if (cursorColumn == 0) {
            return true;
        } else {
            // Erases in front of the cursor and then steps back: in "abc" with the cursor at 2
            // this leaves "ac" and the cursor at 1.
            CurrentLine().Erase(cursorColumn - 1, 1);
            --cursorColumn;
            UpdateCaret(false);
            UpdateScrollBars();
        }
        this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
        return true;
    }
    if (Keys::IsEnter(k)) {
        // Remembered because the selection is gone afterwards, while a change must still be
        // reported in the branches that add no text.
        const bool removed = HasSelection();
        if (removed) {
            ReplaceSelection(Kelb::String());
            ClearAnchor();
        }
        // With this style Enter inserts no line, even in a multi-line edit. The Enter event is
        // posted before the change event.
        if (this->style & kEditEnterEvent) {
            this->PostEvent(kOutEditEnter, 0, 0, 0, 0);
            if (removed) {
                UpdateScrollBars();
                this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
            }
        } else if (multi) {
            // The rest is copied before the line is cut: "hello" with the cursor at 2 becomes "he"
            // and "llo", with the cursor at the start of the second.
            const Kelb::String tail = CurrentLine().Mid(cursorColumn);
            Truncate(CurrentLine(), cursorColumn);
            lines.insert(lines.begin() + cursorLine + 1, tail);
            ++cursorLine;
            cursorColumn = 0;
            UpdateCaret(false);
            EnsureCursorLineVisible();
            UpdateScrollBars();
            this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
        } else if (removed) {
            UpdateScrollBars();
            this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
        }
        return true;
    }
    return Base::ProcessEvent(e);
}

EDIT_TEMPLATE
bool EDIT::ProcessCharacter(const ComponentEvent& e)
{
    if ((this->style & kEditReadOnly) || !this->IsEnabled() || e.key < 32 || e.key > 255) {
        return Base::ProcessEvent(e);
    }
    char c = char(e.key);
    // The set is compared with the character as typed, before the case styles change it: if it
    // holds just capitals, a small letter is refused even under kEditUpperCase. Refused characters
    // go on to the base class, while those failing the number styles below are swallowed.
    if (allowedCharacters.Length() != 0 && allowedCharacters.Find(c) == u32(-1)) {
        return Base::ProcessEvent(e);
    }
    KeepInsideText();
    DropIdleAnchor();
    const Kelb::String& line = CurrentLine();
    // A minus sign is accepted by the number styles at column 0 and nowhere else.
    const bool minusAllowed = c == '-' && cursorColumn == 0 && !(this->style & kEditNoMinus);
    if ((this->style & kEditInteger) && !IsDigit(c) && !minusAllowed) {
        return true;
    }
    // One decimal point is allowed in a line, so after "1.5" another is ignored.
    if ((this->style & kEditDecimal) && !IsDigit(c) && !minusAllowed && !(c == '.' && line.Find('.') == u32(-1))) {
        return true;
    }
    // A full line still accepts a character that replaces a selection.
    if (maxCharacters != -1 && line.Length() >= u32(maxCharacters) && !HasSelection()) {
        return true;
    }
    if (this->style & kEditLowerCase) {
        c = ToLower(c);
    }
    if (this->style & kEditUpperCase) {
        c = ToUpper(c);
    }
    if (HasSelection()) {
        ReplaceSelection(Kelb::String(c));
    } else {
        InsertText(GetCursor(), Kelb::String(c));
    }
    UpdateCaret(false);
    UpdateScrollBars();
    this->PostEvent(kOutEditChanged, 0, 0, 0, 0);
    return true;
}

EDIT_TEMPLATE
bool EDIT::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    // While the edit or a parent is hidden, input counts as handled and changes nothing.
    if (IsInputEvent(e.type) && this->IsHiddenInTree()) {
        return true;
    }
    switch (e.type) {
    case kMouseMove:
        if (this->IsEnabled() && (e.buttons & 1)) {
            HitPosition(e);
        }
        break;
    case kMouseWheel:
        if (ScrollBar* bar = verticalBar) {
            // The wheel is left to the bar; a new position comes back as kOutScrollPosition.
            return bar->ProcessEvent(e);
        }
        break;
    case kLeftDown:
        if (this->IsEnabled()) {
            ClearAnchor();
            Component::SetCapture();
            mouseSelecting = 1;
        }
        break;
    case kLeftUp:
        // Cleared before the capture is released, so that OnCaptureLost finds no drag to end.
        mouseSelecting = 0;
        ReleaseCaptureOf(this);
        if (this->IsEnabled() && !HasSelection()) {
            ClearAnchor();
        }
        break;
    case kKeyDown:
        if (this->IsEnabled() && !(this->style & kEditReadOnly)) {
            return ProcessKey(e);
        }
        break;
    case kCharacter: return ProcessCharacter(e);
    case kSetSize: {
        // The base class handles the new size first, because the client area read below depends on
        // it.
        Base::ProcessEvent(e);
        ScrollBar* vertical = verticalBar;
        ScrollBar* horizontal = horizontalBar;
        const i32 cw = this->ClientWidth(), ch = this->ClientHeight();
        // The bars keep their thickness and share the corner out: with both 20 thick in 200 by
        // 100, the vertical one gets height 80 and the horizontal one width 180. A bar of height 0
        // leaves the full height to the other.
        const i32 vw = vertical ? vertical->GetWidth() : 0, hh = horizontal ? horizontal->GetHeight() : 0;
        if (vertical) {
            vertical->SetPosition(ClampI32(i64(cw) - vw), 0);
            vertical->SetSize(vw, ClampI32(i64(ch) - hh));
        }
        if (horizontal) {
            horizontal->SetPosition(0, ClampI32(i64(ch) - hh));
            horizontal->SetSize(ClampI32(i64(cw) - vw), hh);
        }
        UpdateScrollBars();
        return true;
    }
    default: break;
    }
    return Base::ProcessEvent(e);
}

// The member bodies are in this file, so an edit with other base or bar types needs its
// instantiation here as well.
template class AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton>;

// ---- GUIEdit ----

GUIEdit::GUIEdit(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton>(x, y, width, height, style, id)
{
    // Replaces the alignment set by the base constructor. Bit 0x10 of the multi-line value is
    // masked out again before the text is drawn.
    textAlignment = (style & kEditMultiLine) ? 0x11 : 13;
    SetColor(15, IsEnabled() ? GetColor(5) : GUIComponent::DefaultColor(15), false);
    SetEdge(1, 0);
}

ICloneAble* GUIEdit::Clone() const
{
    // The copy constructor of the base gives the clone its own bars, so the two edits scroll
    // independently.
    auto* copy = new GUIEdit(*this);
    copy->className = "Edit";
    return copy;
}

bool GUIEdit::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kEnable) {
        // Colour 15 depends on the enabled state and is chosen as in the constructor, so both
        // places have to change together.
        SetColor(15, e.param ? GetColor(5) : GUIComponent::DefaultColor(15), false);
    }
    return AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton>::ProcessEvent(e);
}

void GUIEdit::DisplayWidget(GUIComponentDisplayer* d)
{
    tRect caret;
    // Drawn first, so selection and text are painted over the caret.
    if (GetCaretRect(&caret)) {
        d->FillRect(caret.left, caret.top, caret.Width(), caret.Height(), GetColor(32), 0, 0, 0);
    }
    const i32 lineHeight = GUIComponentDisplayer::LineHeight(font);
    const i32 ch = ClientHeight(), cw = ClientWidth();
    // Counts whole rows, with at least one, so a field lower than its font still shows its line.
    // The font and height tests also prevent a division by zero.
    const i32 rowCount = std::max(font && lineHeight > 0 ? ch / lineHeight : 1, 1);
    const bool multi = (style & kEditMultiLine) != 0;
    tPoint s, e;
    const bool selection = GetSelection(&s, &e);
    const i32 spacing = GUIComponentDisplayer::LetterSpacing(font);
    auto advance = [&](const Kelb::String& piece) {
        // The spacing after the last character is added so that the next piece starts in the right
        // place; an empty piece takes no room at all.
        return piece.Length() ? i64(GUIComponentDisplayer::TextWidth(font, piece)) + spacing : 0;
    };
    // The selected columns [from, to) of line l, clipped to the visible part.
    auto selectedRange = [&](u32 l, u32* from, u32* to) {
        if (!selection || i32(l) < s.y || i32(l) > e.y) {
            return false;
        }
        const u32 len = lines[l].Length();
        *from = i32(l) == s.y ? u32(s.x) : 0;
        *to = i32(l) == e.y ? u32(e.x) : len;
        *from = std::max(*from, firstVisibleColumn);
        *to = std::min(*to, len);
        return *from < *to;
    };
    if (selection && font) {
        i64 y = multi ? 0 : (i64(ch) - lineHeight) / 2;
        // The backgrounds of the selected parts are filled in a pass of their own, so that they
        // lie under the text drawn afterwards.
        for (i32 r = 0; r < rowCount && firstVisibleLine + u32(r) < lines.size(); ++r, y += lineHeight) {
            const u32 l = firstVisibleLine + u32(r);
            u32 from = 0, to = 0;
            if (!selectedRange(l, &from, &to)) {
                continue;
            }
            i64 x0 = 0;
            const i64 whole = GUIComponentDisplayer::TextWidth(font, lines[l]);
            // The low two bits of the alignment decide: 3 centres the line, 2 puts it at the
            // right, and otherwise it starts at 0.
            if ((textAlignment & 3) == 3) {
                x0 += (cw - whole) / 2;
            } else if (textAlignment & 2) {
                x0 = cw - whole;
            }
            x0 += advance(lines[l].Mid(firstVisibleColumn, from - firstVisibleColumn));
            const Kelb::String piece = lines[l].Mid(from, to - from);
            d->FillRect(ClampI32(x0), ClampI32(y), ClampI32(advance(piece)), lineHeight, GUIComponent::DefaultColor(13),
                        0, 0, 0);
        }
    }
    const tRect client(0, 0, cw, ch);
    const u32 flags = textAlignment & ~0x10u;
    i64 y = 0;
    const i32 step = font ? lineHeight : 12;
    for (i32 r = 0; r < rowCount && firstVisibleLine + u32(r) < lines.size(); ++r, y += step) {
        const u32 l = firstVisibleLine + u32(r);
        const Kelb::String& line = lines[l];
        // A line scrolled out at the left draws nothing but still takes up its row, as y advances
        // in the loop header.
        if (line.Length() <= firstVisibleColumn) {
            continue;
        }
        u32 from = 0, to = 0;
        if (!selectedRange(l, &from, &to)) {
            d->DrawText(font, 0, ClampI32(y), line.Mid(firstVisibleColumn), flags, GetColor(8), &client);
            continue;
        }
        const Kelb::String before = line.Mid(firstVisibleColumn, from - firstVisibleColumn);
        const Kelb::String inside = line.Mid(from, to - from);
        const Kelb::String after = line.Mid(to);
        // The line is drawn in up to three pieces, x growing by the advance of each. The middle
        // one needs no length test, because selectedRange returns true just for a range that is
        // not empty.
        i64 x = 0;
        if (before.Length()) {
            d->DrawText(font, 0, ClampI32(y), before, flags, GetColor(8), &client);
            x += advance(before);
        }
        d->DrawText(font, ClampI32(x), ClampI32(y), inside, flags, GetColor(14), &client);
        x += advance(inside);
        if (after.Length()) {
            d->DrawText(font, ClampI32(x), ClampI32(y), after, flags, GetColor(8), &client);
        }
    }
}
