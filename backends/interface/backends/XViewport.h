// The viewport record exchanged with the renderer (one declaration, shared with the camera).
#pragma once
#include "math/Viewport.h"
