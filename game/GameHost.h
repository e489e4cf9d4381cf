// What the game world asks of the game application: the tile table, music requests,
// the bound keys, the back ends and the assets by name. The application implements
// IGameHost and installs it with SetGameHost; tests install their own.
//
// Without a host (or for what a host does not override) the defaults go to the
// running XFrameApp and the asset accessors; where there is neither, they answer
// empty: no tiles, no sound, no keys.
#pragma once
#include <cstdint>

#include "backends/XTextureSection.h"
#include "foundation/String.h"
#include "framework/AnimationPos.h"

class XSound;
class XInput;
class XMusic;
class XFont;

// The seven bound keys, in the order of the application's key table.
enum GameKey : u32 {
    kKeyLeft = 0,
    kKeyRight = 1,
    kKeyJump = 2,
    kKeyAction = 3,
    kKeyFire = 4,
    kKeyRotateLeft = 5,
    kKeyRotateRight = 6,
    kGameKeyCount = 7,
};

// The word of each game key's action, in GameKey order: the options name the keys by it.
extern const char* const kGameKeyWords[kGameKeyCount];
// How a message names the key bound to an action: the action's word without blanks in angle
// brackets ("<Fire>", "<RotateLeft>").
Kelb::String KeyPlaceholder(GameKey key);

class IGameHost {
public:
    using SoundHandle = std::uintptr_t;

    // Entries of the tile table: 0 (the empty cell, also the black cell of the drawing)
    // and the tile codes 1 to 91.
    static constexpr i32 kTileCount = 92;

    virtual ~IGameHost() = default;

    // The image section of a tile code; null for a code outside 0..91 or without a table.
    virtual const XTextureSection* TileSection(i32 code) const;
    // True when the drawing of a tile code covers its whole cell with opaque pixels (every
    // texel of its section has alpha 255; code 0: the black cell is drawn). False by default:
    // the level then draws every layer.
    virtual bool TileOpaque(i32 code) const;

    // Asks for a music track by file name; the application cross-fades to it.
    virtual void RequestMusic(const Kelb::String& name);
    // The track playing now (stored in the savegame); empty when none.
    virtual Kelb::String CurrentMusic() const;

    // The input key code bound to a game key; 0 when none.
    virtual u32 BoundKey(GameKey key) const;
    // The display name of the key bound to a game key; empty without input.
    virtual Kelb::String BoundKeyName(GameKey key) const;

    // A write of a file of the kind ("savegame.dat") that succeeded (ok) or failed, text
    // saying what failed: the application tells the user of the first failure in a row.
    virtual void NoteWrite(const char* kind, bool ok, const Kelb::String& text);

    // A failure the player should see, in the player's words: the application shows it on
    // screen (the log and standard error are told apart). Nothing by default.
    virtual void ShowNotice(const Kelb::String& text);

    // Back ends; null when there is none.
    virtual XSound* Sound() const;
    virtual XInput* Input() const;
    virtual XMusic* Music() const;

    // Assets by name (the "ImageSection", "Sound", "Font" and "Animation" assets).
    virtual XTextureSection Section(const Kelb::String& name) const;
    virtual SoundHandle SoundByName(const Kelb::String& name) const;
    virtual XFont* Font(const Kelb::String& name) const;
    virtual tAnimationPos AnimationPos(const Kelb::String& name) const;
    // Advances by ms milliseconds; returns the current frame's section name.
    virtual Kelb::String AdvanceAnimationPos(tAnimationPos& position, f32 ms) const;
    virtual XTextureSection AnimationPosSection(const tAnimationPos& position) const;
};

// The process-wide host; null restores the defaults. The host is not owned.
void SetGameHost(IGameHost* host);
// Never null: without a host set, an object with the defaults.
IGameHost& GameHost();
