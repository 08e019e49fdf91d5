#include "ui/cds_indicator.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace vh {

void CDSAnimatedIndicator::StartAnimation() {
    CDSIndicator::StartAnimation();
    StopRoutine("cycle");
    StartRoutine("cycle", FillCycle());
}

void CDSAnimatedIndicator::StopAnimation() {
    CDSIndicator::StopAnimation();
    StopRoutine("cycle");
}

void CDSAnimatedIndicator::ResetProgress() {
    if (progressIndicatorRoot && progressIndicatorRoot->activeSelf()) {
        if (progressIndicator)
            progressIndicator->fillAmount = 0.0f;
        progressIndicatorRoot->SetActive(false);
    }
}

void CDSAnimatedIndicator::SetProgress(float progress) {
    if (progressIndicatorRoot && !progressIndicatorRoot->activeSelf())
        progressIndicatorRoot->SetActive(true);
    if (progressIndicator)
        progressIndicator->fillAmount = progress;
}

Routine CDSAnimatedIndicator::FillCycle() {
    if (images.empty() || animationColors.empty())
        co_return;
    const int colours = static_cast<int>(animationColors.size());
    int c = Random::AsideRange(0, colours);
    for (Image* image : images) {
        image->color = animationColors[static_cast<size_t>(c)];
        c = (c + 1) % colours;
    }
    size_t i = 0;
    while (isAnimationEnabled) {
        Image* image = images[i];
        image->color = animationColors[static_cast<size_t>(c)];
        image->fillAmount = 0.0f;
        float elapsed = 0.0f;
        while (elapsed <= animationTime) {
            elapsed += Time::unscaledDeltaTime();
            image->fillAmount = animationTime > 0 ? Clamp01(elapsed / animationTime) : 1.0f;
            co_await NextFrame{};
        }
        c = (c + 1) % colours;
        i = (i + 1) % images.size();
    }
}

void CDSSpinnerIndicator::StartAnimation() {
    CDSIndicator::StartAnimation();
    if (spinner)
        spinner->SetActive(true);
}

void CDSSpinnerIndicator::StopAnimation() {
    CDSIndicator::StopAnimation();
    if (spinner)
        spinner->SetActive(false);
}

void CDSSpinnerIndicator::ResetProgress() {
    if (progressText) {
        progressText->SetText("0");
        progressText->SetEnabled(false);
    }
}

void CDSSpinnerIndicator::SetProgress(float progress) {
    if (!progressText)
        return;
    if (!progressText->enabled())
        progressText->SetEnabled(true);
    // Halves go to the even neighbour: 12.5 shows 12, 37.5 shows 38.
    double percent = std::nearbyint(static_cast<double>(progress) * 100.0);
    progressText->SetText(std::to_string(static_cast<long long>(percent)));
}

void SpinnerSweep::Update() {
    auto* image = gameObject().GetComponent<Image>();
    if (!image)
        return;
    double phase = Time::unscaledTime() * turnsPerSecond;
    double whole = std::floor(phase);
    float f = static_cast<float>(phase - whole);
    // The arc grows for one turn and shrinks for the next, while its start steps round.
    bool growing = static_cast<long long>(whole) % 2 == 0;
    image->fillClockwise = growing;
    image->fillAmount = 0.15f + 0.7f * (growing ? f : 1.0f - f);
    image->fillOrigin = static_cast<int>(static_cast<long long>(whole) % 4);
}

}  // namespace vh
