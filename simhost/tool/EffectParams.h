// The effect's parameters the tool reads or fills, found by name in the list the host received, so that the
// tool holds no index of its own: the effect may add or move parameters and the tool still finds them.
#pragma once

#include <string>

#include "sdk/AE_Effect.h"
#include "simhost/ParamStore.h"
#include "simhost/tool/Options.h"

namespace velloran_tool {

struct EffectParams {
    PF_ParamIndex glowMode = 0;   // "Glow Mode": "Exponential" or "Lens Iris"
    PF_ParamIndex blendMode = 0;  // "Blend Mode" of "Main" (another lies among the deprecated ones)
    PF_ParamIndex maskMode = 0;   // "Mask Mode": "Alpha" or "Luminance"
    PF_ParamIndex layers[kLayerKinds] = {};
    // The two "View" lists: the frame reads the one of its glow mode.
    PF_ParamIndex irisView = 0;   // "Lens Iris" mode's, the list that offers "View Iris"
    PF_ParamIndex plainView = 0;  // every other mode's
    PF_ParamIndex halfFloat = 0;
    PF_ParamIndex autoDetectGamma = 0;
    PF_ParamIndex gammaCorrection = 0;  // the manual gamma, a percentage, when auto detection is off

    bool LensIris(const simhost::ParamStore& store) const;
    // The "View" list the frame reads in the glow mode the parameters now hold.
    PF_ParamIndex ViewInUse(const simhost::ParamStore& store) const;
    // The gamma the effect's glow works in (1: none applied): the composition's working-space gamma when it
    // detects it, else the manual one, as the effect derives them.
    double Gamma(const simhost::ParamStore& store, double workingSpaceGamma) const;
};

// Throws std::runtime_error naming a parameter it cannot find exactly once.
EffectParams FindEffectParams(const simhost::ParamStore& store);

bool IsOn(const simhost::ParamStore& store, PF_ParamIndex checkbox);

}  // namespace velloran_tool
