#pragma once
// Mesh: triangles with positions, normals and texture coordinates, in the object's own units.
// Triangles are listed so that Cross(b - a, c - a) points out of the surface. Meshes are shared
// between renderers through shared pointers and are read-only once a renderer draws them (the
// GPU copy is made on first use and kept by id).
//
// The primitives are centred on the origin with size 1: a box of 1 x 1 x 1, a plane of 1 x 1
// facing up (+y), a cylinder and a sphere of diameter 1 (the cylinder's axis is y, height 1).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/bounds.h"

namespace vh {

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

class Mesh {
  public:
    Mesh(std::vector<Vertex> vertices, std::vector<uint32_t> indices);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    // The box around every vertex.
    const Bounds& bounds() const { return bounds_; }
    // Unique for the life of the program; the GPU copy is kept under it.
    uint64_t id() const { return id_; }

    // The unit box; without its bottom face for what stands on the ground and is never seen
    // from below (a level's blocks), a sixth fewer triangles to set up.
    static std::shared_ptr<Mesh> MakeBox(bool bottom = true);
    static std::shared_ptr<Mesh> MakePlane(int subdivisions = 1);
    static std::shared_ptr<Mesh> MakeCylinder(int segments = 24);
    static std::shared_ptr<Mesh> MakeSphere(int rings = 12, int segments = 24);

    // Shared copies of the primitives, made once.
    static const std::shared_ptr<Mesh>& Box();
    static const std::shared_ptr<Mesh>& GroundBox();  // MakeBox(false)
    static const std::shared_ptr<Mesh>& Plane();
    static const std::shared_ptr<Mesh>& Cylinder();
    static const std::shared_ptr<Mesh>& Sphere();
    // A coarser sphere (168 triangles against 528) for small things seen from afar: bullets, sparks, lamps.
    // Every triangle costs a software renderer as much as a big one to set up.
    static const std::shared_ptr<Mesh>& SmallSphere();

  private:
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    Bounds bounds_;
    uint64_t id_;
};

}  // namespace vh
