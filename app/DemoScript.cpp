/*
 * Turns the text of a script into steps sorted by frame, then plays them back one frame at a time.
 * Parse fills the list; Run moves an index through it and hands each due step to RunStep, which
 * pushes an SDL event or writes a picture file at once. A key pressed for one frame waits in a
 * second list that the next Run empties, so its press and its release fall in different frames.
 */
#include "app/DemoScript.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"
#include "framework/FrameApp.h"

namespace {

// Refusing a leading dot, both slashes and the drive colon keeps the file in the current folder:
// "shot.tga" passes, "../shot.tga" and "C:shot.tga" do not.
bool PlainFileName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\:") == std::string::npos;
}

void PushKey(int scanCode, bool down, bool alt = false)
{
    // Pushing an event does not change SDL's own modifier state, so code that asks SDL_GetModState
    // would miss Alt without this. The whole state is replaced: a release, or a press without Alt,
    // clears it.
    SDL_SetModState(alt && down ? KMOD_LALT : KMOD_NONE);
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // With no window in focus the id stays 0, which belongs to no window.
    event.key.windowID = SDL_GetKeyboardFocus() ? SDL_GetWindowID(SDL_GetKeyboardFocus()) : 0;
    event.key.keysym.scancode = SDL_Scancode(scanCode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scanCode));
    event.key.keysym.mod = Uint16(alt && down ? KMOD_LALT : KMOD_NONE);
    SDL_PushEvent(&event);
}

void PushText(const std::string& text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetKeyboardFocus() ? SDL_GetWindowID(SDL_GetKeyboardFocus()) : 0;
    // The event starts zeroed and the last byte is left alone, so the text stays terminated.
    std::strncpy(event.text.text, text.c_str(), sizeof event.text.text - 1);
    SDL_PushEvent(&event);
}

void PushMouse(int x, int y, int buttons)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetKeyboardFocus() ? SDL_GetWindowID(SDL_GetKeyboardFocus()) : 0;
    event.motion.x = x;
    event.motion.y = y;
    // Buttons travel only in this mask, with no button event beside it; 3 sets both bits.
    event.motion.state = ((buttons & 1) ? SDL_BUTTON_LMASK : 0) | ((buttons & 2) ? SDL_BUTTON_RMASK : 0);
    SDL_PushEvent(&event);
}

// "X;Y" or "X;Y;B": a window point within 0 to 32767 and buttons 0 to 3.
bool ParseMouse(const std::string& text, int& x, int& y, int& buttons)
{
    long values[3] = {0, 0, 0};
    const char* at = text.c_str();
    int count = 0;
    while (count < 3) {
        char* rest = nullptr;
        // Checked before strtol, which would otherwise accept blanks, a sign or an empty field:
        // "5;" and "5;-1" both fail here.
        if (*at < '0' || *at > '9') return false;
        values[count++] = std::strtol(at, &rest, 10);
        at = rest;
        if (*at == 0) break;
        if (*at != ';') return false;
        ++at;
    }
    // "1;2;3;4" ends the loop standing on the 4 and is refused. A number too large for strtol
    // comes back as LONG_MAX and fails the limits.
    if (*at != 0 || count < 2 || values[0] > 32767 || values[1] > 32767 || values[2] > 3) return false;
    x = int(values[0]);
    y = int(values[1]);
    buttons = int(values[2]);
    return true;
}

} // namespace

bool DemoScript::Parse(const std::string& text, std::string& error)
{
    // The members are replaced only after the last step has been read, so a failure leaves a
    // script parsed earlier as it was.
    std::vector<Step> parsed;
    size_t start = 0;
    while (start <= text.size()) {
        // A comma has no escape, so typed text cannot contain one.
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing commas are allowed, and an empty text gives a script without steps.
        if (item.empty()) continue;
        const size_t colon = item.find(':');
        if (colon == std::string::npos) {
            error = "step without \"when:\": " + item;
            return false;
        }
        Step step;
        const std::string when = item.substr(0, colon);
        if (when == "init") {
            step.frame = kInit;
        } else {
            char* rest = nullptr;
            const unsigned long frame = std::strtoul(when.c_str(), &rest, 10);
            // Frame 0 is refused because it is the value of kInit. "-1" wraps to a huge number in
            // strtoul and fails the upper limit.
            if (when.empty() || *rest || frame == 0 || frame > 1000000) {
                error = "bad frame number: " + item;
                return false;
            }
            step.frame = unsigned(frame);
        }
        std::string action = item.substr(colon + 1);
        // Only the first "=" splits: "text=a=b" types "a=b", and "down==" holds the key named "=".
        const size_t equals = action.find('=');
        if (equals != std::string::npos) {
            step.argument = action.substr(equals + 1);
            action.resize(equals);
        }
        step.action = action;
        if (action == "save" || action == "grab") {
            if (!PlainFileName(step.argument)) {
                error = "not a plain file name: " + item;
                return false;
            }
        } else if (action == "text") {
            // The size counts bytes, so a letter outside ASCII takes more than one in UTF-8; one
            // byte of the array is kept for the terminator.
            if (step.argument.empty() || step.argument.size() >= sizeof(SDL_TextInputEvent::text)) {
                error = "text of 1 to 31 bytes expected: " + item;
                return false;
            }
        } else if (action == "mouse") {
            if (!ParseMouse(step.argument, step.mouseX, step.mouseY, step.buttons)) {
                error = "mouse=X;Y or mouse=X;Y;B (buttons 0 to 3) expected: " + item;
                return false;
            }
        } else if (action == "down" || action == "up") {
            step.key = SDL_GetScancodeFromName(step.argument.c_str());
            if (step.key == SDL_SCANCODE_UNKNOWN) {
                error = "unknown key: " + item;
                return false;
            }
        } else if (action != "close") {
            // "Alt+Return": the key with Alt held.
            std::string key = action;
            // Alt is understood only in this branch: "down=Alt+F3" is looked up whole and refused.
            // A misspelt action also lands here and is reported as an unknown key.
            if (key.rfind("Alt+", 0) == 0) {
                step.alt = true;
                key = key.substr(4);
            }
            step.key = SDL_GetScancodeFromName(key.c_str());
            if (step.key == SDL_SCANCODE_UNKNOWN) {
                error = "unknown key: " + item;
                return false;
            }
        }
        // At start-up there is no renderer for save to use yet, while grab reads the window
        // itself.
        if (step.frame == kInit && action != "grab") {
            error = "only grab can run at init: " + item;
            return false;
        }
        parsed.push_back(step);
    }
    // Steps run in frame order; steps of one frame in the order given.
    std::stable_sort(parsed.begin(), parsed.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
    // kInit is 0, so its steps now stand before frame 1. Run depends on this order, as it stops at
    // the first step not yet due.
    steps = std::move(parsed);
    next = 0;
    return true;
}

void DemoScript::Run(unsigned frame, XFrameApp& app)
{
    if (!frameLinesRead) {
        frameLinesRead = true;
        const char* every = std::getenv("ZIZ_FRAME_LINES");
        char* end = nullptr;
        const unsigned long n = every ? std::strtoul(every, &end, 10) : 0;
        // A value that is not wholly a number, or is above 1000000, turns the lines off without a
        // message.
        frameLines = every && *every && !*end && n <= 1000000 ? unsigned(n) : 0;
    }
    if (frameLines && frame != kInit && frame % frameLines == 0) {
        std::printf("frames: %u\n", frame);
        // Output to a pipe is buffered in blocks, so without the flush a watching program would
        // get the line late.
        std::fflush(stdout);
    }
    // Releases go out before the new steps, so "5:F3,6:F3" gives a press in frame 5, then a
    // release and a second press in frame 6.
    for (int key : releases) PushKey(key, false);
    releases.clear();
    // With "<=" a step whose frame was passed over still runs, late, instead of blocking those
    // behind it.
    while (next < steps.size() && steps[next].frame <= frame) {
        RunStep(steps[next], app);
        ++next;
    }
}

void DemoScript::RunStep(const Step& step, XFrameApp& app)
{
    std::printf("script: step %u:%s\n", step.frame, step.action.c_str());
    std::fflush(stdout);
    // A key of 0 is SDL_SCANCODE_UNKNOWN and marks a step that is not a key. Down and up must be
    // tested before the plain press, which also schedules a release.
    if (step.key && step.action == "down") {
        PushKey(step.key, true);
    } else if (step.key && step.action == "up") {
        PushKey(step.key, false);
    } else if (step.key) {
        PushKey(step.key, true, step.alt);
        releases.push_back(step.key);
    } else if (step.action == "text") {
        PushText(step.argument);
    } else if (step.action == "mouse") {
        PushMouse(step.mouseX, step.mouseY, step.buttons);
    } else if (step.action == "close") {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    } else if (step.action == "save") {
        // A failed save or grab is printed and the script goes on.
        if (!app.Renderer() || !app.Renderer()->SaveScreenshot(step.argument.c_str())) {
            std::printf("demo: could not save %s\n", step.argument.c_str());
        }
    } else if (step.action == "grab") {
        if (!SaveWindowPicture(app.WindowHandle(), step.argument)) {
            std::printf("demo: could not grab %s\n", step.argument.c_str());
        }
    }
    std::fflush(stdout);
}

bool SaveWindowPicture(HWND hwnd, const std::string& fileName)
{
    RECT client{};
    if (!hwnd || !GetClientRect(hwnd, &client)) return false;
    const int width = client.right - client.left, height = client.bottom - client.top;
    Kelb::Graphic::ImageData image;
    // An empty client area is refused before the image is created.
    if (width <= 0 || height <= 0 || !image.CreateData(width, height, Kelb::Graphic::IF_X8R8G8B8, 0)) return false;
    HDC dc = GetDC(hwnd);
    if (!dc) return false;
    for (int y = 0; y < height; ++y) {
        u8* row = image.PixelAddress(0, y);
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            // COLORREF holds red in its lowest byte, the image in bits 16 to 23: pure red
            // 0x000000FF becomes 0xFFFF0000.
            const u32 argb = 0xFF000000u | (u32(GetRValue(c)) << 16) | (u32(GetGValue(c)) << 8) | u32(GetBValue(c));
            std::memcpy(row + 4 * x, &argb, 4);
        }
    }
    // Released before saving, so a failed save cannot leave the device context held.
    ReleaseDC(hwnd, dc);
    return Kelb::Graphic::FormatTGAInstance().Save(Kelb::String(fileName.c_str()), &image, nullptr);
}
