// Fakes for the GUI tests and the GUI fuzz harness: a renderer that records its calls, a
// fixed-width font, an output-event recorder and a probe component.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "../NullRenderer.h"
#include "gui/GUIComponent.h"
#include "gui/GUIComponentDisplayer.h"

namespace guitest {

// Every letter is 10 wide, a blank 5; lines are 10 high.
class FakeFont : public XFont {
public:
    // Anything but a blank counts 10, line breaks and tabs included, so "ab c" is 35 wide and an
    // empty text 0.
    i32 StringLength(const Kelb::String& text) override
    {
        i32 w = 0;
        for (u32 i = 0; i < text.Length(); ++i) w += text[i] == ' ' ? 5 : 10;
        return w;
    }
    // The height ignores the text, even one with line breaks, so the height of several lines has
    // to come from the layout code.
    i32 StringHeight(const Kelb::String&) override { return 10; }
    i32 TextLength(const char* text) override { return text ? StringLength(text) : 0; }
    i32 TextHeight(const char*) override { return 10; }
    void Reload() override {}
    void ClearLetters() override {}
    bool Load(const Kelb::String&, u32, u32) override { return false; }
    bool Load(const char*, u32, u32) override { return false; }
    bool LoadFontSquare(const Kelb::String&, u32, u32) override { return false; }
    bool LoadFontSquare(const char*, u32, u32) override { return false; }
    void BuildLettersFromGrid(u32, XTexture*, const Kelb::Graphic::ImageData*) override {}
    void Hook() override {}
    f32 DrawLetterScaled(f32, f32, u8, f32, f32, u32, u32, u32, u32, u32) override { return 0; }
    i32 DrawLetter(i32, i32, u8, u32, u32) override { return 0; }
    // The font's own drawing leaves no trace; text shows up in a test only through the renderer's
    // text calls.
    void DrawTextScaled(i32, i32, const Kelb::String&, f32, f32, u32, u32, u32, u32, u32) override {}
    void DrawText(i32, i32, const Kelb::String&, u32, u32) override {}
    void DrawText3D(const vector3&, const Kelb::String&, const f32[2], u32) override {}
};

// Records the drawing calls as text lines, e.g. "rect 1 2 3 4 ff0000ff" or "viewport 0 0 10 10".
class RecordingRenderer : public fakes::NullRenderer {
public:
    std::vector<std::string> calls;

    // The format is argument 2 and the values start at 3 because the hidden this pointer counts as
    // the first.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts a longer line to 255 characters, so a long text is recorded shortened
        // rather than overrunning the buffer.
        char buf[256];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buf, sizeof buf, fmt, args);
        va_end(args);
        calls.emplace_back(buf);
    }
    // The calls that start with prefix.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        // Keeps the order of the calls. The prefix must match at the start, so "text" does not
        // find "stext" lines, but it does find "texture" ones.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    void SetState(u32 s, u32 v, u32 st) override { Log("state %u %u %u", s, v, st); }
    void SetViewport(const XViewport* v) override
    {
        // Keeps the viewport as current state besides logging it; v is read without a check and
        // must not be null.
        viewport = *v;
        Log("viewport %u %u %u %u", v->X, v->Y, v->Width, v->Height);
    }
    // Logs just whether a texture is given, since an address would make the expected text differ
    // between runs.
    void SetTexture(u32, XTexture* t) override { Log("texture %s", t ? "set" : "null"); }
    void SetBlendMode(u32 m) override { Log("blend %u", m); }
    void RenderText(XFont*, i32 x, i32 y, const char* t, u32 c, u32) override { Log("text %d %d %s %08x", x, y, t, c); }
    // Writes the same line as RenderText, so a test does not depend on which of the two calls the
    // displayer uses.
    void RenderString(XFont*, i32 x, i32 y, const Kelb::String& t, u32 c, u32) override
    {
        Log("text %d %d %s %08x", x, y, t.CStr(), c);
    }
    void RenderTextScaled(XFont*, i32 x, i32 y, const Kelb::String& t, f32 sx, f32 sy, u32 c, u32, u32, u32,
                          u32) override
    {
        Log("stext %d %d %s %.2f %.2f %08x", x, y, t.CStr(), sx, sy, c);
    }
    void RenderLine(const tPoint* a, const tPoint* b, u32 c, u32, u32) override
    {
        Log("line %d %d %d %d %08x", a->x, a->y, b->x, b->y, c);
    }
    void RenderBox(const tPoint* p, const tPoint* s, u32 c, u32) override
    {
        Log("box %d %d %d %d %08x", p->x, p->y, s->x, s->y, c);
    }
    void RenderRect(i32 x, i32 y, i32 w, i32 h, u32 c1, u32, u32, u32, u32) override
    {
        // Of the corner colours only the first is recorded, so a gradient looks like a plain fill
        // here.
        Log("rect %d %d %d %d %08x", x, y, w, h, c1);
    }
    void RenderSection(i32 x, i32 y, const XTextureSection* s, u32 c, i32 w, i32 h, i32, u32) override
    {
        // The section's own size comes first, then the width and height arguments.
        Log("section %d %d %dx%d %d %d %08x", x, y, s->Width, s->Height, w, h, c);
    }
    void SetOffset(const tPoint* o) override
    {
        offset = *o;
        Log("offset %d %d", o->x, o->y);
    }
};

// Records the output events that reach it.
class OutputRecorder : public EventListener<GUI::OutputEvent> {
public:
    std::vector<GUI::OutputEvent> events;
    bool ProcessEvent(const GUI::OutputEvent& e) override
    {
        // Copies the event, but a pointer carried in its parameters is copied as a pointer and may
        // be stale by the time a test looks at it.
        events.push_back(e);
        return false;
    }
    std::vector<u32> Types() const
    {
        std::vector<u32> t;
        for (const auto& e : events) t.push_back(e.type);
        return t;
    }
};

// A plain skinnable component that logs its Display calls and updates.
class Probe : public GUIComponent {
public:
    using GUIComponent::GUIComponent;
    // Not owned; null keeps the probe silent. The tests' vectors end before the fixture's
    // displayer, so no probe may be drawn or updated during teardown.
    std::vector<std::string>* log = nullptr;
    std::string name;
    void DisplayWidget(GUIComponentDisplayer*) override
    {
        // Does not call the base class, so the probe's own content draws nothing and recorded
        // rectangles come from elsewhere, such as its edge.
        if (log) log->push_back("draw " + name);
    }
    void Update(f32) override
    {
        // The base class's update is not called either, and children are not visited from here;
        // the displayer's walk reaches them.
        if (log) log->push_back("update " + name);
    }
};

} // namespace guitest
