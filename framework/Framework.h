// The base of the one application object: command line, folders, engine
// configuration, back-end libraries and the start-up window parameters.
#pragma once
#include <map>
#include <vector>

#include "backends/XDisplayMode.h"
#include "foundation/LocalRegistry.h"
#include "foundation/String.h"
#include "framework/AnimationPos.h"
#include "framework/Database.h"
#include "framework/FrameEvent.h"
#include "framework/RenderFrame.h"
#include "framework/ValueStorage.h"
#include "framework/Win32Window.h"
#include "gui/Events/EventProducer.h"
#include "math/Vector.h"
#include "winapi.h"

class IIOStream;
class XInput;
class XMusic;
class XSound;

namespace Kelb::Gamebase {

struct WindowParameters {
    u32 width = 800;
    u32 height = 600;
    Kelb::String title = "Sample Application";
    // Non-zero: the window cannot be resized.
    u8 fixedSize = 0;
    // Non-zero: the picture keeps its aspect ratio inside the window.
    u8 keepAspect = 0;
    u32 iconId = 0;
    // Not used by the engine; kept for games that want it.
    u32 reserved1 = 15;
    // Virtual-scale factors of the picture; 0 leaves the picture at window size.
    f32 scaleX = 0.0f;
    f32 scaleY = 0.0f;
    // Not used by the engine.
    u32 reserved2 = 0;
};

class Framework : public EventProducer<tXFrameEvent>, public LocalRegistry {
public:
    // Default back-end libraries.
    static constexpr const char* kDefaultSoundLibrary = "Tembrel.dll";
    static constexpr const char* kDefaultInputLibrary = "Mivvet.dll";
    static constexpr const char* kDefaultMusicLibrary = "Dorrin.dll";
    // Chunk id of the engine configuration.
    static constexpr u16 kConfigChunkId = 0xF100;
    // Payload bytes of the configuration, for its reader and its writer.
    static constexpr u32 kMaxConfigSize = 64 * 1024;
    static constexpr i32 kDefaultMusicVolume = 80;
    static constexpr i32 kDefaultFxVolume = 100;

    // Parses the command line and registers "ValueStorage", "Application" and "FileLocator".
    Framework();
    ~Framework() override;
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    // The engine configuration "morvane.cfg": one chunk.
    virtual bool SaveConfig(IIOStream& stream);
    // Resets the key map and the volumes first; true when a configuration chunk was read.
    virtual bool LoadConfig(IIOStream& stream);
    // True when the stream begins with a chunk that is not a configuration this program
    // reads (another chunk id, or a payload over the limit); the position is back at 0.
    static bool IsOtherConfigForm(IIOStream& stream);
    // Null unloads.
    virtual bool LoadRenderer(const char* libraryName) = 0;
    virtual void InitWindowParameters(WindowParameters& parameters) = 0;
    virtual i32 Run();
    // Sound, input and music back ends; sound and music are never null afterwards.
    virtual bool InitDevices();
    virtual void ReleaseDevices();
    virtual void Deactivate() {}
    virtual void Activate() {}
    virtual void OnChar(u32 character) {}
    virtual void OnKeyDown(u32 virtualKey) {}
    virtual void OnReserved(u32) {}
    virtual void OnSize() {}
    virtual void OnPaint() {}

    // The main loop ends the frame in which it sees the request.
    void Quit(i32 code);
    bool QuitRequested() const { return quitRequested != 0; }
    i32 ExitCode() const { return exitCode; }
    void SetActive(u8 value) { active = value; }
    u8 IsActive() const { return active; }
    u8 IsCursorVisible() const { return cursorVisible; }
    void SetCursorVisible(u8 visible);

    XInput* InputService() const { return input; }
    XSound* SoundService() const { return sound; }
    XMusic* MusicService() const { return music; }

    // An argument "-name" or "/name", letter case counting.
    bool HasCommandLineSwitch(const char* name) const;
    // The argument after "-name" or "/name" (letter case ignored); empty when none.
    Kelb::String CommandLineSwitch(const Kelb::String& name) const;
    const std::vector<Kelb::String>& Arguments() const { return arguments; }
    const Kelb::String& CommandLine() const { return commandLine; }

    // Fixes the two folders, hands them to the file locator and creates the user-data
    // folder; false when that folder cannot be created.
    bool SetupPaths(const Kelb::String& projectFile, const Kelb::String& userSubFolder);
    Kelb::String AppPath(const Kelb::String& name);
    Kelb::String UserDataPath(const Kelb::String& name);
    ValueStorage& Storage() { return valueStorage; }
    const Kelb::String& AssetProjectFile() const { return assetProjectFile; }

    // The loaded object, or null when the silent one stands in (null name: unload).
    XSound* LoadSoundPlugin(const char* fileName);
    XMusic* LoadMusicPlugin(const char* fileName);
    // The loaded object, or null.
    XInput* LoadInputPlugin(const char* fileName);

    // Key map: action number to key code.
    u32 BoundKey(u32 action) const;
    bool ActionDown(u32 action) const;
    bool ActionPressed(u32 action) const;
    void BindAction(u32 action, u32 key);
    void UnbindAction(u32 action);
    const std::map<u32, u32>& KeyMap() const { return keyMap; }
    // Empties the key map; default volumes.
    void ResetSettings();

    // Language list (empty unless a game fills it).
    bool HasLanguage(u16 language) const;
    u16 PreferredLanguage() const;
    u16 NextLanguage(u16 language) const;
    u16 PreviousLanguage(u16 language) const;

    void InvalidateWindow();

    // Asset objects from the loaded asset project; registers the service "AssetLoader".
    bool CreateAssets();
    void ReleaseAssets();
    // The animations of the animation assets, in their name order.
    const AnimationTable& Animations() const { return animations; }
    AnimationTable& Animations() { return animations; }
    Kelb::String ScriptFile(const Kelb::String& name);
    Kelb::String ScriptText(const Kelb::String& name);
    Kelb::String ParameterList(const Kelb::String& list, const Kelb::String& key);
    Kelb::String ParameterList(const Kelb::String& list, i32 index);
    i32 ParameterListCount(const Kelb::String& list);
    Kelb::String ValueList(const Kelb::String& table, u32 index);
    i32 ValueListInt(const Kelb::String& table, u32 index);
    i32 ValueTableCount(const Kelb::String& table);
    i32 LayeredMapCount();
    Kelb::String LayeredMapFile(const Kelb::String& name);
    Kelb::String LayeredMapFile(i32 index);
    Kelb::String LayeredMapName(i32 index);

    RenderFrame& Frame() { return renderFrame; }
    Kelb::Database::Database& TableDatabase() { return database; }
    Morvane::Win32Window& Window() { return window; }
    XDisplayMode& DisplayMode() { return displayMode; }
    XDisplayMode& WindowedMode() { return windowedMode; }
    tRect& WindowRect() { return windowRect; }
    WindowParameters& StartupParameters() { return windowParameters; }
    HWND MainWindow() const { return mainWindow; }
    void SetMainWindow(HWND window) { mainWindow = window; }
    i32 MusicVolume() const { return musicVolume; }
    i32 FxVolume() const { return fxVolume; }
    u8 ConfigFlag() const { return configFlag; }

    Kelb::String& SoundLibraryName() { return soundLibraryName; }
    Kelb::String& MusicLibraryName() { return musicLibraryName; }
    Kelb::String& InputLibraryName() { return inputLibraryName; }
    Kelb::String& RendererLibraryName() { return rendererLibraryName; }

    // The Framework a registry pointer (the service "Application") belongs to; null
    // when it is none.
    static Framework* FromRegistry(LocalRegistry* registry);
    // A back-end library name: a plain file name without any folder part.
    static bool IsLibraryFileName(const Kelb::String& name);

protected:
    // Splits a command line into arguments (quotes group, blanks separate).
    static std::vector<Kelb::String> SplitCommandLine(const Kelb::String& line);
    void ParseCommandLine();
    // Loads a back-end library by bare file name: first as named, then inside the
    // application folder. Null when it cannot be loaded.
    HMODULE LoadBackEndLibrary(const char* name);
    // The object of the library's "GetInterface", when its "GetInterfaceKind" says it is a
    // back end of this kind and interface version; null otherwise. A library of another
    // kind or version, or one that does not say, is refused before "GetInterface" is called.
    template <class T>
    T* BackEndInterface(HMODULE library, const char* name, u32 kind, u32 version)
    {
        FARPROC proc = CheckedGetInterface(library, name, kind, version);
        return proc ? reinterpret_cast<T* (*)()>(reinterpret_cast<void (*)()>(proc))() : nullptr;
    }
    // The export "GetInterface" of a library of this kind and version, or null.
    FARPROC CheckedGetInterface(HMODULE library, const char* name, u32 kind, u32 version);
    // Tells why a library that loaded is not used (the default logs it).
    virtual void BackEndRefused(const char* why);
    void SendFrameEvent(u32 type);
    void OnRegistryChanged(const Kelb::String& key);
    // Reads the table database of the asset project into the framework's database.
    virtual bool LoadDatabase(IIOStream& stream) { return database.Load(stream); }

    ValueStorage valueStorage;
    std::map<u32, u32> keyMap;
    Kelb::String commandLine;
    u8 active = 0;
    u8 cursorVisible = 1;
    u8 cursorHidden = 0;
    u8 quitRequested = 0;
    i32 exitCode = 0;
    RenderFrame renderFrame;
    XDisplayMode displayMode;
    i32 windowWidth = 0;
    i32 windowHeight = 0;
    HWND mainWindow = nullptr;
    HMODULE soundLibrary = nullptr;
    HMODULE inputLibrary = nullptr;
    HMODULE musicLibrary = nullptr;
    HMODULE rendererLibrary = nullptr;
    Kelb::String soundLibraryName;
    Kelb::String musicLibraryName;
    Kelb::String inputLibraryName;
    Kelb::String rendererLibraryName;
    Morvane::Win32Window window {this};
    std::vector<Kelb::String> arguments;
    Kelb::String assetProjectFile;
    XMusic* music = nullptr;
    XSound* sound = nullptr;
    XInput* input = nullptr;
    i32 musicVolume = kDefaultMusicVolume;
    i32 fxVolume = kDefaultFxVolume;
    u8 configFlag = 0;
    Kelb::Database::Database database;
    std::vector<u16> languages;
    WindowParameters windowParameters;
    tRect windowRect;
    XDisplayMode windowedMode;
    AnimationTable animations;
};

// Volumes handed to a back end: 0 to 100.
i32 ClampVolume(i32 volume);

} // namespace Kelb::Gamebase
