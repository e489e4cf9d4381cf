/*
 * Implements the window-independent base of the application object: command line, services, key
 * map, language list and the reaction to changed settings. The constructor parses the command
 * line, subscribes OnRegistryChanged to the object's own registry and publishes the object as a
 * service, which is how the entry point finds it; the destructor undoes the registrations.
 * Settings live in members and are passed on to a back end only if one is loaded, so they can
 * change before the devices exist. Quit merely leaves a code and a flag, and a derived class has
 * to supply the real Run.
 */
#include "framework/Framework.h"

#include <algorithm>
#include <cctype>

#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileLocator.h"
#include "platform/win32/WindowsWrapper.h"

namespace Kelb::Gamebase {

namespace {

Kelb::String Upper(const Kelb::String& text)
{
    Kelb::String result = text;
    for (u32 i = 0; i < result.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(result[i]);
        // Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
        if (c >= 'a' && c <= 'z') {
            result[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

bool IsSwitch(const Kelb::String& argument)
{
    return argument.Length() > 0 && (argument[0] == '-' || argument[0] == '/');
}

} // namespace

i32 ClampVolume(i32 volume)
{
    return std::clamp(volume, 0, 100);
}

Framework::Framework()
{
    WindowsWrapper::StartUp();
    ParseCommandLine();
    AddCallback(Callback::Of<&Framework::OnRegistryChanged>(this));
    auto* environment = Kelb::Service::Environment::Instance();
    environment->SetService("ValueStorage", &valueStorage);
    // The cast selects the LocalRegistry base, the type WinMain expects before FromRegistry finds
    // the Framework again.
    environment->SetService("Application", static_cast<LocalRegistry*>(this));
    environment->SetService("FileLocator", Kelb::IO::FileLocator::Instance());
}

Framework::~Framework()
{
    auto* environment = Kelb::Service::Environment::Instance();
    environment->RemoveService("SubclassManager");
    environment->RemoveService("ValueStorage");
    environment->RemoveService("Application");
    environment->RemoveService("FileLocator");
    RemoveCallback(Callback::Of<&Framework::OnRegistryChanged>(this));
}

Framework* Framework::FromRegistry(LocalRegistry* registry)
{
    return dynamic_cast<Framework*>(registry);
}

i32 Framework::Run()
{
    // Reached only when the derived class has no Run of its own; -1 then becomes the exit code of
    // the process.
    DebugLog("Override Framework::Run!");
    return -1;
}

void Framework::Quit(i32 code)
{
    exitCode = code;
    quitRequested = 1;
}

void Framework::SetCursorVisible(u8 visible)
{
    if (visible == cursorVisible) {
        return;
    }
    cursorVisible = visible;
    if (!visible || cursorHidden) {
        SetCursor(nullptr);
    } else {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
}

void Framework::InvalidateWindow()
{
    window.Invalidate();
}

// Command line

std::vector<Kelb::String> Framework::SplitCommandLine(const Kelb::String& line)
{
    std::vector<Kelb::String> result;
    Kelb::String current;
    const u32 length = line.Length();
    u32 i = 0;
    while (i < length) {
        char c = line[i];
        if (c == '"') {
            if (i + 1 == length) {
                break; // a quote as the last character is ignored
            }
            u32 close = line.Find('"', i + 1);
            if (close == Kelb::String::npos) {
                // No closing quote: the argument runs to the end of the line.
                current += line.Mid(i + 1);
                break;
            }
            // Text before the opening quote belongs to the same argument, but the closing quote
            // ends it: a"b c"d gives "ab c" and "d". A pair of quotes with nothing inside adds an
            // empty argument, which blanks alone never do.
            current += line.Mid(i + 1, close - i - 1);
            result.push_back(current);
            current.Clear();
            i = close + 1;
            continue;
        }
        if (c == ' ') {
            if (current.Length()) {
                result.push_back(current);
                current.Clear();
            }
        } else {
            // Only the blank separates; a tab becomes part of the argument.
            current.Append(1, c);
        }
        ++i;
    }
    if (current.Length()) {
        result.push_back(current);
    }
    return result;
}

void Framework::ParseCommandLine()
{
    const WCHAR* wide = GetCommandLineW();
    commandLine = wide ? Kelb::Convert::ToUTF8(std::u16string(wide)) : Kelb::String();
    // Windows normally puts the program name first, so the user's own arguments usually start at
    // index 1.
    arguments = SplitCommandLine(commandLine);
}

bool Framework::HasCommandLineSwitch(const char* name) const
{
    if (!name) {
        return false;
    }
    for (const Kelb::String& argument : arguments) {
        if (IsSwitch(argument) && argument.Mid(1) == Kelb::String(name)) {
            return true;
        }
    }
    return false;
}

Kelb::String Framework::CommandLineSwitch(const Kelb::String& name) const
{
    const Kelb::String wanted = Upper(name);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (IsSwitch(arguments[i]) && Upper(arguments[i].Mid(1)) == wanted) {
            // The first match wins, and its successor is returned unchecked: for "-log -full" the
            // value of "log" is "-full". A switch in last place gives an empty string, the same as
            // a missing one.
            return i + 1 < arguments.size() ? arguments[i + 1] : Kelb::String();
        }
    }
    return Kelb::String();
}

// Registry

void Framework::OnRegistryChanged(const Kelb::String& key)
{
    if (key == Kelb::String("FX.Volume")) {
        // The member keeps the raw setting and only the back end gets the clamped one: 150 is
        // stored as 150 but sent as 100.
        fxVolume = GetInt("FX.Volume");
        if (sound) {
            sound->SetVolume(ClampVolume(fxVolume), XSound::kEffects);
        }
    } else if (key == Kelb::String("Music.Volume")) {
        musicVolume = GetInt("Music.Volume");
        if (music) {
            music->SetVolume(ClampVolume(musicVolume));
        }
    } else if (key == Kelb::String("GUI.Language")) {
        database.SetLanguage(static_cast<u32>(GetInt("GUI.Language")));
    }
}

// Key map

u32 Framework::BoundKey(u32 action) const
{
    auto it = keyMap.find(action);
    // 0 stands for an unbound action, so a key code of 0 cannot be told apart from no binding.
    return it == keyMap.end() ? 0 : it->second;
}

bool Framework::ActionDown(u32 action) const
{
    auto it = keyMap.find(action);
    // False for an unbound action and also while no input back end is loaded, so callers need no
    // check of their own.
    return it != keyMap.end() && input && input->BoundKeyDown(it->second);
}

bool Framework::ActionPressed(u32 action) const
{
    auto it = keyMap.find(action);
    return it != keyMap.end() && input && input->BoundKeyPressed(it->second);
}

void Framework::BindAction(u32 action, u32 key)
{
    keyMap[action] = key;
}

void Framework::UnbindAction(u32 action)
{
    keyMap.erase(action);
}

void Framework::ResetSettings()
{
    keyMap.clear();
    // Sets the members only; loaded sound and music objects keep their current volume until it is
    // handed to them again.
    musicVolume = kDefaultMusicVolume;
    fxVolume = kDefaultFxVolume;
}

// Languages

bool Framework::HasLanguage(u16 language) const
{
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

u16 Framework::PreferredLanguage() const
{
    const u16 user = GetUserDefaultLangID();
    if (HasLanguage(user)) {
        return user;
    }
    // Without a match, 9 is chosen if the list has it. Otherwise the user's own id is returned
    // although it is not listed, which is also the result for an empty list.
    return HasLanguage(9) ? 9 : user;
}

u16 Framework::NextLanguage(u16 language) const
{
    if (languages.empty()) {
        return language;
    }
    auto it = std::find(languages.begin(), languages.end(), language);
    // The iterator moves on only if the language was found, so end() is never incremented. With
    // the list 7, 9, 12, the successor of 12 is 7, and an unlisted language also gives 7.
    if (it == languages.end() || ++it == languages.end()) {
        return languages.front();
    }
    return *it;
}

u16 Framework::PreviousLanguage(u16 language) const
{
    if (languages.empty()) {
        return language;
    }
    auto it = std::find(languages.begin(), languages.end(), language);
    // The test for begin() must come before the step back below. The first entry and an unlisted
    // language both lead to the last one.
    if (it == languages.end() || it == languages.begin()) {
        return languages.back();
    }
    return *(it - 1);
}

void Framework::SendFrameEvent(u32 type)
{
    // Both parameters stay 0 and the text stays empty, so this suits only events whose type says
    // everything.
    tXFrameEvent event;
    event.type = type;
    SendEvent(event);
}

} // namespace Kelb::Gamebase
