// Font files and letter squares, loaded into the software renderer that draws into memory.
#include <set>

#include "Common/Grafik/ImageFormatManager.h"
#include "backends/softrender/SoftRenderer.h"
#include "foundation/Service.h"
#include "math/render/BasicFont.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SoftRender::SoftRenderer* renderer = [] {
        auto* r = new SoftRender::SoftRenderer(SoftRender::MakeMemoryOutput());
        r->Initialize(32, 32, 32, nullptr, nullptr);
        return r;
    }();
    static Kelb::Service::Environment* environment = [] {
        auto* env = new Kelb::Service::Environment;
        env->SetService("ImageLoader", Kelb::Graphic::ImageFormatManager::Instance());
        return env;
    }();
    if (size < 1) {
        return 0;
    }
    // The first byte chooses: a font file, or a letter square as TGA or BMP.
    XBasicFont font(renderer, environment);
    // The page textures belong to the renderer: each input gives back what it made.
    struct Pages {
        XBasicFont& font;
        SoftRender::SoftRenderer* renderer;
        ~Pages()
        {
            std::set<XTexture*> textures;
            for (u32 code = 0; code < 256; ++code) {
                if (const XBasicFont::Letter* l = font.FindLetter(u8(code))) {
                    textures.insert(l->section.Texture);
                }
            }
            font.ClearLetters();
            for (XTexture* t : textures) {
                renderer->DestroyTexture(t);
            }
        }
    } pages{font, renderer};
    if (data[0] < 0x80) {
        const std::string path = fuzz::WriteInput(data + 1, size - 1, "fnt");
        if (font.Load(path.c_str(), data[0], 0xFF00FF)) {
            font.DrawText(0, 0, Kelb::String("Ab"), 0xFFFFFFFF, 0);
        }
    } else {
        const std::string path = fuzz::WriteInput(data + 1, size - 1, (data[0] & 1) ? "bmp" : "tga");
        if (font.LoadFontSquare(path.c_str(), data[0] & 0x22, 0xFF00FF)) {
            font.DrawText(0, 0, Kelb::String("Ab"), 0xFFFFFFFF, 0);
        }
    }
    return 0;
}
