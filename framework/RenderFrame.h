// The render frame: tells its handlers that the drawing surface has changed.
#pragma once
#include "foundation/Service.h"
#include "framework/EventHandler.h"

namespace Kelb {

struct tRenderFrameEvent {
    enum : u32 { kRendererSet = 1 };

    u32 type = 0;
    i32 width = 0;
    i32 height = 0;
    u32 reserved = 0;
};

// Its service part is registered as "WindowFrame".
class RenderFrame : public EventHandler<tRenderFrameEvent>, public Kelb::Service::Service {};

} // namespace Kelb
