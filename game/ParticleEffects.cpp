/*
 * Draws particles as textured, alpha-blended quads and fills a system with sparks. Display looks
 * up a renderer and hands it to the effect's own Draw, which walks the inherited particle list.
 * Smoke and water share one routine that works in world coordinates, while explosion dust moves a
 * camera-facing world matrix from particle to particle. These routines set the renderer's world
 * transform and blend mode and do not restore them, so later drawing must set its own.
 */
#include "game/ParticleEffects.h"

#include "backends/XRenderer.h"
#include "foundation/Random.h"
#include "framework/FrameApp.h"
#include "game/GameHost.h"

namespace {

// Smoke and water: camera-independent squares around each particle.
void DrawSquares(XRenderer& renderer, const Particle::System::ParticleList& particles)
{
    renderer.SetBlendMode(XRenderer::kBlendModulateAlpha);
    const matrix4 identity;
    renderer.SetTransform(XRenderer::kWorld, &identity);
    const XTextureSection section = GameHost().Section(ParticleEffects::kSmokeSection);
    for (const Particle::Particle* p : particles) {
        // The size follows the remaining life: at life 0.5 the side is (0.5 + 0.1) x 16 = 9.6
        // units, so the corners lie 4.8 from the centre.
        const f32 s = (p->life + 0.1f) * 16.0f;
        const f32 h = s / 2.0f;
        const vector3& c = p->position;
        const vector3 tl(c.x - h, c.y - h, c.z), tr(c.x + h, c.y - h, c.z), bl(c.x - h, c.y + h, c.z),
            br(c.x + h, c.y + h, c.z);
        renderer.RenderSection3D(&tl, &tr, &bl, &br, &section, p->colour);
    }
}

} // namespace

XRenderer* EffectParticleSystem::Renderer() const
{
    if (m_renderer) {
        return m_renderer;
    }
    XFrameApp* app = XFrameApp::Current();
    return app ? app->Renderer() : nullptr;
}

void EffectParticleSystem::Display(const tPoint& offset)
{
    if (XRenderer* renderer = Renderer()) {
        Draw(*renderer);
    }
}

void CExplosionParticleSystem::Draw(XRenderer& renderer)
{
    matrix4 view;
    renderer.GetTransform(&view, XRenderer::kView);
    // The view's rotation undone, so quads in the xy plane face the camera.
    matrix4 world = view;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Transposing a pure rotation inverts it, so this matrix cancels the view's rotation
            // when the two are multiplied.
            world.m[r][c] = view.m[c][r];
        }
        world.m[r][3] = 0.0f;
    }
    world.m[3][0] = origin.x;
    world.m[3][1] = origin.y;
    world.m[3][2] = origin.z;
    renderer.SetTransform(XRenderer::kWorld, &world);
    renderer.SetBlendMode(XRenderer::kBlendModulateAlpha);
    const XTextureSection section = GameHost().Section(ParticleEffects::kDustSection);
    for (const Particle::Particle* p : particles) {
        // Only the translation row changes from here on; the rotation built above serves the whole
        // list.
        world.m[3][0] = origin.x + p->position.x;
        world.m[3][1] = origin.y + p->position.y;
        world.m[3][2] = origin.z + p->position.z;
        renderer.SetTransform(XRenderer::kWorld, &world);
        const f32 s = (p->life * 0.1f + 0.1f) * 16.0f;
        const f32 h = s / 2.0f;
        const vector3 tl(-h, s, 0.0f), tr(h, s, 0.0f), bl(-h, 0.0f, 0.0f), br(h, 0.0f, 0.0f);
        renderer.RenderSection3D(&tl, &tr, &bl, &br, &section, p->colour, 0, 0, 0, -1);
    }
}

void SmokeParticleSystem::Draw(XRenderer& renderer) { DrawSquares(renderer, particles); }

void WaterParticleSystem::Draw(XRenderer& renderer) { DrawSquares(renderer, particles); }

namespace ParticleEffects {

void AddSparks(Particle::System& system, i32 count, u32 colour, const vector3& position, f32 speed)
{
    for (i32 i = 0; i < count; ++i) {
        const f32 life = static_cast<f32>(Kelb::Rand() % 100) * 0.001f + 0.5f;
        // The factor is pi / 180, turning whole degrees into radians.
        const f64 angle = static_cast<f64>(Kelb::Rand() % 360) * 0.017453292519444445;
        const vector3 velocity(speed * math::Cos(static_cast<f32>(angle)), speed * math::Sin(static_cast<f32>(angle)),
                               0.0f);
        system.AddParticle(new Particle::Particle(colour, life, position, velocity));
    }
}

} // namespace ParticleEffects
