// A large image shown as a grid of renderer textures of a fixed part size.
#pragma once
#include <vector>

#include "backends/XRenderer.h"
#include "framework/FrameEvent.h"
#include "gui/Events/EventListener.h"
#include "gui/Events/EventProducer.h"

class XHugeTexture : public EventListener<Kelb::Gamebase::tXFrameEvent> {
public:
    using Producer = IEventProducer<Kelb::Gamebase::tXFrameEvent>;

    XHugeTexture(XRenderer* renderer, Producer* producer);
    ~XHugeTexture() override;
    XHugeTexture(const XHugeTexture&) = delete;
    XHugeTexture& operator=(const XHugeTexture&) = delete;

    // Leaves the old producer and joins the new one (when not null).
    void SetRenderer(XRenderer* renderer, Producer* producer);
    bool Load(const char* path, i32 partWidth, i32 partHeight);
    // Cuts the image into parts; expects no parts (owners release them first).
    bool Create(const Kelb::Graphic::ImageData* image, i32 partWidth, i32 partHeight);
    // Uploads an image of the same size into the existing parts.
    bool CopyImage(const Kelb::Graphic::ImageData* image);
    void Display(XRenderer* renderer, i32 x, i32 y, u32 colour);
    void ReleaseTextures();
    // 4 size changed: handled. 8 shutting down: textures go, renderer and producer are forgotten.
    bool ProcessEvent(const Kelb::Gamebase::tXFrameEvent& event) override;

    const Kelb::String& FileName() const { return m_fileName; }
    const std::vector<XTextureSection>& Parts() const { return m_parts; }
    i32 Columns() const { return m_columns; }
    i32 Rows() const { return m_rows; }
    XRenderer* Renderer() const { return m_renderer; }

private:
    i32 PartWidth(const Kelb::Graphic::ImageData& image, i32 column) const;
    i32 PartHeight(const Kelb::Graphic::ImageData& image, i32 row) const;

    std::vector<XTextureSection> m_parts; // column by column: index row + column * rows
    XRenderer* m_renderer = nullptr;
    Producer* m_producer = nullptr;
    Kelb::String m_fileName;
    i32 m_partWidth = 0, m_partHeight = 0;
    i32 m_columns = 0, m_rows = 0;
};
