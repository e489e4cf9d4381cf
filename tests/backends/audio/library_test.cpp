/*
 * Loads the three backend libraries by hand with LoadLibraryA and finds their functions by name.
 * One test checks the kind a library reports and the single object it hands out; the other takes
 * all three objects from Initialize to Release, twice. An object's code lives in its library, so
 * its pointer must not be used after FreeLibrary.
 */
#include <gtest/gtest.h>

#include "BackendLoader.h"
#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"

namespace {

TEST(BackendLibraries, EachExportsOnlyGetInterfaceWithOneObject)
{
    const std::pair<const char*, XBackEndKind> libraries[] = {{"Mivvet", {kInputBackEnd, kInputInterfaceVersion}},
                                                              {"Tembrel", {kSoundBackEnd, kSoundInterfaceVersion}},
                                                              {"Dorrin", {kMusicBackEnd, kMusicInterfaceVersion}}};
    for (const auto& [name, kind] : libraries) {
        HMODULE library = LoadLibraryA(BackendPath(name).c_str());
        ASSERT_NE(library, nullptr) << name;
        // Its kind, asked before its object is made.
        auto getKind = ProcAs<XBackEndKindExport>(GetProcAddress(library, "GetInterfaceKind"));
        ASSERT_NE(getKind, nullptr) << name;
        EXPECT_EQ(getKind().kind, kind.kind) << name;
        EXPECT_EQ(getKind().version, kind.version) << name;
        // Read as returning void* so that one signature serves all three libraries; the pointer is
        // only compared, never called through.
        auto get = ProcAs<void* (*)()>(GetProcAddress(library, "GetInterface"));
        ASSERT_NE(get, nullptr) << name;
        void* object = get();
        EXPECT_NE(object, nullptr) << name;
        EXPECT_EQ(get(), object) << name;
        // The mangled name of ZizMixer::AcquireDevice(const char*), which must not be exported.
        // The lookup matches the exact string, so a renamed function or a changed parameter needs
        // a new string here.
        EXPECT_EQ(GetProcAddress(library, "_ZN8ZizMixer13AcquireDeviceEPKc"), nullptr) << name;
        EXPECT_TRUE(FreeLibrary(library)) << name;
    }
}

TEST(BackendLibraries, WorkAgainAfterBeingUnloaded)
{
    // The second round repeats everything after the libraries were freed, so state that the first
    // round left behind in the process can show up as a failure.
    for (int round = 0; round < 2; ++round) {
        HMODULE sound = LoadLibraryA(BackendPath("Tembrel").c_str());
        HMODULE music = LoadLibraryA(BackendPath("Dorrin").c_str());
        HMODULE input = LoadLibraryA(BackendPath("Mivvet").c_str());
        ASSERT_NE(sound, nullptr);
        ASSERT_NE(music, nullptr);
        ASSERT_NE(input, nullptr);
        XSound* s = ProcAs<XSoundGetInterface>(GetProcAddress(sound, "GetInterface"))();
        XMusic* m = ProcAs<XMusicGetInterface>(GetProcAddress(music, "GetInterface"))();
        XInput* i = ProcAs<XInputGetInterface>(GetProcAddress(input, "GetInterface"))();
        EXPECT_TRUE(s->Initialize(nullptr, 16)) << round;
        EXPECT_TRUE(m->Initialize(nullptr)) << round;
        EXPECT_TRUE(i->Initialize(nullptr)) << round;
        i->Update(0.01f);
        // Released in the framework's order before the libraries go.
        EXPECT_TRUE(s->Release());
        EXPECT_TRUE(m->Release());
        i->Release();
        EXPECT_TRUE(FreeLibrary(sound));
        EXPECT_TRUE(FreeLibrary(music));
        EXPECT_TRUE(FreeLibrary(input));
    }
}

} // namespace
