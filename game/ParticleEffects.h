// The game's particle effects: systems that draw each particle as one textured quad.
// Others add the particles (sparks, puffs); the base system moves and expires them.
// Positions are in world units (three per level pixel).
#pragma once
#include "math/render/ParticleSystem.h"

class XRenderer;

// The shared part of the three effects: an origin and the renderer they draw with.
class EffectParticleSystem : public Particle::System {
public:
    // Draws through the renderer set here, or the running application's when none is set.
    void SetRenderer(XRenderer* renderer) { m_renderer = renderer; }
    XRenderer* Renderer() const;

    // The offset is not used. Without a renderer nothing is drawn.
    void Display(const tPoint& offset) override;
    virtual void Draw(XRenderer& renderer) = 0;

    vector3 origin;

private:
    XRenderer* m_renderer = nullptr;
};

// Puffs of "FX.Dust" around the origin that face the camera and stand on their position;
// a puff is (life x 0.1 + 0.1) x 16 units tall and wide.
class CExplosionParticleSystem : public EffectParticleSystem {
public:
    void Draw(XRenderer& renderer) override;
};

// Squares of "Particle.Smoke" centred on the particles, (life + 0.1) x 16 units wide.
class SmokeParticleSystem : public EffectParticleSystem {
public:
    void Draw(XRenderer& renderer) override;
};

// Drawn like the smoke.
class WaterParticleSystem : public EffectParticleSystem {
public:
    void Draw(XRenderer& renderer) override;
};

namespace ParticleEffects {

inline constexpr const char* kDustSection = "FX.Dust";
inline constexpr const char* kSmokeSection = "Particle.Smoke";

// Adds count sparks at position flying outward at speed (units per second) in random
// whole-degree directions in the xy plane, each living 0.5 to 0.599 seconds. Per spark the
// life is drawn first, then the angle.
void AddSparks(Particle::System& system, i32 count, u32 colour, const vector3& position, f32 speed);

} // namespace ParticleEffects
