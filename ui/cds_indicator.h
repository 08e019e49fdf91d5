#pragma once
// Progress indicators of the loading screen. CDSIndicator is the interface: an animation that
// runs while something is busy, and a progress 0..1 shown while a transfer reports one.
//
// CDSAnimatedIndicator: a ring (or row) of segment images, each refilled in turn in the next
// colour of its list, one segment per `animationTime` real seconds, plus a progress bar that
// appears with the first progress report. CDSSpinnerIndicator: a spinner that moves by itself
// while active, plus a whole percentage without a percent sign.

#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/render/color.h"

namespace vh {

class GameObject;
class Image;
class Text;

class CDSIndicator : public Component {
  public:
    bool isAnimationEnabled = false;

    virtual void StartAnimation() { isAnimationEnabled = true; }
    virtual void StopAnimation() { isAnimationEnabled = false; }
    virtual void ResetProgress() {}
    virtual void SetProgress(float progress) {}
};

class CDSAnimatedIndicator : public CDSIndicator {
  public:
    float animationTime = 1.0f;
    std::vector<Color> animationColors;
    std::vector<Image*> images;
    GameObject* progressIndicatorRoot = nullptr;
    Image* progressIndicator = nullptr;

    void StartAnimation() override;
    void StopAnimation() override;
    void ResetProgress() override;
    void SetProgress(float progress) override;

  private:
    Routine FillCycle();
};

class CDSSpinnerIndicator : public CDSIndicator {
  public:
    GameObject* spinner = nullptr;
    Text* progressText = nullptr;

    void StartAnimation() override;
    void StopAnimation() override;
    void ResetProgress() override;
    void SetProgress(float progress) override;
};

// Turns a radial-filled image round and round on real time: the spinner's own motion.
class SpinnerSweep : public Component {
  public:
    float turnsPerSecond = 0.8f;

  protected:
    void Update() override;
};

}  // namespace vh
