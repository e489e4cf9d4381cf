// The unit factory: one table entry per unit type. A unit class joins the game by
// putting its creator into its entries (Make<Class> or MakeTyped<Class>) and its header
// into the include list below; nothing else changes.
#include <atomic>

#include "foundation/DebugLog.h"
#include "game/Unit.h"
#include "game/units/Bosses.h"
#include "game/units/Flyers.h"
#include "game/units/Ninjas.h"
#include "game/units/NumberIndicator.h"
#include "game/units/Player.h"
#include "game/units/Projectiles.h"
#include "game/units/Props.h"

namespace {

// Classes whose constructor takes no type.
template <class T>
Unit* Make(i32)
{
    // The raw pointer is passed on and the factory keeps no copy, so deleting the unit falls to
    // whoever receives it.
    return new T();
}

// Classes whose constructor receives the type number.
template <class T>
Unit* MakeTyped(i32 type)
{
    // The constructor picks the variant from the number: Demon, for one, turns 53 into the jaw and
    // 52 into the head.
    return new T(type);
}

// Entries whose class is not built yet: null, and a plain Unit of the type stands in.
constexpr Unit* (*kPending)(i32) = nullptr;

// The row position is the unit type; the numbers in the margin are only for the reader. A row
// inserted in the middle renumbers those after it, and a row missing at the end leaves a zeroed
// entry that CreateUnit treats like type 0. CreateUnit goes by the create pointer alone, so
// passesType has to be kept in step with Make or MakeTyped by hand.
const UnitClassEntry kUnitClasses[kUnitTypeCount] = {
    /*  0 */ {nullptr, false, nullptr},
    /*  1 */ {"Player", false, Make<Player>},
    /*  2 */ {"Collectible", true, MakeTyped<Collectible>},
    /*  3 */ {"Bouncy", true, MakeTyped<Bouncy>},
    /*  4 */ {"Crate", false, Make<Crate>},
    /*  5 */ {"Bullet", false, Make<Bullet>},
    /*  6 */ {"Spikes", true, MakeTyped<Spikes>},
    /*  7 */ {"RedNinja", false, Make<RedNinja>},
    /*  8 */ {"Debris", false, Make<Debris>},
    /*  9 */ {"NumberIndicator", false, Make<NumberIndicator>},
    /* 10 */ {"EnemyBullet", true, MakeTyped<EnemyBullet>},
    /* 11 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 12 */ {"Button", true, MakeTyped<Button>},
    /* 13 */ {"Button", true, MakeTyped<Button>},
    /* 14 */ {"Button", true, MakeTyped<Button>},
    /* 15 */ {"Button", true, MakeTyped<Button>},
    /* 16 */ {"Arrow", true, MakeTyped<Arrow>},
    /* 17 */ {"Arrow", true, MakeTyped<Arrow>},
    /* 18 */ {"Arrow", true, MakeTyped<Arrow>},
    /* 19 */ {"Arrow", true, MakeTyped<Arrow>},
    /* 20 */ {"Door", true, MakeTyped<Door>},
    /* 21 */ {"Door", true, MakeTyped<Door>},
    /* 22 */ {"Door", true, MakeTyped<Door>},
    /* 23 */ {"Door", true, MakeTyped<Door>},
    /* 24 */ {"BlueNinja", false, Make<BlueNinja>},
    /* 25 */ {"GiantNinja", false, Make<GiantNinja>},
    /* 26 */ {"EnemyBullet", true, MakeTyped<EnemyBullet>},
    /* 27 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 28 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 29 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 30 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 31 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 32 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 33 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 34 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 35 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 36 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 37 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 38 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 39 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 40 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 41 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 42 */ {"Cannon", true, MakeTyped<Cannon>},
    /* 43 */ {"Spikes", true, MakeTyped<Spikes>},
    /* 44 */ {"Spikes", true, MakeTyped<Spikes>},
    /* 45 */ {"Spikes", true, MakeTyped<Spikes>},
    /* 46 */ {"Fish", false, Make<Fish>},
    /* 47 */ {"Samurai", false, Make<Samurai>},
    /* 48 */ {"Anything", true, MakeTyped<Anything>},
    /* 49 */ {"Bouncy", true, MakeTyped<Bouncy>},
    /* 50 */ {"Bouncy", true, MakeTyped<Bouncy>},
    /* 51 */ {"Bouncy", true, MakeTyped<Bouncy>},
    /* 52 */ {"Demon", true, MakeTyped<Demon>},
    /* 53 */ {"Demon", true, MakeTyped<Demon>},
    /* 54 */ {"EnemyBullet", true, MakeTyped<EnemyBullet>},
    /* 55 */ {"Anything", true, MakeTyped<Anything>},
    /* 56 */ {"Anything", true, MakeTyped<Anything>},
    /* 57 */ {"Anything", true, MakeTyped<Anything>},
    /* 58 */ {"Anything", true, MakeTyped<Anything>},
    /* 59 */ {"Anything", true, MakeTyped<Anything>},
    /* 60 */ {"Bat", true, MakeTyped<Bat>},
    /* 61 */ {"Bat", true, MakeTyped<Bat>},
    /* 62 */ {"Bat", true, MakeTyped<Bat>},
    /* 63 */ {"Bat", true, MakeTyped<Bat>},
    /* 64 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 65 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 66 */ {"FreeBat", true, MakeTyped<FreeBat>},
    /* 67 */ {"Ghost", false, Make<Ghost>},
    /* 68 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 69 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 70 */ {"Collectible", true, MakeTyped<Collectible>},
    /* 71 */ {"Squid", false, Make<Squid>},
};

// Null means no override. It is atomic so that one thread may set it while another creates units;
// readers load it once into a local, so the pointer they test is the one they call.
std::atomic<UnitCreatorOverride> creatorOverride{nullptr};

} // namespace

// type is unsigned, so a negative number converted to it becomes huge and fails the same single
// test as 72. The result points into the constant table and stays valid for the whole run.
const UnitClassEntry* UnitClass(u32 type)
{
    return type < kUnitTypeCount ? &kUnitClasses[type] : nullptr;
}

void SetUnitCreatorOverride(UnitCreatorOverride creator)
{
    // Stays in force until the next call; passing null brings the plain table back.
    creatorOverride = creator;
}

Unit* CreateUnit(u32 type)
{
    if (UnitCreatorOverride over = creatorOverride.load()) {
        // The override's unit goes out untouched: type is not assigned on this path, so the
        // creator has to set it.
        if (Unit* unit = over(type)) {
            return unit;
        }
    }
    const UnitClassEntry* entry = UnitClass(type);
    if (!entry) {
        DebugLog("Unknown Unit Type %d", i32(type));
        return nullptr;
    }
    // Type 0 ends here: it has a row, so nothing is logged, but no class name.
    if (!entry->className) {
        return nullptr;
    }
    Unit* unit = entry->create ? entry->create(i32(type)) : new Unit();
    // Written after construction because Make and the plain Unit never pass the number on; a
    // constructor that needs its type must set it itself, as Squid does with 71.
    unit->type = i32(type);
    return unit;
}

namespace {

Unit* MakeNumberIndicator(i32 number)
{
    auto* indicator = new NumberIndicator();
    indicator->value = number;
    return indicator;
}

} // namespace

// Builds the indicator directly, because CreateUnit(9) has no way to pass the number. An override
// is still asked first, but it receives only the type and never learns number.
Unit* CreateNumberIndicator(i32 number)
{
    if (UnitCreatorOverride over = creatorOverride.load()) {
        if (Unit* unit = over(9)) {
            return unit;
        }
    }
    return MakeNumberIndicator(number);
}
