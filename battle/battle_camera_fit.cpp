#include "battle/battle_camera_fit.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/top_camera_rig.h"

namespace vh {

void BattleCameraFit::Fit(float aspect) {
    if (!(aspect > 0))
        return;
    if (top) {
        Vec2 half = (fieldMax - fieldMin) * 0.5f + Vec2(margin, margin);
        float size = std::min(std::max(half.y, half.x / aspect), largestTopSize);
        top->orthographicSize = size;
        if (topRig) {
            // Along an axis the field fits, the camera stays over its middle; along one it
            // does not, it follows the tank as far as the field's edge with the margin.
            Vec2 view(size * aspect, size);
            Vec2 mid = (fieldMin + fieldMax) * 0.5f;
            auto range = [](float lo, float hi, float m, float v, float c, float& a, float& b) {
                a = b = c;
                if (hi - lo + 2 * m > 2 * v) {
                    a = lo - m + v;
                    b = hi + m - v;
                }
            };
            // A tall (portrait) window has room to spare above and below the field: the field
            // sits a little high in it, clear of the controls along the bottom.
            float spare = 2 * view.y - (fieldMax.y - fieldMin.y + 2 * margin);
            if (spare > 0)
                mid.y -= spare * 0.15f;
            range(fieldMin.x, fieldMax.x, margin, view.x, mid.x, topRig->minXZ.x, topRig->maxXZ.x);
            range(fieldMin.y, fieldMax.y, margin, view.y, mid.y, topRig->minXZ.y, topRig->maxXZ.y);
        }
    }
    if (chase) {
        float across = std::tan(narrowestChaseView * 0.5f * kDeg2Rad) / aspect;
        chase->fieldOfView = std::max(chaseFieldOfView, 2 * std::atan(across) * kRad2Deg);
    }
}

void BattleCameraFit::Update() {
    if (Screen::height() > 0)
        Fit(static_cast<float>(Screen::width()) / static_cast<float>(Screen::height()));
}

}  // namespace vh
