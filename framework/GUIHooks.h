// The GUI's ways to the assets, the text table and the large background images.
#pragma once

namespace Kelb::Gamebase {

// Fills the GUI's asset and text-table hooks that nobody has filled yet.
void InstallGUIHooks();
// Frees the textures of every background image made through the hooks and lets them
// forget their renderer and event producer (before the renderer or the producer goes).
void ReleaseGUIBackgrounds();

} // namespace Kelb::Gamebase
