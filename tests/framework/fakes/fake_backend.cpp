// One fake back-end library; FAKE_KIND, FAKE_INIT and FAKE_EXPORT choose what it is.
#include "FakeBackEnds.h"

#define FAKE_SOUND 1
#define FAKE_MUSIC 2
#define FAKE_INPUT 3

#if FAKE_KIND == FAKE_SOUND
using Object = fakes::Sound;
using Interface = XSound;
#elif FAKE_KIND == FAKE_MUSIC
using Object = fakes::Music;
using Interface = XMusic;
#else
using Object = fakes::Input;
using Interface = XInput;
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
