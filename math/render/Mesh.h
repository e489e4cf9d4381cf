// A triangle mesh: vertices, faces with per-corner normals, colours and texture
// coordinates, a bounding box, index-checked editing, normals and line picking.
#pragma once
#include <vector>

#include "backends/XTextureSection.h"
#include "math/BoundingBox.h"

struct XMeshVertex {
    vector3 position;

    XMeshVertex() = default;
    XMeshVertex(const vector3& p) : position(p) {}
    XMeshVertex(f32 x, f32 y, f32 z) : position(x, y, z) {}
};

struct XMeshFace {
    vector3 normals[3];
    // -1 stands for a removed vertex.
    i32 indices[3] = {0, 1, 2};
    u32 colours[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // The second set, filled by the coloured quad.
    u32 colours2[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // The three u values, then the three v values.
    f32 u[3] = {0.0f, 1.0f, 1.0f};
    f32 v[3] = {0.0f, 0.0f, 1.0f};

    XMeshFace() = default;
    XMeshFace(i32 a, i32 b, i32 c) : indices {a, b, c} {}

    void SetTexCoord(u32 corner, const XTexCoord& uv)
    {
        u[corner] = uv.u;
        v[corner] = uv.v;
    }
    XTexCoord TexCoord(u32 corner) const { return {u[corner], v[corner]}; }
};

class XMesh {
public:
    using Vertex = XMeshVertex;
    using FaceRecord = XMeshFace;

    // Vertices.
    i32 AddVertex(f32 x, f32 y, f32 z);
    i32 AddVertex(const XMeshVertex& vertex);
    // Before the index when it is below the vertex count; face indices from there on grow by 1.
    void InsertVertex(u32 index, const XMeshVertex& vertex);
    // Face indices above it shrink by 1, those equal to it become -1.
    void RemoveVertex(u32 index);
    i32 VertexCount() const { return static_cast<i32>(vertices.size()); }
    const std::vector<XMeshVertex>& Vertices() const { return vertices; }

    // Faces; corners outside the vertices are logged and kept.
    i32 AddFace(const XMeshFace& face);
    void InsertFace(u32 index, const XMeshFace& face);
    // Removes the face record at that address when it is one of this mesh's.
    void RemoveFace(const XMeshFace* face);
    // Out of range: a fresh default face (indices 0, 1, 2) that only this call's caller sees.
    XMeshFace& Face(u32 index);
    const XMeshFace& Face(u32 index) const;
    i32 FaceCount() const { return static_cast<i32>(faces.size()); }
    const std::vector<XMeshFace>& Faces() const { return faces; }
    void Clear();

    // Shapes return their first vertex index, or -1 when an index argument is out of range.
    // Quad corners are in the order top-left, top-right, bottom-left, bottom-right; the
    // faces are (0, 1, 2) and (2, 1, 3).
    i32 AddQuad(const XMeshVertex& tl, const XMeshVertex& tr, const XMeshVertex& bl, const XMeshVertex& br);
    i32 AddQuad(const XMeshVertex& tl, const XMeshVertex& tr, const XMeshVertex& bl, const XMeshVertex& br,
                const XTextureSection& section);
    i32 AddQuad(const XMeshVertex& tl, const XTexCoord& uvTL, const XMeshVertex& tr, const XTexCoord& uvTR,
                const XMeshVertex& bl, const XTexCoord& uvBL, const XMeshVertex& br, const XTexCoord& uvBR);
    // Over existing vertices: faces (a, b, c) and (c, b, d); returns a.
    i32 AddQuad(i32 a, i32 b, i32 c, i32 d, const XTextureSection& section);
    // As above with the corner colours of a, b, c, d in the second colour set.
    i32 AddQuad(i32 a, i32 b, i32 c, i32 d, const XTextureSection& section, u32 colourA, u32 colourB, u32 colourC,
                u32 colourD);
    // Corner numbers 0 to 3 pick the section's corners (top-left, top-right, bottom-left, bottom-right).
    i32 AddTriangle(const XMeshVertex& v0, const XMeshVertex& v1, const XMeshVertex& v2,
                    const XTextureSection& section, u32 corner0, u32 corner1, u32 corner2);
    i32 AddTriangle(const XMeshVertex& v0, const XTexCoord& uv0, const XMeshVertex& v1, const XTexCoord& uv1,
                    const XMeshVertex& v2, const XTexCoord& uv2);

    // All three corner normals := the unit normal of the face (negated with flip). A face with a
    // corner outside the vertices is logged and left alone.
    void ComputeFaceNormal(XMeshFace& face, bool flip);
    void ComputeNormals();
    void UpdateBounds();
    const BoundingBox& Bounds() const { return bounds; }

    // The hit nearest to from among the faces the segment from -> to meets (the line through
    // both points for IntersectLine); normal gets the winning face's first corner normal.
    // Faces with a corner outside the vertices are skipped.
    bool Intersect(const vector3& from, const vector3& to, vector3& hit, vector3* normal) const;
    bool IntersectLine(const vector3& from, const vector3& to, vector3& hit, vector3* normal) const;

    // True when every corner of the face lies in [0, vertex count).
    bool IsValidFace(const XMeshFace& face) const;

private:
    bool IsValidIndex(i32 index) const { return index >= 0 && index < VertexCount(); }
    void CheckCorners(const XMeshFace& face) const;
    template <class Test>
    bool Pick(const vector3& from, const vector3& to, vector3& hit, vector3* normal, Test test) const;

    std::vector<XMeshVertex> vertices;
    std::vector<XMeshFace> faces;
    BoundingBox bounds;
    XMeshFace outOfRange; // handed out by Face for a bad index, reset on each such call
};
