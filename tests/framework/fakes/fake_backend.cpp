// One fake back-end library; FAKE_KIND, FAKE_INIT, FAKE_EXPORT and FAKE_KIND_EXPORT choose
// what it is.
#include "FakeBackEnds.h"

#define FAKE_SOUND 1
#define FAKE_MUSIC 2
#define FAKE_INPUT 3

#if FAKE_KIND == FAKE_SOUND
using Object = fakes::Sound;
using Interface = XSound;
[[maybe_unused]] constexpr XBackEndKind kKind {kSoundBackEnd, kSoundInterfaceVersion};
#elif FAKE_KIND == FAKE_MUSIC
using Object = fakes::Music;
using Interface = XMusic;
[[maybe_unused]] constexpr XBackEndKind kKind {kMusicBackEnd, kMusicInterfaceVersion};
#else
using Object = fakes::Input;
using Interface = XInput;
[[maybe_unused]] constexpr XBackEndKind kKind {kInputBackEnd, kInputInterfaceVersion};
#endif

// FAKE_KIND_EXPORT 0: no "GetInterfaceKind", 1: its own kind, 2: its kind at another version.
#if FAKE_KIND_EXPORT
ZIZ_BACKEND_KIND(kKind.kind, kKind.version + (FAKE_KIND_EXPORT == 2 ? 1 : 0))
#endif

#if FAKE_EXPORT
extern "C" __attribute__((visibility("default"))) Interface* GetInterface()
{
#if FAKE_EXPORT == 1
    static Object object(FAKE_INIT != 0);
    return &object;
#else
    return nullptr;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse()
{
    return 1;
}
#endif
