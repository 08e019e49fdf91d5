#include "engine/physics/prism_sweep.h"

#include <algorithm>
#include <limits>

namespace vh::physics_detail {
namespace {

void Project(const Prism& p, Vec2 axis, float* lo, float* hi) {
    float mn = std::numeric_limits<float>::max(), mx = -mn;
    for (int i = 0; i < p.count; ++i) {
        float d = p.corners[i].x * axis.x + p.corners[i].y * axis.y;
        mn = std::min(mn, d);
        mx = std::max(mx, d);
    }
    *lo = mn;
    *hi = mx;
}

struct Sweep {
    float tolerance = 0;
    float tEnter = -std::numeric_limits<float>::infinity();
    float tExit = std::numeric_limits<float>::infinity();
    float tFace = -std::numeric_limits<float>::infinity();
    Vec3 normal;
    float aExtent = 0;

    // Narrows the contact interval by one axis; false when this axis separates for good.
    bool Axis(float amin, float amax, float bmin, float bmax, float v, Vec3 axis) {
        float lo = bmin - tolerance, hi = bmax + tolerance;
        if (std::fabs(v) < 1e-12f)
            return amax > lo && amin < hi;
        float t0 = (lo - amax) / v, t1 = (hi - amin) / v;
        // The tolerance decides whether they meet; the reported time is when the faces meet.
        float exact = v > 0 ? (bmin - amax) / v : (bmax - amin) / v;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > tEnter) {
            tEnter = t0;
            tFace = exact;
            normal = v > 0 ? -axis : axis;
            aExtent = (amax - amin) * 0.5f;
        }
        tExit = std::min(tExit, t1);
        return tEnter <= tExit;
    }

    // Adds the edge normals of `p` to `axes`, leaving out those already there: a rectangle's
    // opposite edges, and the shared directions of boxes on one grid, are tested once.
    static void Normals(const Prism& p, Vec2* axes, int* count) {
        if (p.count < 2)
            return;
        int edges = p.count == 4 ? 2 : p.count;  // a rectangle's other two edges are parallel
        for (int i = 0; i < edges; ++i) {
            Vec2 e = p.corners[(i + 1) % p.count] - p.corners[i];
            Vec2 n = Vec2(-e.y, e.x).Normalized();
            if (n.SqrMagnitude() == 0)
                continue;
            bool known = false;
            for (int k = 0; k < *count && !known; ++k)
                known = std::fabs(axes[k].x * n.y - axes[k].y * n.x) < 1e-6f;
            if (!known)
                axes[(*count)++] = n;
        }
    }

    bool Edges(const Prism& a, const Prism& b, Vec3 motion) {
        Vec2 axes[16];
        int count = 0;
        Normals(a, axes, &count);
        Normals(b, axes, &count);
        for (int i = 0; i < count; ++i) {
            Vec2 n = axes[i];
            float amin, amax, bmin, bmax;
            Project(a, n, &amin, &amax);
            Project(b, n, &bmin, &bmax);
            if (!Axis(amin, amax, bmin, bmax, motion.x * n.x + motion.z * n.y, {n.x, 0, n.y}))
                return false;
        }
        return true;
    }
};

}  // namespace

bool SweepPrisms(const Prism& a, const Prism& b, Vec3 motion, float tolerance, bool useHeight,
                 SweepResult* out) {
    Sweep s;
    s.tolerance = tolerance;
    if (!s.Edges(a, b, motion))
        return false;
    if (useHeight && !s.Axis(a.minY, a.maxY, b.minY, b.maxY, motion.y, Vec3::Up()))
        return false;
    if (s.tExit < 0 || s.tEnter > 1)
        return false;
    if (out) {
        out->startsInside = s.tEnter < 0;
        out->t = s.tEnter < 0 ? s.tEnter : std::min(s.tFace, s.tExit);
        out->normal = s.normal;
        out->aExtent = s.aExtent;
    }
    return true;
}

int ConvexHull(const Vec2* points, int count, Vec2* hull) {
    Vec2 p[16];
    count = std::min(count, 16);
    std::copy(points, points + count, p);
    std::sort(p, p + count, [](Vec2 l, Vec2 r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
    auto cross = [](Vec2 o, Vec2 a, Vec2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    Vec2 h[32];
    int k = 0;
    for (int i = 0; i < count; ++i) {  // lower chain
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 1e-9f)
            --k;
        h[k++] = p[i];
    }
    for (int i = count - 2, lower = k + 1; i >= 0; --i) {  // upper chain
        while (k >= lower && cross(h[k - 2], h[k - 1], p[i]) <= 1e-9f)
            --k;
        h[k++] = p[i];
    }
    int n = std::max(1, k - 1);
    n = std::min(n, 8);
    std::copy(h, h + n, hull);
    return n;
}

}  // namespace vh::physics_detail
