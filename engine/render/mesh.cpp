/*
 * Builds triangle meshes on the CPU and offers a few basic shapes that are built once and shared.
 * Each Make function fills a vertex and an index list centred on the origin, one unit across, and
 * moves them into the Mesh constructor, which takes an id and measures the bounds. Triangles wind
 * so that the Cross of their edges points outwards, which the box, cylinder and sphere builders
 * check by a dot product with the normal. The accessors at the end keep one instance of a shape
 * each.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vh {

namespace {
// Ids start at 1 and count up across the process; the atomic keeps them distinct when meshes are
// built on several threads. The renderer files its GPU copies by id, so a number must not be
// handed out twice.
std::atomic<uint64_t> g_nextMeshId{1};
}

Mesh::Mesh(std::vector<Vertex> vertices, std::vector<uint32_t> indices)
    : vertices_(std::move(vertices)), indices_(std::move(indices)), id_(g_nextMeshId++) {
    // Without vertices there is no first position to start from, so bounds_ keeps its initial
    // value.
    if (vertices_.empty())
        return;
    Vec3 lo = vertices_[0].position, hi = lo;
    for (const Vertex& v : vertices_) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
              std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
              std::max(hi.z, v.position.z)};
    }
    bounds_ = Bounds::FromMinMax(lo, hi);
}

namespace {

// Appends a quad a-b-c-d (counter-clockwise seen from outside, in the Cross sense) with uvs
// (0,0) (1,0) (1,1) (0,1).
void AddQuad(std::vector<Vertex>& v, std::vector<uint32_t>& idx, Vec3 a, Vec3 b, Vec3 c, Vec3 d,
             Vec3 n) {
    // Read before the pushes, since the indices count from the quad's first vertex: with 8
    // vertices present the triangles are 8, 9, 10 and 8, 10, 11.
    uint32_t base = static_cast<uint32_t>(v.size());
    v.push_back({a, n, {0, 0}});
    v.push_back({b, n, {1, 0}});
    v.push_back({c, n, {1, 1}});
    v.push_back({d, n, {0, 1}});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

std::shared_ptr<Mesh> Mesh::MakeBox(bool bottom) {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    const float h = 0.5f;
    // Each face: origin corner, then along u, then along v, so that Cross(u, v) = normal.
    struct Face {
        Vec3 n, u, w;
    };
    const Face faces[] = {
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   // top
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  // bottom
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // right
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // left
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},   // front
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  // back
    };
    for (const Face& f : faces) {
        if (!bottom && f.n.y < 0)
            continue;
        // c is the face's centre and u and w are half edges, so the top face's first corner is (0,
        // 0.5, 0) - (0, 0, 0.5) - (0.5, 0, 0) = (-0.5, 0.5, -0.5).
        Vec3 c = f.n * h;
        Vec3 u = f.u * h, w = f.w * h;
        // Make sure Cross(u, w) points along n; swap otherwise.
        if (Dot(Cross(u, w), f.n) < 0)
            std::swap(u, w);
        AddQuad(v, idx, c - u - w, c + u - w, c + u + w, c - u + w, f.n);
    }
    // Texture coordinates read upright: on the sides v runs up (+y), on top and bottom u runs
    // along +x and v along +z.
    for (Vertex& vx : v) {
        // Shifts positions from -0.5..0.5 to 0..1 so they serve as texture coordinates, replacing
        // those from AddQuad. Opposite sides run u in opposite directions, so a picture is not
        // mirrored on one of them.
        Vec3 p = vx.position + Vec3{h, h, h};
        Vec3 n = vx.normal;
        if (std::fabs(n.y) > 0.5f)
            vx.uv = {n.y > 0 ? p.x : 1 - p.x, p.z};
        else if (std::fabs(n.x) > 0.5f)
            vx.uv = {n.x > 0 ? 1 - p.z : p.z, p.y};
        else
            vx.uv = {n.z > 0 ? p.x : 1 - p.x, p.y};
    }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

std::shared_ptr<Mesh> Mesh::MakePlane(int subdivisions) {
    // At least one cell, as the coordinates below divide by this number.
    subdivisions = std::max(1, subdivisions);
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    const int n = subdivisions + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            float u = static_cast<float>(i) / subdivisions,
                  w = static_cast<float>(j) / subdivisions;
            v.push_back({{u - 0.5f, 0, w - 0.5f}, {0, 1, 0}, {u, w}});
        }
    for (int j = 0; j < subdivisions; ++j)
        for (int i = 0; i < subdivisions; ++i) {
            // Corners of one cell, a row being n vertices long. With 2 subdivisions n is 3, and
            // cell i = 1, j = 0 gives a = 1, b = 2, c = 5, d = 4.
            uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
            // Cross((0,0,1),(1,0,0)) = +y: go a -> d -> c.
            idx.insert(idx.end(), {a, d, c, a, c, b});
        }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

std::shared_ptr<Mesh> Mesh::MakeCylinder(int segments) {
    segments = std::max(3, segments);
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    const float r = 0.5f, h = 0.5f;
    // Side.
    for (int i = 0; i <= segments; ++i) {
        float a = 2 * kPi * i / segments;
        Vec3 n{std::sin(a), 0, std::cos(a)};
        float u = static_cast<float>(i) / segments;
        v.push_back({{n.x * r, -h, n.z * r}, n, {u, 0}});
        v.push_back({{n.x * r, h, n.z * r}, n, {u, 1}});
    }
    for (int i = 0; i < segments; ++i) {
        // Vertices alternate bottom, top, so even indices are on the lower rim and odd ones on the
        // upper.
        uint32_t b0 = 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        // Angle grows from +z towards +x; outward winding: b0 -> b1 -> t1.
        if (Dot(Cross(v[b1].position - v[b0].position, v[t1].position - v[b0].position),
                v[b0].normal) < 0)
            idx.insert(idx.end(), {b0, t1, b1, b0, t0, t1});
        else
            idx.insert(idx.end(), {b0, b1, t1, b0, t1, t0});
    }
    // Caps.
    for (int cap = 0; cap < 2; ++cap) {
        float y = cap == 0 ? h : -h;
        Vec3 n{0, cap == 0 ? 1.0f : -1.0f, 0};
        // The caps need their own vertices because their normals differ from the side's. With 3
        // segments the side takes 0 to 7, so the top centre is 8 and its rim 9 to 12.
        uint32_t centre = static_cast<uint32_t>(v.size());
        v.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * i / segments;
            v.push_back({{std::sin(a) * r, y, std::cos(a) * r},
                         n,
                         {0.5f + std::sin(a) * 0.5f, 0.5f + std::cos(a) * 0.5f}});
        }
        for (int i = 0; i < segments; ++i) {
            uint32_t a = centre + 1 + i, b = a + 1;
            // The same rim order faces up on the top cap but inwards on the bottom one, where the
            // last two indices are swapped.
            if (Dot(Cross(v[a].position - v[centre].position, v[b].position - v[centre].position),
                    n) < 0)
                idx.insert(idx.end(), {centre, b, a});
            else
                idx.insert(idx.end(), {centre, a, b});
        }
    }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

std::shared_ptr<Mesh> Mesh::MakeSphere(int rings, int segments) {
    rings = std::max(2, rings);
    segments = std::max(3, segments);
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    for (int j = 0; j <= rings; ++j) {
        float phi = kPi * j / rings;  // 0 at the top
        for (int i = 0; i <= segments; ++i) {
            float theta = 2 * kPi * i / segments;
            Vec3 n{std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)};
            v.push_back({n * 0.5f,
                         n,
                         {static_cast<float>(i) / segments, 1.0f - static_cast<float>(j) / rings}});
        }
    }
    const int row = segments + 1;
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < segments; ++i) {
            uint32_t a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            auto add = [&](uint32_t p, uint32_t q, uint32_t s) {
                Vec3 cr = Cross(v[q].position - v[p].position, v[s].position - v[p].position);
                // One triangle of each cell at a pole has two corners in the same place. The sine
                // of a rounded pi need not be exactly zero, hence a small limit instead of a test
                // for zero; it drops triangles whose doubled area is below 1e-6.
                if (cr.SqrMagnitude() < 1e-12f)
                    return;  // degenerate at the poles
                // On a sphere the three normals add up to a vector pointing outwards, so a
                // negative product means the triangle faces inwards.
                if (Dot(cr, v[p].normal + v[q].normal + v[s].normal) < 0)
                    std::swap(q, s);
                idx.insert(idx.end(), {p, q, s});
            };
            add(a, d, c);
            add(a, c, b);
        }
    return std::make_shared<Mesh>(std::move(v), std::move(idx));
}

// Built on the first call and kept until the program ends. Callers share one mesh and one id, so a
// change to it would show wherever it is drawn.
const std::shared_ptr<Mesh>& Mesh::Box() {
    static const std::shared_ptr<Mesh> m = MakeBox();
    return m;
}
const std::shared_ptr<Mesh>& Mesh::GroundBox() {
    // Leaves out the underside, giving 20 vertices instead of 24; the sides still reach y = -0.5,
    // so the bounds equal the full box's.
    static const std::shared_ptr<Mesh> m = MakeBox(false);
    return m;
}
const std::shared_ptr<Mesh>& Mesh::Plane() {
    static const std::shared_ptr<Mesh> m = MakePlane();
    return m;
}
const std::shared_ptr<Mesh>& Mesh::Cylinder() {
    static const std::shared_ptr<Mesh> m = MakeCylinder();
    return m;
}
const std::shared_ptr<Mesh>& Mesh::Sphere() {
    static const std::shared_ptr<Mesh> m = MakeSphere();
    return m;
}
const std::shared_ptr<Mesh>& Mesh::SmallSphere() {
    // 7 rings of 14 segments make 8 x 15 = 120 vertices and, without the degenerate ones at the
    // poles, 168 triangles.
    static const std::shared_ptr<Mesh> m = MakeSphere(7, 14);
    return m;
}

}  // namespace vh
