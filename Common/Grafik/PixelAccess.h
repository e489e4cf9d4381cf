// Raw pixel reads and writes inside one row, by bit depth (1, 2, 4, 8, 15, 16, 24, 32).
#pragma once
#include "foundation/String.h"

#include <cstring>

namespace Kelb::Graphic::Pixels {

// Bytes of one pixel for depths of 8 bits and more, 0 below.
inline u32 BytesOf(u32 depth)
{
    switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Packed bytes of a row of width pixels; -1 for an unknown depth.
inline i64 LineBytes(u32 depth, i64 width)
{
    if (width < 0)
        width = 0;
    switch (depth) {
    case 1: return (width + 7) / 8;
    case 2: return (width + 3) / 4;
    case 4: return (width + 1) / 2;
    case 8: return width;
    case 15:
    case 16: return 2 * width;
    case 24: return 3 * width;
    case 32: return 4 * width;
    default: return -1;
    }
}

inline bool Known(u32 depth)
{
    return LineBytes(depth, 0) >= 0;
}

inline u16 Load16(const u8* p)
{
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(u8* p, u32 v)
{
    const u16 w = static_cast<u16>(v);
    std::memcpy(p, &w, 2);
}
inline u32 Load24(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16;
}
inline void Store24(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
}
inline u32 Load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(u8* p, u32 v)
{
    std::memcpy(p, &v, 4);
}

// Stored value of pixel x of a row; 0 for an unknown depth.
inline u32 Read(const u8* row, i64 x, u32 depth)
{
    switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 15:
    case 16: return Load16(row + 2 * x);
    case 24: return Load24(row + 3 * x);
    case 32: return Load32(row + 4 * x);
    default: return 0;
    }
}

// Stores a value into pixel x of a row (depth 1: set when the value is not 0).
inline void Write(u8* row, i64 x, u32 depth, u32 v)
{
    switch (depth) {
    case 1: {
        const u8 bit = static_cast<u8>(0x80 >> (x & 7));
        if (v)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<u8>(~bit);
        break;
    }
    case 2: {
        const int shift = 6 - 2 * static_cast<int>(x & 3);
        row[x >> 2] = static_cast<u8>((row[x >> 2] & ~(3 << shift)) | ((v & 3) << shift));
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<u8>((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = static_cast<u8>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: row[x] = static_cast<u8>(v); break;
    case 15:
    case 16: Store16(row + 2 * x, v); break;
    case 24: Store24(row + 3 * x, v); break;
    case 32: Store32(row + 4 * x, v); break;
    default: break;
    }
}

// True when the byte ranges [a, a + na) and [b, b + nb) share a byte.
inline bool Overlap(const u8* a, u64 na, const u8* b, u64 nb)
{
    if (!a || !b || !na || !nb)
        return false;
    return a < b + nb && b < a + na;
}

// Bresenham stepping from (x1, y1) to (x2, y2), both ends included; put(x, y) per pixel.
template <class Put>
void Bresenham(i32 x1, i32 y1, i32 x2, i32 y2, Put&& put)
{
    const i64 dx = i64(x2) - x1, dy = i64(y2) - y1;
    const i32 stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
    const i64 DX = 2 * (dx < 0 ? -dx : dx), DY = 2 * (dy < 0 ? -dy : dy);
    i32 x = x1, y = y1;
    put(x, y);
    if (DX > DY) {
        i64 err = DY - (DX >> 1);
        while (x != x2) {
            if (err >= 0) {
                y += stepY;
                err -= DX;
            }
            x += stepX;
            err += DY;
            put(x, y);
        }
    } else {
        i64 err = DX - (DY >> 1);
        while (y != y2) {
            if (err >= 0) {
                x += stepX;
                err -= DY;
            }
            y += stepY;
            err += DX;
            put(x, y);
        }
    }
}

} // namespace Kelb::Graphic::Pixels
