// Shapes shared by the raster tests.
#pragma once
#include <cmath>

#include "backends/softrender/Raster.h"

namespace rastertest {

// The corners (top-left, top-right, bottom-left, bottom-right) of a rectangle 2 hw x 2 hh
// around (cx, cy), turned by ang.
inline void TurnedRectangle(SoftRender::RasterVertex q[4], double cx, double cy, double hw, double hh, double ang)
{
    const double cs = std::cos(ang), sn = std::sin(ang);
    const double sx[4] = {-hw, hw, -hw, hw}, sy[4] = {-hh, -hh, hh, hh};
    for (int c = 0; c < 4; ++c) {
        q[c].x = cx + sx[c] * cs - sy[c] * sn;
        q[c].y = cy + sx[c] * sn + sy[c] * cs;
    }
}

} // namespace rastertest
