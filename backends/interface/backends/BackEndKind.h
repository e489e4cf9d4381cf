// What a back-end library holds. Besides "GetInterface" every back end exports
// "GetInterfaceKind", which says of what kind the object of "GetInterface" is and which
// version of that interface it implements. The engine asks it before it calls
// "GetInterface", so that a library of another kind is never used as this one.
#pragma once
#include "foundation/String.h"

// A plain record, so that it can cross the C export.
struct XBackEndKind {
    u32 kind;
    u32 version;
};

// The kinds.
constexpr u32 kRendererBackEnd = 1;
constexpr u32 kSoundBackEnd = 2;
constexpr u32 kMusicBackEnd = 3;
constexpr u32 kInputBackEnd = 4;

// The interface versions this engine was built with; a change of an interface's layout
// raises its number.
constexpr u32 kRendererInterfaceVersion = 2;
constexpr u32 kSoundInterfaceVersion = 1;
constexpr u32 kMusicInterfaceVersion = 1;
constexpr u32 kInputInterfaceVersion = 1;

// A kind as messages name it, with its article ("a renderer", "an input library").
inline const char* BackEndKindName(u32 kind)
{
    switch (kind) {
    case kRendererBackEnd: return "a renderer";
    case kSoundBackEnd: return "a sound library";
    case kMusicBackEnd: return "a music library";
    case kInputBackEnd: return "an input library";
    default: return "a back end of an unknown kind";
    }
}

// The type of the export "GetInterfaceKind".
using XBackEndKindExport = XBackEndKind (*)();

// Defines the export "GetInterfaceKind" of a back end of KIND at VERSION.
#define ZIZ_BACKEND_KIND(KIND, VERSION)                                                                      \
    extern "C" __attribute__((visibility("default"))) XBackEndKind GetInterfaceKind()                       \
    {                                                                                                        \
        return XBackEndKind {KIND, VERSION};                                                                 \
    }
