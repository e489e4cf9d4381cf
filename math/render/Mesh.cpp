/*
 * Stores a triangle mesh as a vertex list and a face list that refers to it by index, and keeps
 * the indices in step when vertices are inserted or removed. Faces with bad indices may stay in
 * the list; normals and picking pass over them. The shape methods append through AddVertex and
 * AddFace and put texture coordinates on face corners, not on vertices. Normals and bounds do not
 * follow edits: call ComputeNormals and UpdateBounds after changing the geometry and before
 * relying on them.
 */
#include "math/render/Mesh.h"

#include <limits>

#include "foundation/DebugLog.h"
#include "math/Geometry.h"

namespace {

// Shared by bad reads through the const Face; being constant, it needs no reset.
const XMeshFace kDefaultFace;

void SectionCorners(const XTextureSection& section, XTexCoord out[4])
{
    XTextureSection::TextureCoordinates(section, out);
}

} // namespace

// ---- vertices ----

i32 XMesh::AddVertex(f32 x, f32 y, f32 z) { return AddVertex(XMeshVertex(x, y, z)); }

i32 XMesh::AddVertex(const XMeshVertex& vertex)
{
    vertices.push_back(vertex);
    return VertexCount() - 1;
}

// An index equal to the vertex count is refused too, so appending is left to AddVertex. Inserting
// at 1 turns the face (0, 1, 2) into (0, 2, 3), which keeps it on the same points.
void XMesh::InsertVertex(u32 index, const XMeshVertex& vertex)
{
    if (index >= vertices.size()) {
        return;
    }
    vertices.insert(vertices.begin() + index, vertex);
    const i32 at = static_cast<i32>(index);
    for (XMeshFace& f : faces) {
        for (i32& i : f.indices) {
            // The largest index stays as it is: it names no vertex before or after.
            if (i >= at && i < std::numeric_limits<i32>::max()) {
                ++i;
            }
        }
    }
}

// Faces that used the vertex stay in the list, so face indices do not move. Removing vertex 1
// turns (0, 1, 3) into (0, -1, 2), which IsValidFace then rejects.
void XMesh::RemoveVertex(u32 index)
{
    if (index >= vertices.size()) {
        return;
    }
    vertices.erase(vertices.begin() + index);
    const i32 at = static_cast<i32>(index);
    for (XMeshFace& f : faces) {
        for (i32& i : f.indices) {
            if (i > at) {
                --i;
            } else if (i == at) {
                i = -1;
            }
        }
    }
}

// ---- faces ----

bool XMesh::IsValidFace(const XMeshFace& face) const
{
    return IsValidIndex(face.indices[0]) && IsValidIndex(face.indices[1]) && IsValidIndex(face.indices[2]);
}

// Reports only: the face is already stored when this runs, and InsertFace logs the same text as
// AddFace.
void XMesh::CheckCorners(const XMeshFace& face) const
{
    for (i32 corner = 0; corner < 3; ++corner) {
        if (!IsValidIndex(face.indices[corner])) {
            DebugLog("XMesh::AddFace Vertex Index out of bounds Nr %d - %d > %d", corner, face.indices[corner],
                     VertexCount());
        }
    }
}

i32 XMesh::AddFace(const XMeshFace& face)
{
    faces.push_back(face);
    CheckCorners(face);
    return FaceCount() - 1;
}

void XMesh::InsertFace(u32 index, const XMeshFace& face)
{
    if (index >= faces.size()) {
        return;
    }
    faces.insert(faces.begin() + index, face);
    CheckCorners(face);
}

// Compares addresses, not contents, so an equal copy removes nothing. The pointer must be fresh:
// adding or removing faces can move the records.
void XMesh::RemoveFace(const XMeshFace* face)
{
    for (auto it = faces.begin(); it != faces.end(); ++it) {
        if (&*it == face) {
            faces.erase(it);
            return;
        }
    }
}

XMeshFace& XMesh::Face(u32 index)
{
    if (index < faces.size()) {
        return faces[index];
    }
    DebugLog("XMesh::Face: Accessing Face index %d out of bounds %d", static_cast<i32>(index), FaceCount());
    // Wipes what a caller may have written through an earlier bad reference. That reference names
    // this same object, so it sees the reset as well.
    outOfRange = XMeshFace();
    return outOfRange;
}

const XMeshFace& XMesh::Face(u32 index) const
{
    if (index < faces.size()) {
        return faces[index];
    }
    DebugLog("XMesh::Face: Accessing Face index %d out of bounds %d", static_cast<i32>(index), FaceCount());
    return kDefaultFace;
}

// Leaves the bounds as UpdateBounds last set them.
void XMesh::Clear()
{
    vertices.clear();
    faces.clear();
}

// ---- shapes ----

i32 XMesh::AddQuad(const XMeshVertex& tl, const XMeshVertex& tr, const XMeshVertex& bl, const XMeshVertex& br)
{
    const i32 a = AddVertex(tl);
    AddVertex(tr);
    AddVertex(bl);
    AddVertex(br);
    // The triangles share the edge from top-right to bottom-left and turn the same way, so a flat
    // quad gets one normal. With a = 4 they are (4, 5, 6) and (6, 5, 7).
    AddFace(XMeshFace(a, a + 1, a + 2));
    AddFace(XMeshFace(a + 2, a + 1, a + 3));
    return a;
}

i32 XMesh::AddQuad(const XMeshVertex& tl, const XMeshVertex& tr, const XMeshVertex& bl, const XMeshVertex& br,
                   const XTextureSection& section)
{
    XTexCoord uv[4];
    SectionCorners(section, uv);
    return AddQuad(tl, uv[0], tr, uv[1], bl, uv[2], br, uv[3]);
}

i32 XMesh::AddQuad(const XMeshVertex& tl, const XTexCoord& uvTL, const XMeshVertex& tr, const XTexCoord& uvTR,
                   const XMeshVertex& bl, const XTexCoord& uvBL, const XMeshVertex& br, const XTexCoord& uvBR)
{
    const i32 a = AddVertex(tl);
    AddVertex(tr);
    AddVertex(bl);
    AddVertex(br);
    XMeshFace first(a, a + 1, a + 2);
    first.SetTexCoord(0, uvTL);
    first.SetTexCoord(1, uvTR);
    first.SetTexCoord(2, uvBL);
    AddFace(first);
    // The coordinates follow this face's own corner order, which starts at bottom-left.
    XMeshFace second(a + 2, a + 1, a + 3);
    second.SetTexCoord(0, uvBL);
    second.SetTexCoord(1, uvTR);
    second.SetTexCoord(2, uvBR);
    AddFace(second);
    return a;
}

i32 XMesh::AddQuad(i32 a, i32 b, i32 c, i32 d, const XTextureSection& section)
{
    // Tested before anything is added, so a refused quad leaves the mesh unchanged. Failure is -1
    // because 0 is a valid first index.
    if (!IsValidIndex(a) || !IsValidIndex(b) || !IsValidIndex(c) || !IsValidIndex(d)) {
        return -1;
    }
    XTexCoord uv[4];
    SectionCorners(section, uv);
    XMeshFace first(a, b, c);
    first.SetTexCoord(0, uv[0]);
    first.SetTexCoord(1, uv[1]);
    first.SetTexCoord(2, uv[2]);
    AddFace(first);
    XMeshFace second(c, b, d);
    second.SetTexCoord(0, uv[2]);
    second.SetTexCoord(1, uv[1]);
    second.SetTexCoord(2, uv[3]);
    AddFace(second);
    return a;
}

i32 XMesh::AddQuad(i32 a, i32 b, i32 c, i32 d, const XTextureSection& section, u32 colourA, u32 colourB,
                   u32 colourC, u32 colourD)
{
    const i32 first = AddQuad(a, b, c, d, section);
    if (first < 0) {
        return -1;
    }
    // A zero colour means "same as A" only while the colours before it are zero too: (A, 0, 0, 0)
    // fills all four corners, but (A, B, 0, 0) keeps zero for C and D.
    if (colourB == 0) {
        colourB = colourA;
        if (colourC == 0) {
            colourC = colourA;
            if (colourD == 0) {
                colourD = colourA;
            }
        }
    }
    // Relies on the call above having appended exactly two faces. The references are taken after
    // that, since appending can move the records.
    XMeshFace& f1 = faces[faces.size() - 2];
    f1.colours2[0] = colourA;
    f1.colours2[1] = colourB;
    f1.colours2[2] = colourC;
    XMeshFace& f2 = faces[faces.size() - 1];
    f2.colours2[0] = colourC;
    f2.colours2[1] = colourB;
    f2.colours2[2] = colourD;
    return first;
}

i32 XMesh::AddTriangle(const XMeshVertex& v0, const XMeshVertex& v1, const XMeshVertex& v2,
                       const XTextureSection& section, u32 corner0, u32 corner1, u32 corner2)
{
    // The corner numbers index uv[4]; being unsigned, they need no test for negative values.
    if (corner0 > 3 || corner1 > 3 || corner2 > 3) {
        return -1;
    }
    XTexCoord uv[4];
    SectionCorners(section, uv);
    return AddTriangle(v0, uv[corner0], v1, uv[corner1], v2, uv[corner2]);
}

i32 XMesh::AddTriangle(const XMeshVertex& v0, const XTexCoord& uv0, const XMeshVertex& v1, const XTexCoord& uv1,
                       const XMeshVertex& v2, const XTexCoord& uv2)
{
    const i32 a = AddVertex(v0);
    AddVertex(v1);
    AddVertex(v2);
    XMeshFace face(a, a + 1, a + 2);
    face.SetTexCoord(0, uv0);
    face.SetTexCoord(1, uv1);
    face.SetTexCoord(2, uv2);
    AddFace(face);
    return a;
}

// ---- normals, bounds, picking ----

void XMesh::ComputeFaceNormal(XMeshFace& face, bool flip)
{
    if (!IsValidFace(face)) {
        DebugLog("Vertex Index out of bounds %d,%d,%d > %d", face.indices[0], face.indices[1], face.indices[2],
                 VertexCount());
        return;
    }
    const vector3& p0 = vertices[face.indices[0]].position;
    const vector3& p1 = vertices[face.indices[1]].position;
    const vector3& p2 = vertices[face.indices[2]].position;
    // The corner order decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping two
    // corners negates it.
    vector3 n = (p0 - p1).cross(p0 - p2);
    if (flip) {
        n = -n;
    }
    const f32 length = n.length();
    // A face without area keeps a zero normal instead of dividing by zero.
    if (length > 0.0f) {
        n = n / length;
    }
    face.normals[0] = face.normals[1] = face.normals[2] = n;
}

void XMesh::ComputeNormals()
{
    for (XMeshFace& f : faces) {
        ComputeFaceNormal(f, false);
    }
}

void XMesh::UpdateBounds()
{
    // Without the reset the box could only grow and would still cover removed vertices.
    bounds.Reset();
    for (const XMeshVertex& v : vertices) {
        bounds.Extend(v.position);
    }
}

template <class Test>
bool XMesh::Pick(const vector3& from, const vector3& to, vector3& hit, vector3* normal, Test test) const
{
    // Compared with squared distances, so hits about 77,460 units or more from the start point are
    // ignored.
    f32 best = 6.0e9f;
    bool found = false;
    for (const XMeshFace& f : faces) {
        if (!IsValidFace(f)) {
            continue;
        }
        vector3 point;
        if (!test(from, to, vertices[f.indices[0]].position, vertices[f.indices[1]].position,
                  vertices[f.indices[2]].position, point)) {
            continue;
        }
        const f32 distance = (point - from).lengthSquared();
        // Strictly less: of two equally near hits the earlier face wins. The outputs are written
        // only here, so a miss leaves them as the caller had them.
        if (distance < best) {
            best = distance;
            hit = point;
            // This is the stored normal, not one worked out now, so it is only as current as the
            // last ComputeNormals.
            if (normal) {
                *normal = f.normals[0];
            }
            found = true;
        }
    }
    return found;
}

bool XMesh::Intersect(const vector3& from, const vector3& to, vector3& hit, vector3* normal) const
{
    return Pick(from, to, hit, normal, math::IntersectSegmentTriangle);
}

bool XMesh::IntersectLine(const vector3& from, const vector3& to, vector3& hit, vector3* normal) const
{
    return Pick(from, to, hit, normal, math::IntersectLineTriangle);
}
