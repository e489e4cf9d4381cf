// Guillotine packer: a binary tree that places rectangles into one larger
// rectangle without overlap.
#pragma once
#include "foundation/String.h"

#include <vector>

class RectPackNode {
public:
    struct Size {
        i32 width;
        i32 height;
    };
    struct Entry {
        i32 left;
        i32 top;
        void* payload;
    };

    RectPackNode() = default;
    RectPackNode(i32 left, i32 top, i32 right, i32 bottom);
    ~RectPackNode();
    // Children are owned: a tree moves, it is not copied.
    RectPackNode(const RectPackNode&) = delete;
    RectPackNode& operator=(const RectPackNode&) = delete;
    RectPackNode(RectPackNode&& other) noexcept;
    RectPackNode& operator=(RectPackNode&& other) noexcept;

    // No children, area (0, 0, 0, 0), no payload.
    void Reset();
    void SetArea(i32 left, i32 top, i32 right, i32 bottom);

    // The leaf that now holds the item (its left and top are the item's
    // place), or null when it fits nowhere. A failed insertion changes nothing.
    // The payload marks the place as taken, so it must not be null.
    RectPackNode* Insert(void* payload, const Size& size);
    // Every occupied node: a node, then its left subtree, then its right one.
    void Collect(std::vector<Entry>& out) const;

    bool IsLeaf() const { return !child[0]; }
    bool IsOccupied() const { return IsLeaf() && payload; }
    const RectPackNode* Child(int i) const { return child[i]; }

    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;
    void* payload = nullptr;

private:
    RectPackNode* child[2] = {nullptr, nullptr};
};
