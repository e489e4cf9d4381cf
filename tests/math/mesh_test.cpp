#include "math/render/Mesh.h"

#include <array>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/LogCapture.h"
#include "math_test_util.h"

using ziztest::ExpectVecEq;
using ziztest::ExpectVecNear;

namespace {

class FakeTexture : public XTexture {
public:
    FakeTexture(i32 w, i32 h)
    {
        m_width = w;
        m_height = h;
    }
    ~FakeTexture() override = default;
};

std::array<i32, 3> Indices(const XMeshFace& f) { return {f.indices[0], f.indices[1], f.indices[2]}; }

void ExpectUV(const XMeshFace& f, u32 corner, f32 u, f32 v)
{
    EXPECT_FLOAT_EQ(f.u[corner], u) << "corner " << corner;
    EXPECT_FLOAT_EQ(f.v[corner], v) << "corner " << corner;
}

// A unit square in the plane z, facing +z: (x0, y0) to (x0 + 1, y0 + 1).
void AddSquare(XMesh& mesh, f32 x0, f32 y0, f32 z)
{
    // Faces (0, 1, 2) and (2, 1, 3) wind counter-clockwise seen from +z with this order.
    mesh.AddQuad({x0, y0, z}, {x0 + 1, y0, z}, {x0, y0 + 1, z}, {x0 + 1, y0 + 1, z});
}

} // namespace

TEST(Mesh, FacesWithBadCornersAreLoggedAndKept)
{
    XMesh m;
    m.AddVertex(0, 0, 0);
    m.AddVertex(1, 0, 0);
    EXPECT_EQ(m.AddVertex(XMeshVertex(0, 1, 0)), 2);
    Kelb::LogCapture log;
    EXPECT_EQ(m.AddFace(XMeshFace(0, 1, 5)), 0);
    EXPECT_TRUE(log.Contains("XMesh::AddFace Vertex Index out of bounds Nr 2 - 5 > 3"));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(m.FaceCount(), 1);
    log.Clear();
    m.AddFace(XMeshFace(-1, 1, 2));
    EXPECT_TRUE(log.Contains("Nr 0 - -1 > 3"));
    log.Clear();
    m.AddFace(XMeshFace(0, 1, 2));
    EXPECT_TRUE(log.Lines().empty());

    // InsertFace: before an existing index only, checked the same way.
    m.InsertFace(0, XMeshFace(2, 1, 0));
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{2, 1, 0}));
    m.InsertFace(4, XMeshFace(0, 0, 0));
    EXPECT_EQ(m.FaceCount(), 4);
    m.InsertFace(1, XMeshFace(7, 0, 0));
    EXPECT_TRUE(log.Contains("Nr 0 - 7 > 3"));
    EXPECT_EQ(m.FaceCount(), 5);
}

TEST(Mesh, VertexEditsRenumberTheFaces)
{
    XMesh m;
    for (int i = 0; i < 4; ++i) m.AddVertex(f32(i), 0, 0);
    m.AddFace(XMeshFace(0, 1, 2));
    m.AddFace(XMeshFace(1, 2, 3));

    m.RemoveVertex(1);
    EXPECT_EQ(m.VertexCount(), 3);
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{0, -1, 1}));
    EXPECT_EQ(Indices(m.Face(1)), (std::array<i32, 3>{-1, 1, 2}));
    m.RemoveVertex(3); // out of range: nothing
    EXPECT_EQ(m.VertexCount(), 3);

    // Insertion before index 1 moves every index from 1 on; removed corners stay -1.
    m.InsertVertex(1, XMeshVertex(9, 9, 9));
    EXPECT_EQ(m.VertexCount(), 4);
    ExpectVecEq(m.Vertices()[1].position, {9, 9, 9});
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{0, -1, 2}));
    EXPECT_EQ(Indices(m.Face(1)), (std::array<i32, 3>{-1, 2, 3}));
    m.InsertVertex(4, XMeshVertex(1, 1, 1)); // at the count: nothing
    EXPECT_EQ(m.VertexCount(), 4);

    // Corners that name no vertex still name none after an insertion.
    {
        XMesh broken;
        for (int i = 0; i < 3; ++i) broken.AddVertex(f32(i), 0, 0);
        broken.AddFace(XMeshFace(0, 3, std::numeric_limits<i32>::max()));
        broken.InsertVertex(0, XMeshVertex(5, 5, 5));
        EXPECT_EQ(Indices(broken.Face(0)), (std::array<i32, 3>{1, 4, std::numeric_limits<i32>::max()}));
        EXPECT_FALSE(broken.IsValidFace(broken.Face(0)));
    }

    // RemoveFace takes only the mesh's own records.
    XMeshFace stranger;
    m.RemoveFace(&stranger);
    m.RemoveFace(nullptr);
    EXPECT_EQ(m.FaceCount(), 2);
    m.RemoveFace(&m.Faces()[0]);
    ASSERT_EQ(m.FaceCount(), 1);
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{-1, 2, 3}));
    m.Clear();
    EXPECT_EQ(m.VertexCount(), 0);
    EXPECT_EQ(m.FaceCount(), 0);
}

TEST(Mesh, AFaceReadOutOfRangeGivesADefaultNobodyElseSees)
{
    XMesh m;
    m.AddVertex(0, 0, 0);
    m.AddFace(XMeshFace(0, 0, 0));
    Kelb::LogCapture log;
    XMeshFace& bad = m.Face(1);
    EXPECT_TRUE(log.Contains("XMesh::Face: Accessing Face index 1 out of bounds 1"));
    EXPECT_EQ(Indices(bad), (std::array<i32, 3>{0, 1, 2}));
    EXPECT_EQ(bad.colours[0], 0xFFFFFFFFu);
    ExpectUV(bad, 0, 0, 0);
    ExpectUV(bad, 1, 1, 0);
    ExpectUV(bad, 2, 1, 1);
    // A caller that writes into it changes neither this mesh's next answer nor another mesh's.
    bad.indices[0] = 42;
    bad.u[0] = 7.0f;
    EXPECT_EQ(Indices(m.Face(99)), (std::array<i32, 3>{0, 1, 2}));
    EXPECT_EQ(m.Face(99).u[0], 0.0f);
    const XMesh other;
    EXPECT_EQ(Indices(other.Face(0)), (std::array<i32, 3>{0, 1, 2}));
    EXPECT_EQ(m.FaceCount(), 1);
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{0, 0, 0}));
}

TEST(Mesh, NormalsOfValidFacesOnly)
{
    XMesh m;
    m.AddVertex(0, 0, 0);
    m.AddVertex(1, 0, 0);
    m.AddVertex(0, 1, 0);
    m.AddVertex(0, 0, 5);
    m.AddFace(XMeshFace(0, 1, 2));
    m.AddFace(XMeshFace(0, 3, 1)); // in the xz plane, length 5 before normalising
    m.AddFace(XMeshFace(0, 0, 0)); // degenerate: a zero normal
    m.ComputeNormals();
    for (const vector3& n : m.Face(0).normals) ExpectVecEq(n, {0, 0, 1});
    ExpectVecEq(m.Face(1).normals[2], {0, 1, 0});
    ExpectVecEq(m.Face(2).normals[0], {0, 0, 0});

    XMeshFace flipped(0, 1, 2);
    m.ComputeFaceNormal(flipped, true);
    ExpectVecEq(flipped.normals[1], {0, 0, -1});

    // Any corner outside [0, count) leaves the face alone, -1 included.
    const std::array<i32, 3> bad[] = {{0, 1, 4}, {-1, 1, 2}, {0, -5, 1}, {0, 1, 1 << 30}};
    for (const auto& idx : bad) {
        Kelb::LogCapture log;
        XMeshFace f(idx[0], idx[1], idx[2]);
        f.normals[0] = {7, 7, 7};
        m.ComputeFaceNormal(f, false);
        ExpectVecEq(f.normals[0], {7, 7, 7});
        ExpectVecEq(f.normals[1], {0, 0, 0});
        EXPECT_TRUE(log.Contains("Vertex Index out of bounds")) << idx[0] << "," << idx[1] << "," << idx[2];
    }
    // A face left with a removed vertex is skipped by ComputeNormals.
    m.RemoveVertex(3);
    XMeshFace& orphan = m.Face(1);
    orphan.normals[0] = {5, 5, 5};
    m.ComputeNormals();
    ExpectVecEq(m.Face(1).normals[0], {5, 5, 5});
}

TEST(Mesh, BoundsOfTheVertices)
{
    XMesh m;
    m.UpdateBounds();
    EXPECT_GT(m.Bounds().GetMin().x, m.Bounds().GetMax().x); // empty
    m.AddVertex(1, -2, 3);
    m.AddVertex(-4, 5, 0);
    m.AddVertex(2, 0, -6);
    // Bounds change only on UpdateBounds.
    EXPECT_GT(m.Bounds().GetMin().x, m.Bounds().GetMax().x);
    m.UpdateBounds();
    ExpectVecEq(m.Bounds().GetMin(), {-4, -2, -6});
    ExpectVecEq(m.Bounds().GetMax(), {2, 5, 3});
    m.RemoveVertex(1);
    m.UpdateBounds();
    ExpectVecEq(m.Bounds().GetMin(), {1, -2, -6});
    ExpectVecEq(m.Bounds().GetMax(), {2, 0, 3});
}

TEST(Mesh, PickingFindsTheNearestFaceAndSkipsBrokenOnes)
{
    XMesh m;
    AddSquare(m, 0, 0, 0);  // faces 0, 1
    AddSquare(m, 0, 0, -2); // faces 2, 3
    m.ComputeNormals();
    m.Face(2).normals[0] = {0, 0, 2}; // marks the far square's face

    vector3 hit, normal;
    ASSERT_TRUE(m.Intersect({0.25f, 0.25f, 5}, {0.25f, 0.25f, -5}, hit, &normal));
    ExpectVecNear(hit, {0.25f, 0.25f, 0}, 1e-6f);
    ExpectVecEq(normal, {0, 0, 1});
    // Without a normal target.
    ASSERT_TRUE(m.Intersect({0.75f, 0.75f, 5}, {0.75f, 0.75f, -5}, hit, nullptr));
    ExpectVecNear(hit, {0.75f, 0.75f, 0}, 1e-6f);

    // Between the squares: the segment reaches only the far one, the line both.
    ASSERT_TRUE(m.Intersect({0.25f, 0.25f, -1}, {0.25f, 0.25f, -5}, hit, &normal));
    ExpectVecNear(hit, {0.25f, 0.25f, -2}, 1e-6f);
    ExpectVecEq(normal, {0, 0, 2});
    ASSERT_TRUE(m.IntersectLine({0.25f, 0.25f, 5}, {0.25f, 0.25f, 4}, hit, &normal));
    ExpectVecNear(hit, {0.25f, 0.25f, 0}, 1e-6f);
    EXPECT_FALSE(m.Intersect({0.25f, 0.25f, 5}, {0.25f, 0.25f, 4}, hit, &normal));
    // Beside the mesh.
    EXPECT_FALSE(m.IntersectLine({3, 3, 5}, {3, 3, -5}, hit, &normal));

    // Faces whose corners are gone or out of range are passed over without reading past the vertices.
    m.RemoveVertex(0); // the near square's first face now has a -1 corner
    m.AddFace(XMeshFace(0, 1, 1000));
    m.AddFace(XMeshFace(-7, 1, 2));
    vector3 from(0.25f, 0.25f, 5), to(0.25f, 0.25f, -5);
    ASSERT_TRUE(m.Intersect(from, to, hit, &normal));
    ExpectVecNear(hit, {0.25f, 0.25f, -2}, 1e-6f);
    EXPECT_TRUE(m.IsValidFace(m.Face(1)));
    EXPECT_FALSE(m.IsValidFace(m.Face(0)));
}

TEST(Mesh, QuadsAndTrianglesWithSectionCoordinates)
{
    FakeTexture tex(64, 32);
    const XTextureSection section{&tex, 16, 8, 8, 4, 0};
    const f32 L = 8.0f / 64, R = 24.0f / 64, T = 4.0f / 32, B = 12.0f / 32;

    XMesh m;
    EXPECT_EQ(m.AddQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, section), 0);
    ASSERT_EQ(m.FaceCount(), 2);
    EXPECT_EQ(Indices(m.Face(0)), (std::array<i32, 3>{0, 1, 2}));
    EXPECT_EQ(Indices(m.Face(1)), (std::array<i32, 3>{2, 1, 3}));
    // Corners 1, 2, 3 and 3, 2, 4 of top-left, top-right, bottom-left, bottom-right.
    ExpectUV(m.Face(0), 0, L, T);
    ExpectUV(m.Face(0), 1, R, T);
    ExpectUV(m.Face(0), 2, L, B);
    ExpectUV(m.Face(1), 0, L, B);
    ExpectUV(m.Face(1), 1, R, T);
    ExpectUV(m.Face(1), 2, R, B);

    // Plain quad: default coordinates on both faces; the next shape starts after it.
    EXPECT_EQ(m.AddQuad({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}), 4);
    EXPECT_EQ(Indices(m.Face(3)), (std::array<i32, 3>{6, 5, 7}));
    ExpectUV(m.Face(3), 2, 1, 1);

    // Given coordinates.
    EXPECT_EQ(m.AddQuad({0, 0, 2}, {0.1f, 0.2f}, {1, 0, 2}, {0.3f, 0.4f}, {0, 1, 2}, {0.5f, 0.6f}, {1, 1, 2},
                        {0.7f, 0.8f}),
              8);
    ExpectUV(m.Face(4), 2, 0.5f, 0.6f);
    ExpectUV(m.Face(5), 1, 0.3f, 0.4f);
    ExpectUV(m.Face(5), 2, 0.7f, 0.8f);

    // Over existing vertices: (a, b, c) and (c, b, d); -1 and nothing added unless all four exist.
    EXPECT_EQ(m.AddQuad(3, 2, 1, 0, section), 3);
    EXPECT_EQ(Indices(m.Face(6)), (std::array<i32, 3>{3, 2, 1}));
    EXPECT_EQ(Indices(m.Face(7)), (std::array<i32, 3>{1, 2, 0}));
    const i32 faces = m.FaceCount();
    EXPECT_EQ(m.AddQuad(0, 1, 2, 12, section), -1);
    EXPECT_EQ(m.AddQuad(-1, 1, 2, 3, section), -1);
    EXPECT_EQ(m.AddQuad(0, 1, 2, 12, section, 1, 2, 3, 4), -1);
    EXPECT_EQ(m.FaceCount(), faces);

    // Triangles: section corners by number, or given coordinates.
    const i32 verts = m.VertexCount();
    EXPECT_EQ(m.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, section, 3, 0, 2), verts);
    const XMeshFace& tri = m.Face(u32(m.FaceCount() - 1));
    EXPECT_EQ(Indices(tri), (std::array<i32, 3>{verts, verts + 1, verts + 2}));
    ExpectUV(tri, 0, R, B);
    ExpectUV(tri, 1, L, T);
    ExpectUV(tri, 2, L, B);
    EXPECT_EQ(m.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, section, 0, 4, 1), -1);
    EXPECT_EQ(m.AddTriangle({0, 0, 0}, {0.5f, 0.5f}, {1, 0, 0}, {1, 0}, {0, 1, 0}, {0, 1}), verts + 3);
    ExpectUV(m.Face(u32(m.FaceCount() - 1)), 0, 0.5f, 0.5f);
}

TEST(Mesh, ColouredQuadFillsTheSecondSetAndZerosTakeTheFirst)
{
    struct Case {
        u32 in[4];
        u32 out[4];
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 0, 0, 0}, {1, 1, 1, 1}},
        {{1, 0, 0, 4}, {1, 1, 1, 4}},
        {{1, 0, 3, 0}, {1, 1, 3, 0}},
        {{1, 2, 0, 0}, {1, 2, 0, 0}},
    };
    const XTextureSection section;
    for (const Case& c : cases) {
        XMesh m;
        for (int i = 0; i < 4; ++i) m.AddVertex(f32(i), 0, 0);
        ASSERT_EQ(m.AddQuad(0, 1, 2, 3, section, c.in[0], c.in[1], c.in[2], c.in[3]), 0);
        const XMeshFace& a = m.Face(0);
        const XMeshFace& b = m.Face(1);
        EXPECT_EQ(a.colours2[0], c.out[0]);
        EXPECT_EQ(a.colours2[1], c.out[1]);
        EXPECT_EQ(a.colours2[2], c.out[2]);
        EXPECT_EQ(b.colours2[0], c.out[2]);
        EXPECT_EQ(b.colours2[1], c.out[1]);
        EXPECT_EQ(b.colours2[2], c.out[3]);
        EXPECT_EQ(a.colours[0], 0xFFFFFFFFu); // the first set keeps its default
    }
}
