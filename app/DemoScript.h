// Scripted input for unattended runs: "-script" lists steps "when:action" separated by
// commas. "when" is a frame number (1 is the first frame) or "init" (start-up, after the
// loading screen and before the back ends). Actions:
//   a key name ("F3", "F11", "Escape", ...)  pressed in that frame, released in the next;
//                                            "Alt+" before it holds Alt with it
//   down=KEY, up=KEY                         a key held down from that frame, let go then
//   text=abc                                 typed characters
//   mouse=X;Y;B                              the mouse moved to window pixel (X, Y) with
//                                            buttons B held (0 none, 1 left, 2 right, 3 both;
//                                            left out: 0): a press or a release where the
//                                            mouse stands is a step to the same point
//   save=file.tga                            the renderer's last presented frame
//   grab=file.tga                            the window's own picture (what GDI painted)
//   close                                    the desktop asks the program to end
// Keys, text, the mouse and closing go through SDL's event queue, the way a user's input arrives.
// Files are written in the current folder and must be plain file names.
// With ZIZ_FRAME_LINES=N in the environment (N > 0) a line "frames: F" is printed at every Nth
// frame, so that a program watching the run sees it going on however slowly it goes.
#pragma once
#include <string>
#include <vector>

#include "winapi.h"

class XFrameApp;

class DemoScript {
public:
    // False with a reason when a step cannot be read; nothing is kept then.
    bool Parse(const std::string& text, std::string& error);
    bool Empty() const { return steps.empty(); }
    // Runs the steps due at this frame (0: start-up).
    void Run(unsigned frame, XFrameApp& app);
    // True when every step has run.
    bool Done() const { return next >= steps.size() && releases.empty(); }

    static constexpr unsigned kInit = 0;

private:
    struct Step {
        unsigned frame = 0;
        std::string action;
        std::string argument;
        int key = 0; // SDL scan code of a key step
        int mouseX = 0, mouseY = 0, buttons = 0;
        bool alt = false;
    };

    void RunStep(const Step& step, XFrameApp& app);

    std::vector<Step> steps;
    size_t next = 0;
    std::vector<int> releases;
    // Frames between two "frames:" lines (0: none); read at the first frame.
    unsigned frameLines = 0;
    bool frameLinesRead = false;
};

// Saves the client area of a window, as painted, as a TGA file.
bool SaveWindowPicture(HWND window, const std::string& fileName);
