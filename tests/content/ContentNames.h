// Every asset name the game asks for, with what it must be.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace content_test {

enum class Kind { Section, Animation, Font };

struct WantedAsset {
    std::string name;
    Kind kind;
    // Animations: the fewest frames (two or more where the thing moves).
    size_t minFrames = 1;
    // Sections: the size the game draws it at; -1 when any size will do.
    int w = -1, h = -1;
};

inline std::filesystem::path BinDir()
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("../bin");
}

inline const std::vector<WantedAsset>& WantedAssets()
{
    static const std::vector<WantedAsset> wanted = [] {
        std::vector<WantedAsset> list;
        for (int i = 1; i <= 91; ++i) {
            list.push_back({"Tile." + std::to_string(i), Kind::Section, 1, 16, 16});
        }
        for (const char* piece : {"LO", "O", "RO", "L", "C", "R", "LU", "U", "RU"}) {
            list.push_back({std::string("Message.") + piece, Kind::Section, 1, 32, 32});
        }
        for (const char* name : {"Title.Ziz", "Title.Wendrel", "GUI.Health.Back", "GUI.Health.Front", "Bolt.1",
                                 "BrokenWood.1", "FX.Dust", "Particle.Smoke", "Back.Hills", "Back.Cave",
                                 "Back.Night"}) {
            list.push_back({name, Kind::Section});
        }
        for (const char* name :
             {"Ninja.Stand", "Ninja.Walk", "Ninja.Stand.Fire", "Ninja.Jump.Up", "Ninja.Fall", "Ninja.Swim",
              "Ninja.Wall.Cling", "Ninja.Die", "Ninja.Star", "Samurai.Walk", "Samurai.Attack", "Bat.Fly",
              "Fish.Look", "Fish.Swim.Slow", "Fish.Swim.Fast", "Ghost", "Squid", "Demon.Head", "Demon.Chin",
              "Fireball", "Skull", "FireCannon", "Arrow.Active", "Explosion.Small.1", "Explosion.Big.1", "Crystal",
              "Token", "Powerup", "SaveSpot", "Potion.Health", "Potion.MP", "Potion.Full", "Water.Power",
              "Bouncy"}) {
            list.push_back({name, Kind::Animation, 2});
        }
        for (const char* name : {"Spikes", "Crate.U", "Door"}) {
            list.push_back({name, Kind::Animation});
        }
        for (const char* colour : {"Red", "Green", "Blue", "Yellow"}) {
            list.push_back({std::string("Button.") + colour, Kind::Animation});
            list.push_back({std::string("Button.") + colour + ".Pushed", Kind::Animation});
        }
        for (const char* name : {"Numbers", "Bubble", "GUI", "GUI.Default"}) {
            list.push_back({name, Kind::Font});
        }
        return list;
    }();
    return wanted;
}

// Every sound effect the game and the level scripts play.
inline const std::vector<std::string>& WantedSounds()
{
    static const std::vector<std::string> wanted = {
        "Refresh.MP", "Pickup.HP", "Pickup.Extra", "Hit.1", "Hit.2", "Hit.3", "Demon.Hit.1", "Demon.Hit.2",
        "Rotate", "Land", "Enter.Water", "Bat.Start.1", "Bat.Start.2", "Explosion.Small.1", "Explosion.Small.2",
        "Explosion.Small.3", "Explosion.Big.1", "Explosion.Big.2", "Bullet.HitWall", "FireCannon",
        // played by level scripts
        "Secret", "Switch"};
    return wanted;
}

// Every music track the game requests, by its file name under "sound\".
inline const std::vector<std::string>& WantedMusic()
{
    static const std::vector<std::string> wanted = {"Drummeld - Entry 2.ogg", "Vid Uvidizur - Oskeval.ogg", "Balad - Pelvar.ogg",
                                                    // played by level scripts
                                                    "Wendrel - Wayfarer.ogg"};
    return wanted;
}

} // namespace content_test
