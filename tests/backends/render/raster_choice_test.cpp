// What ZIZ_RASTER asks of the renderer: the best kernels unless it names a set (one the
// processor lacks gives the best below it) or the general paths.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "backends/softrender/RasterChoice.h"
#include "backends/softrender/SoftRenderer.h"

using namespace SoftRender;

TEST(RasterChoice, TheEnvironmentNamesTheKernelsOrTheGeneralPaths)
{
    const RasterKernels best = BestKernels();
    const struct {
        const char* value;
        RasterKernels kernels;
        bool general;
    } cases[] = {
        {nullptr, best, false},
        {"", best, false},
        {"general", best, true},
        {"avx512", std::min(RasterKernels::Avx512, best), false},
        {"avx2", std::min(RasterKernels::Avx2, best), false},
        {"portable", RasterKernels::Portable, false},
        // Unknown names and other spellings: as unset.
        {"AVX2", best, false},
        {"portable ", best, false},
        {"fast", best, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const RasterChoice choice = ChooseRaster(c.value);
        EXPECT_EQ(choice.kernels, c.kernels);
        EXPECT_EQ(choice.general, c.general);
    }
    EXPECT_STREQ(KernelsName(RasterKernels::Portable), "portable");
    EXPECT_STREQ(KernelsName(RasterKernels::Avx2), "avx2");
    EXPECT_STREQ(KernelsName(RasterKernels::Avx512), "avx512");
}

// A renderer takes what the environment asks for when it starts.
TEST(RasterChoice, TheRendererDrawsWithTheKernelsAsked)
{
    for (const char* value : {"portable", "avx2", "avx512", ""}) {
        SCOPED_TRACE(value);
        setenv("ZIZ_RASTER", value, 1);
        SoftRenderer r{MakeMemoryOutput()};
        ASSERT_TRUE(r.Initialize(16, 16, 32, nullptr, nullptr));
        EXPECT_EQ(r.Kernels(), ChooseRaster(value).kernels);
    }
    unsetenv("ZIZ_RASTER");
}
