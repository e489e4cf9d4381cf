// The game's script functions.
#include "game/GameSession.h"
#include "game/Scripting.h"

#include "foundation/FileUtil.h"

void Scripting::Init(GameSession* owner)
{
    session = owner;
}

Kelb::String ReplaceAll(const Kelb::String& text, const Kelb::String& pattern, const Kelb::String& replacement)
{
    if (!pattern.Length()) {
        return text;
    }
    return Win::Util::ReplaceAll(text, pattern, replacement);
}
