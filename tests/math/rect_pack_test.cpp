/*
 * Checks a packer that places sized items in a rectangle by cutting free nodes in two, so that the
 * nodes form a tree. Each test builds a root, feeds it through Insert, which returns the node
 * taken or null, and then reads the edges of that node, the children or the list from Collect. The
 * last test moves and resets whole trees, because nodes are also kept by value in a vector.
 */
#include "math/RectPack.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Turns a number into a distinct payload that is compared but not dereferenced here. Numbers start
// at 1, as Insert refuses a null item.
void* Item(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// Right and bottom edges are exclusive, so neighbours that share an edge do not overlap: spans 0
// to 20 and 20 to 40 fail the test 20 < 20.
bool Overlap(const RectPackNode& a, const RectPackNode& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

TEST(RectPack, ExactFitTakesTheRoot)
{
    RectPackNode root(0, 0, 256, 256);
    EXPECT_EQ(root.Insert(Item(1), {256, 256}), &root);
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.Insert(Item(2), {256, 256}), nullptr); // occupied
    EXPECT_EQ(root.Insert(Item(2), {1, 1}), nullptr);
}

TEST(RectPack, CutsAlongTheLargerRestAndPlacesBelow)
{
    RectPackNode root(0, 0, 256, 256);
    RectPackNode* a = root.Insert(Item(1), {20, 30});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->left, 0);
    EXPECT_EQ(a->top, 0);
    EXPECT_EQ(a->right, 20);
    EXPECT_EQ(a->bottom, 30);
    // dh 226 < dw 236: the root is cut at x = 20, then the column at y = 30.
    ASSERT_FALSE(root.IsLeaf());
    EXPECT_EQ(root.Child(0)->right, 20);
    EXPECT_EQ(root.Child(0)->bottom, 256);
    EXPECT_EQ(root.Child(1)->left, 20);
    EXPECT_EQ(root.Child(0)->Child(0), a);
    EXPECT_EQ(root.Child(0)->Child(1)->top, 30);

    // The second item goes into the rest of the left column, 20 wide and 226 high, and leaves the
    // wide right part whole.
    RectPackNode* b = root.Insert(Item(2), {20, 30});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->left, 0);
    EXPECT_EQ(b->top, 30);

    std::vector<RectPackNode::Entry> entries;
    root.Collect(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].left, 0);
    EXPECT_EQ(entries[0].top, 0);
    EXPECT_EQ(entries[0].payload, Item(1));
    EXPECT_EQ(entries[1].top, 30);
    EXPECT_EQ(entries[1].payload, Item(2));
}

TEST(RectPack, TieCutsAtYFirst)
{
    // Both rests are 20 - 10 = 10. The cut at y = 10 leaves an upper child of 20 x 10, which is
    // then cut at x = 10.
    RectPackNode leaf(0, 0, 20, 20);
    RectPackNode* a = leaf.Insert(Item(1), {10, 10});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(leaf.Child(0)->bottom, 10);
    EXPECT_EQ(leaf.Child(0)->right, 20);
    EXPECT_EQ(leaf.Child(1)->top, 10);
    EXPECT_EQ(a->right, 10);
}

TEST(RectPack, RefusalsChangeNothing)
{
    RectPackNode root(0, 0, 64, 64);
    EXPECT_EQ(root.Insert(Item(1), {65, 1}), nullptr);
    EXPECT_EQ(root.Insert(Item(1), {1, 65}), nullptr);
    EXPECT_EQ(root.Insert(Item(1), {-5, 10}), nullptr);
    EXPECT_EQ(root.Insert(nullptr, {10, 10}), nullptr);
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.payload, nullptr);
}

TEST(RectPack, ManyItemsNeverOverlapAndStayInside)
{
    RectPackNode root(0, 0, 256, 256);
    std::vector<RectPackNode*> placed;
    std::uintptr_t n = 1;
    for (int i = 0; i < 400; ++i) {
        // Widths run from 3 to 25 and heights from 3 to 21, by fixed formulas, so each run packs
        // the same sequence; i = 1 gives 10 x 14.
        RectPackNode::Size s{(i * 7) % 23 + 3, (i * 11) % 19 + 3};
        // The number rises only after a success, so payloads are unique and the set below can
        // reveal an item collected twice.
        if (RectPackNode* p = root.Insert(Item(n), s)) {
            EXPECT_EQ(p->right - p->left, s.width);
            EXPECT_EQ(p->bottom - p->top, s.height);
            EXPECT_GE(p->left, 0);
            EXPECT_LE(p->right, 256);
            EXPECT_GE(p->top, 0);
            EXPECT_LE(p->bottom, 256);
            placed.push_back(p);
            ++n;
        }
    }
    ASSERT_GT(placed.size(), 100u);
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            ASSERT_FALSE(Overlap(*placed[i], *placed[j])) << i << " " << j;
        }
    }
    std::vector<RectPackNode::Entry> entries;
    root.Collect(entries);
    EXPECT_EQ(entries.size(), placed.size());
    std::set<void*> payloads;
    for (const auto& e : entries) {
        payloads.insert(e.payload);
    }
    EXPECT_EQ(payloads.size(), placed.size());
}

TEST(RectPack, ResetAndMoveOwnTheChildren)
{
    RectPackNode root(0, 0, 32, 32);
    ASSERT_NE(root.Insert(Item(1), {8, 8}), nullptr);
    RectPackNode moved(std::move(root));
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.right, 0);
    std::vector<RectPackNode::Entry> entries;
    moved.Collect(entries);
    EXPECT_EQ(entries.size(), 1u);

    std::vector<RectPackNode> pages;
    pages.push_back(std::move(moved));
    pages.emplace_back(0, 0, 32, 32);
    EXPECT_NE(pages[1].Insert(Item(2), {32, 32}), nullptr);
    // The list still holds the entry from the first Collect, so it is emptied to make the count
    // speak for this call alone.
    entries.clear();
    pages[0].Collect(entries);
    EXPECT_EQ(entries.size(), 1u);

    pages[0].Reset();
    EXPECT_TRUE(pages[0].IsLeaf());
    EXPECT_EQ(pages[0].right, 0);
    EXPECT_EQ(pages[0].payload, nullptr);
    EXPECT_EQ(pages[0].Insert(Item(3), {0, 0}), &pages[0]); // an empty area takes an empty item
}
