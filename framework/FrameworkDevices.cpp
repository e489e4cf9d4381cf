// Loading and releasing the sound, music and input back ends.
#include <cstdio>

#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "foundation/DebugLog.h"
#include "framework/Framework.h"
#include "framework/NullDevices.h"

namespace Kelb::Gamebase {

namespace {

constexpr u32 kSoundChannels = 16;

Kelb::IEnvironment* Services()
{
    return Kelb::Service::Environment::Instance();
}

// Takes the handle by reference and clears it, so a second call does nothing. Objects that came
// from the library must be released first, since their code is unloaded with it.
void Free(HMODULE& library)
{
    if (library) {
        FreeLibrary(library);
        library = nullptr;
    }
}

} // namespace

// Accepts a bare file name only: "sound.dll" passes, while "a/b.dll" and "c:b.dll" do not. An
// embedded zero is refused because a C string would end there and name a different file than the
// one checked. The configuration reader applies the same test.
bool Framework::IsLibraryFileName(const Kelb::String& name)
{
    if (name.Length() == 0 || name == Kelb::String(".") || name == Kelb::String("..")) {
        return false;
    }
    for (u32 i = 0; i < name.Length(); ++i) {
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':' || name[i] == 0) {
            return false;
        }
    }
    return true;
}

HMODULE Framework::LoadBackEndLibrary(const char* name)
{
    // Back ends come from the application folder only.
    if (!name || !IsLibraryFileName(name)) {
        DebugLog("Framework::LoadBackEndLibrary %s is not a plain library file name", name ? name : "(null)");
        return nullptr;
    }
    HMODULE library = LoadLibraryA(name);
    if (!library) {
        library = LoadLibraryA(AppPath(name).CStr());
    }
    return library;
}

// Checks in turn for the GetInterface export, the kind and the version, and returns the export
// without calling it. Null means refused; the library stays loaded in that case, and freeing it is
// left to the caller.
FARPROC Framework::CheckedGetInterface(HMODULE library, const char* name, u32 kind, u32 version)
{
    if (!library) {
        return nullptr;
    }
    FARPROC getInterface = GetProcAddress(library, "GetInterface");
    if (!getInterface) {
        DebugLog("Framework::CheckedGetInterface %s has no GetInterface", name);
        return nullptr;
    }
    char why[512];
    FARPROC kindProc = GetProcAddress(library, "GetInterfaceKind");
    if (!kindProc) {
        std::snprintf(why, sizeof why, "%s does not say what kind of back end it is; it is not used as %s", name,
                      BackEndKindName(kind));
        BackEndRefused(why);
        return nullptr;
    }
    // The call relies on the export having exactly the XBackEndKindExport signature;
    // GetProcAddress cannot verify that.
    const XBackEndKind is = reinterpret_cast<XBackEndKindExport>(reinterpret_cast<void (*)()>(kindProc))();
    if (is.kind != kind) {
        std::snprintf(why, sizeof why, "%s is %s, not %s", name, BackEndKindName(is.kind),
                      BackEndKindName(kind));
        BackEndRefused(why);
        return nullptr;
    }
    // The versions must be equal; a newer one is refused just like an older one.
    if (is.version != version) {
        std::snprintf(why, sizeof why, "%s is %s of interface version %u, not %u", name, BackEndKindName(kind),
                      is.version, version);
        BackEndRefused(why);
        return nullptr;
    }
    return getInterface;
}

void Framework::BackEndRefused(const char* why)
{
    DebugLog("%s", why);
}

// Expects the configuration to have been read already, because it uses the library names and
// volumes from it. The result is true even if a back end did not load.
bool Framework::InitDevices()
{
    if (HasCommandLineSwitch("f")) {
        displayMode.FullScreen = 1;
    }
    // Tested after "f", so "w" wins when both switches are given.
    if (HasCommandLineSwitch("w")) {
        displayMode.FullScreen = 0;
    }
    // The default is written into the member, so a later SaveConfig stores it as the chosen
    // library.
    if (soundLibraryName.Length() == 0) {
        soundLibraryName = kDefaultSoundLibrary;
    }
    LoadSoundPlugin(soundLibraryName.CStr());
    if (inputLibraryName.Length() == 0) {
        inputLibraryName = kDefaultInputLibrary;
    }
    LoadInputPlugin(inputLibraryName.CStr());
    if (musicLibraryName.Length() == 0) {
        musicLibraryName = kDefaultMusicLibrary;
    }
    LoadMusicPlugin(musicLibraryName.CStr());
    // Volumes are applied after loading because each load may put a new object in place, the null
    // device included.
    if (sound) {
        sound->SetVolume(ClampVolume(fxVolume), XSound::kEffects);
    }
    if (music) {
        music->SetVolume(ClampVolume(musicVolume));
    }
    return true;
}

// Takes down the current back end before loading the next: service entry, object, then library.
// With a null name, or after a failure, the null device goes into sound but the return value is
// null, so callers should use the member to play and the result only to learn whether a real back
// end loaded.
XSound* Framework::LoadSoundPlugin(const char* fileName)
{
    Services()->RemoveService("Sound");
    if (sound) {
        sound->Release();
        sound = nullptr;
    }
    Free(soundLibrary);

    if (!fileName) {
        sound = XNullSound::Instance();
        InvalidateWindow();
        SendFrameEvent(tXFrameEvent::kSoundLoaded);
        return nullptr;
    }
    soundLibrary = LoadBackEndLibrary(fileName);
    if (auto* loaded =
            BackEndInterface<XSound>(soundLibrary, fileName, kSoundBackEnd, kSoundInterfaceVersion)) {
        // Stored before Initialize so that, if it fails, the call at the end finds the object,
        // releases it and only then frees its library.
        sound = loaded;
        if (loaded->Initialize(Services(), kSoundChannels)) {
            Services()->SetService("Sound", static_cast<Kelb::Service::Service*>(loaded));
            SendFrameEvent(tXFrameEvent::kSoundLoaded);
            return loaded;
        }
    }
    // Recurses only once, as the branch for a null name returns without loading.
    return LoadSoundPlugin(nullptr);
}

// Same order of teardown as for sound: the object is released before its library is freed. A null
// name installs the null device and returns null.
XMusic* Framework::LoadMusicPlugin(const char* fileName)
{
    if (music) {
        music->Release();
    }
    Services()->RemoveService("Music");
    music = nullptr;
    Free(musicLibrary);

    if (!fileName) {
        music = XNullMusic::Instance();
        return nullptr;
    }
    musicLibrary = LoadBackEndLibrary(fileName);
    auto* loaded = BackEndInterface<XMusic>(musicLibrary, fileName, kMusicBackEnd, kMusicInterfaceVersion);
    if (!loaded) {
        return LoadMusicPlugin(nullptr);
    }
    music = loaded;
    // Already registered while Initialize runs; if that fails, the call with null removes the
    // entry again and releases the object.
    Services()->SetService("Music", loaded);
    if (!loaded->Initialize(Services())) {
        return LoadMusicPlugin(nullptr);
    }
    SendFrameEvent(tXFrameEvent::kMusicLoaded);
    return loaded;
}

// Unlike sound and music, input has no null device: after a failure or a null name the member
// stays null, and users of it must test for that.
XInput* Framework::LoadInputPlugin(const char* fileName)
{
    if (input) {
        input->Release();
    }
    Services()->RemoveService("Input");
    input = nullptr;
    Free(inputLibrary);

    if (!fileName) {
        return nullptr;
    }
    inputLibrary = LoadBackEndLibrary(fileName);
    auto* loaded = BackEndInterface<XInput>(inputLibrary, fileName, kInputBackEnd, kInputInterfaceVersion);
    if (!loaded) {
        // A library without a usable interface is not kept loaded.
        Free(inputLibrary);
        return nullptr;
    }
    input = loaded;
    // At this point input is set, so the call with null releases the object before it frees the
    // library.
    if (!loaded->Initialize(Services())) {
        return LoadInputPlugin(nullptr);
    }
    Services()->SetService("Input", static_cast<Kelb::Service::Service*>(loaded));
    SendFrameEvent(tXFrameEvent::kInputLoaded);
    return loaded;
}

// Each object is released before its library is freed, because its methods live in that library.
// Afterwards the members are null, whereas loading sound or music with a null name leaves a null
// device in place. A second call finds nothing left to do.
void Framework::ReleaseDevices()
{
    if (sound) {
        sound->Release();
        Services()->RemoveService("Sound");
        sound = nullptr;
    }
    Free(soundLibrary);
    if (music) {
        music->Release();
        Services()->RemoveService("Music");
        music = nullptr;
    }
    Free(musicLibrary);
    if (input) {
        input->Release();
        Services()->RemoveService("Input");
        input = nullptr;
    }
    Free(inputLibrary);
}

} // namespace Kelb::Gamebase
