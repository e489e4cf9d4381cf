// A rectangular grid of cells, one per 16 x 16 pixel cell of a level. Reads outside
// the layer give the empty value, writes outside it are ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Kelb::Gamebase {

template <typename T>
class TileLayer2D {
public:
    // The largest number of cells a layer holds; larger sizes leave the layer 0 x 0.
    static constexpr std::int64_t kMaxCells = std::int64_t(1) << 24;

    TileLayer2D() = default;
    TileLayer2D(const TileLayer2D& other)
        : emptyValue(other.emptyValue), scratch(other.scratch), width(other.width), height(other.height),
          wrapX(other.wrapX), wrapY(other.wrapY), clampYLow(other.clampYLow), clampXLow(other.clampXLow),
          clampXHigh(other.clampXHigh), clampYHigh(other.clampYHigh)
    {
        if (other.cells) {
            cells = new T[std::size_t(width) * std::size_t(height)];
            for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) cells[i] = other.cells[i];
        }
    }
    TileLayer2D& operator=(const TileLayer2D& other)
    {
        if (this != &other) {
            TileLayer2D copy(other);
            Swap(copy);
        }
        return *this;
    }
    virtual ~TileLayer2D() { delete[] cells; }

    // Whether a size can be held: both sides at least 1 and the cell count within kMaxCells.
    static bool ValidSize(std::int64_t w, std::int64_t h)
    {
        return w >= 1 && h >= 1 && w <= kMaxCells && h <= kMaxCells && w * h <= kMaxCells;
    }

    // New size with every cell empty. A size that is not valid (0 x 0 included) leaves
    // the layer 0 x 0 without cells.
    virtual void Init(std::int32_t w, std::int32_t h)
    {
        delete[] cells;
        cells = nullptr;
        width = 0;
        height = 0;
        if (!ValidSize(w, h)) {
            return;
        }
        cells = new T[std::size_t(w) * std::size_t(h)];
        width = w;
        height = h;
        Fill(emptyValue);
    }

    virtual void Fill(const T& value)
    {
        if (!cells) return;
        for (std::size_t i = 0, n = CellCount(); i < n; ++i) cells[i] = value;
    }

    virtual void SetTile(std::int32_t x, std::int32_t y, const T& value)
    {
        if (!cells) return;
        AdjustCoordinates(x, y);
        if (x >= 0 && x < width && y >= 0 && y < height) {
            cells[std::size_t(x) + std::size_t(y) * std::size_t(width)] = value;
        }
    }

    virtual T& Tile(std::int32_t x, std::int32_t y)
    {
        if (cells && width != 0 && height != 0) {
            AdjustCoordinates(x, y);
            if (x >= 0 && x < width && y >= 0 && y < height) {
                return cells[std::size_t(x) + std::size_t(y) * std::size_t(width)];
            }
        }
        scratch = emptyValue;
        return scratch;
    }

    virtual const T& Tile(std::int32_t x, std::int32_t y) const
    {
        if (cells && width != 0 && height != 0) {
            AdjustCoordinates(x, y);
            if (x >= 0 && x < width && y >= 0 && y < height) {
                return cells[std::size_t(x) + std::size_t(y) * std::size_t(width)];
            }
        }
        scratch = emptyValue;
        return scratch;
    }

    // Keeps the overlapping cells; nothing for a size that is not valid or unchanged.
    virtual void Resize(std::int32_t w, std::int32_t h)
    {
        if (!ValidSize(w, h) || (w == width && h == height)) {
            return;
        }
        T* fresh = new T[std::size_t(w) * std::size_t(h)];
        for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h); i < n; ++i) fresh[i] = emptyValue;
        const std::int32_t cw = w < width ? w : width;
        const std::int32_t ch = h < height ? h : height;
        if (cells) {
            for (std::int32_t y = 0; y < ch; ++y) {
                for (std::int32_t x = 0; x < cw; ++x) {
                    fresh[std::size_t(x) + std::size_t(y) * std::size_t(w)] =
                        cells[std::size_t(x) + std::size_t(y) * std::size_t(width)];
                }
            }
        }
        delete[] cells;
        cells = fresh;
        width = w;
        height = h;
    }

    virtual void SetEmptyValue(const T& value)
    {
        emptyValue = value;
        scratch = value;
    }

    // Clamps first, then wraps (a wrap needs a positive size on its axis).
    void AdjustCoordinates(std::int32_t& x, std::int32_t& y) const
    {
        if (clampXLow && x < 0) x = 0;
        if (clampXHigh && x >= width) x = width - 1;
        if (clampYLow && y < 0) y = 0;
        if (clampYHigh && y >= height) y = height - 1;
        if (wrapX && width > 0) {
            x %= width;
            if (x < 0) x += width;
        }
        if (wrapY && height > 0) {
            y %= height;
            if (y < 0) y += height;
        }
    }

    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    std::size_t CellCount() const { return cells ? std::size_t(width) * std::size_t(height) : 0; }
    T* Data() { return cells; }
    const T* Data() const { return cells; }
    const T& EmptyValue() const { return emptyValue; }
    // Frees the cells; the layer becomes 0 x 0.
    void Free()
    {
        delete[] cells;
        cells = nullptr;
        width = 0;
        height = 0;
    }

    T emptyValue{};
    mutable T scratch{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t wrapX = 0;
    std::uint8_t wrapY = 0;
    std::uint8_t clampYLow = 0;
    std::uint8_t clampXLow = 0;
    std::uint8_t clampXHigh = 0;
    std::uint8_t clampYHigh = 0;
    // width * height cells, row by row; null for a 0 x 0 layer.
    T* cells = nullptr;

private:
    void Swap(TileLayer2D& o)
    {
        std::swap(emptyValue, o.emptyValue);
        std::swap(scratch, o.scratch);
        std::swap(width, o.width);
        std::swap(height, o.height);
        std::swap(wrapX, o.wrapX);
        std::swap(wrapY, o.wrapY);
        std::swap(clampYLow, o.clampYLow);
        std::swap(clampXLow, o.clampXLow);
        std::swap(clampXHigh, o.clampXHigh);
        std::swap(clampYHigh, o.clampYHigh);
        std::swap(cells, o.cells);
    }
};

} // namespace Kelb::Gamebase

using TileLayer = Kelb::Gamebase::TileLayer2D<int>;
