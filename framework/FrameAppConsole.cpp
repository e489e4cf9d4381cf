// The console overlay of the application: opening, line editing and drawing; and the
// failures told to the user there and on standard error.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "backends/XInput.h"
#include "framework/FrameApp.h"

namespace {

// Runs the text console in two forms: drawn by the renderer when there is one, otherwise painted
// with GDI straight into the window. Typed characters gather in consoleInput until Enter sends
// them out as a kConsoleLine event. Messages for the user pass through TellLine, which writes them
// to the log, to standard error and, while the console is open, to its lines.
constexpr i32 kLineHeight = 14;
constexpr i32 kInputLineY = 465;
constexpr u32 kTextColour = 0xFFFFFFFF;

void TellLine(XFrameApp& app, const char* format, va_list args)
{
    char text[Kelb::Gamebase::Console::kLineBuffer];
    // Text that does not fit the buffer is cut here, and each output below gets the same cut line.
    std::vsnprintf(text, sizeof text, format, args);
    // Paths as the user's system writes them.
    std::replace(text, text + std::strlen(text), '\\', '/');
    // The finished text goes through "%s" because it may itself hold per cent signs, which must
    // not be read as a format again.
    DebugLog("%s", text);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
    std::fflush(stderr);
    if (app.IsConsoleOpen()) {
        app.Print("%s", text);
    }
}

} // namespace

void XFrameApp::TellUser(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TellLine(*this, format, args);
    va_end(args);
}

void XFrameApp::BackEndRefused(const char* why)
{
    TellUser("%s", why);
}

bool XFrameApp::NoteWrite(const char* kind, bool ok, const char* format, ...)
{
    if (ok) {
        failedWrites.erase(kind);
        return false;
    }
    // The insert succeeds only when the kind is not yet in the set. For one kind, the results
    // failed, failed, ok, failed are therefore told at the first and the fourth write.
    if (!failedWrites.insert(kind).second) {
        return false;
    }
    va_list args;
    va_start(args, format);
    TellLine(*this, format, args);
    va_end(args);
    return true;
}

void XFrameApp::ToggleConsole()
{
    consoleOpen = consoleOpen ? 0 : 1;
    if (!consoleOpen) {
        if (input) {
            input->Initialize(Kelb::Service::Environment::Instance());
        }
        return;
    }
    // The input back end is released while the console is open and initialised again when it
    // closes.
    if (input) {
        input->Release();
    }
    if (!renderer) {
        window.Invalidate();
    }
}

void XFrameApp::ConsoleChar(u32 character)
{
    if (character == 13) {
        tXFrameEvent event;
        event.type = tXFrameEvent::kConsoleLine;
        event.text = consoleInput;
        SendEvent(event);
        consoleInput.Clear();
    } else if (character == 8) {
        if (consoleInput.Length()) {
            consoleInput = consoleInput.Mid(0, consoleInput.Length() - 1);
        }
    } else if (character < 32 || character > 255) {
        return;
    } else {
        consoleInput.Append(1, char(character));
    }
    // Without a renderer no frame is drawn, so a changed line shows only once a repaint is asked
    // for.
    if (!renderer && mainWindow) {
        InvalidateRect(mainWindow, nullptr, FALSE);
    }
}

XFont* XFrameApp::ConsoleFont()
{
    if (!consoleFont && renderer) {
        consoleFont = renderer->DefaultFont();
    }
    return consoleFont;
}

void XFrameApp::DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour)
{
    // UnloadRenderer clears the font together with the renderer, so a font here means that
    // renderer is set.
    if (XFont* font = ConsoleFont()) {
        renderer->RenderText(font, x, y, text, colour, 0);
    }
}

void XFrameApp::DrawConsole()
{
    const Kelb::String input = consoleInput + Kelb::String("_");
    if (renderer) {
        if (!consoleFont) {
            // Fetched now, drawn from the next frame on.
            consoleFont = renderer->DefaultFont();
            return;
        }
        renderer->SetBlendMode(XRenderer::kBlendTextureAlpha);
        // Lines run upwards from the last one. With a height of 480 they stand at 450, 436 and so
        // on to -12, where the top line is partly cut off; the lowest ends at 464, just above the
        // input line.
        i32 y = i32(displayMode.Height) - 30;
        for (auto line = lines.rbegin(); line != lines.rend() && y >= -kLineHeight; ++line, y -= kLineHeight) {
            renderer->RenderText(consoleFont, 4, y, *line, kTextColour, 0);
        }
        renderer->RenderText(consoleFont, 4, kInputLineY, input, kTextColour, 0);
        return;
    }
    if (!mainWindow) {
        return;
    }
    HDC dc = GetDC(mainWindow);
    if (!dc) {
        return;
    }
    RECT client {};
    GetClientRect(mainWindow, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    i32 top = client.bottom - client.top - 30;
    for (auto line = lines.rbegin(); line != lines.rend() && top >= -kLineHeight; ++line, top -= kLineHeight) {
        RECT rect {client.left, top, client.right, top + kLineHeight};
        DrawTextA(dc, line->CStr(), -1, &rect, DT_SINGLELINE);
    }
    RECT rect {client.left, kInputLineY, client.right, kInputLineY + kLineHeight};
    DrawTextA(dc, input.CStr(), -1, &rect, DT_SINGLELINE);
    ReleaseDC(mainWindow, dc);
}
