// The render-frame event as the displayer receives it from the service "WindowFrame".
#pragma once
#if __has_include("framework/RenderFrame.h")
#include "framework/RenderFrame.h"
#else
#include "foundation/String.h"

// Declared here until the framework's render frame is part of the build.
template <class T>
class IEventHandler {
public:
    using Callback = void (*)(void* user, const T& event);

    virtual ~IEventHandler() = default;
    virtual void AddHandler(void* user, Callback callback) = 0;
    virtual void RemoveHandler(void* user, Callback callback) = 0;
    virtual void RemoveAllHandlers() = 0;
    virtual void QueueEvent(const T& event) = 0;
    virtual bool SendEvent(const T& event) = 0;
    virtual void ProcessQueuedEvents() = 0;
};

namespace Kelb {

struct tRenderFrameEvent {
    enum : u32 { kRendererSet = 1 };

    u32 type = 0;
    i32 width = 0;
    i32 height = 0;
    u32 reserved = 0;
};

} // namespace Kelb
#endif
