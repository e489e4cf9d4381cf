/*
 * Places rectangles by cutting up the free leaves of a binary tree. An insertion walks down to a
 * leaf that is large enough, splits it until one piece matches the size, and marks that piece with
 * the payload. Nodes own their children, so reset, move and destruction act on whole subtrees,
 * while payloads are plain pointers that are not deleted here.
 */
#include "math/RectPack.h"

#include <utility>

RectPackNode::RectPackNode(i32 l, i32 t, i32 r, i32 b) : left(l), top(t), right(r), bottom(b) {}

RectPackNode::~RectPackNode()
{
    delete child[0];
    delete child[1];
}

RectPackNode::RectPackNode(RectPackNode&& other) noexcept
    : left(other.left), top(other.top), right(other.right), bottom(other.bottom), payload(other.payload),
      child{other.child[0], other.child[1]}
{
    // The children now belong to this node; they must be nulled before Reset, which would delete
    // them.
    other.child[0] = other.child[1] = nullptr;
    other.Reset();
}

RectPackNode& RectPackNode::operator=(RectPackNode&& other) noexcept
{
    if (this != &other) {
        Reset();
        left = other.left;
        top = other.top;
        right = other.right;
        bottom = other.bottom;
        payload = other.payload;
        // Reset left both own children null, so the other node receives nulls and its own Reset
        // deletes nothing.
        std::swap(child, other.child);
        other.Reset();
    }
    return *this;
}

void RectPackNode::Reset()
{
    delete child[0];
    delete child[1];
    child[0] = child[1] = nullptr;
    left = top = right = bottom = 0;
    payload = nullptr;
}

void RectPackNode::SetArea(i32 l, i32 t, i32 r, i32 b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

RectPackNode* RectPackNode::Insert(void* item, const Size& size)
{
    // A negative size would hand out overlapping places, and a null payload
    // would leave its place looking free.
    if (!item || size.width < 0 || size.height < 0) {
        return nullptr;
    }
    RectPackNode* node = this;
    while (!node->IsLeaf()) {
        if (RectPackNode* placed = node->child[0]->Insert(item, size)) {
            return placed;
        }
        node = node->child[1];
    }
    for (;;) {
        const i64 w = static_cast<i64>(node->right) - node->left;
        const i64 h = static_cast<i64>(node->bottom) - node->top;
        // The first test comes before any cut, and a piece cut below always passes it, so a
        // refused item leaves the tree unsplit.
        if (w < size.width || h < size.height || node->payload) {
            return nullptr;
        }
        if (w == size.width && h == size.height) {
            node->payload = item;
            return node;
        }
        const i64 dw = w - size.width;
        const i64 dh = h - size.height;
        // The larger leftover is cut off first. A 10 x 20 item in a free 256 x 256 leaf leaves 246
        // across and 236 down, so the first cut is at x = 10; the 10 x 256 piece is then cut at y
        // = 20 and matches.
        if (dh < dw) {
            const i32 cut = node->left + size.width;
            node->child[0] = new RectPackNode(node->left, node->top, cut, node->bottom);
            node->child[1] = new RectPackNode(cut, node->top, node->right, node->bottom);
        } else {
            const i32 cut = node->top + size.height;
            node->child[0] = new RectPackNode(node->left, node->top, node->right, cut);
            node->child[1] = new RectPackNode(node->left, cut, node->right, node->bottom);
        }
        // The left child fits in one dimension exactly: at most one more split.
        node = node->child[0];
    }
}

void RectPackNode::Collect(std::vector<Entry>& out) const
{
    if (IsOccupied()) {
        out.push_back({left, top, payload});
    }
    if (!IsLeaf()) {
        child[0]->Collect(out);
        child[1]->Collect(out);
    }
}
