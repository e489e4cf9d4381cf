// Plays a loaded level for some frames as the play screen would (updates with short and
// long frames, two world rotations, the camera on the player) and draws each frame
// through a renderer without window.
#pragma once
#include "../NullRenderer.h"
#include "foundation/EventQueue.h"
#include "game/GameSession.h"

namespace fuzz {

inline void PlayLevel(GameSession& session)
{
    fakes::NullRenderer renderer;
    Level& level = session.level;
    // Scripts are the Lua host harness's input; here they would only cost time.
    level.scripts.clear();
    for (int frame = 0; frame < 90; ++frame) {
        if (frame == 20) level.RotateLeft();
        if (frame == 60) level.RotateRight();
        level.Update(frame % 30 == 29 ? 0.5f : 1.0f / 60.0f);
        level.scripts.clear();
        if (Unit* player = session.player) {
            const vector3 at = player->GetPosition();
            level.camera.SetPosition(at.x, at.y, level.cameraDistance);
        }
        session.Render(renderer);
    }
    // The game-over request of a removed player goes nowhere here.
    EventQueue::Instance()->ProcessQueue();
}

} // namespace fuzz
