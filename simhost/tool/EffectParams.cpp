/*
 * Finds the effect's parameters by name and kind among the definitions the host received, skipping
 * any that lie inside a "Deprecated" group, and derives a few values from them. FindEffectParams
 * resolves each parameter to one index up front and throws when a name matches none or several.
 * The two popups named "View" are told apart by which one offers "View Iris". The EffectParams
 * methods read current values from the store on every call, so they follow later settings.
 */
#include "simhost/tool/EffectParams.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velloran_tool {

namespace {

// The effect keeps parameters of old projects in a group of this name; their names repeat current ones.
constexpr const char* kDeprecatedGroup = "Deprecated";

// A parameter counts as deprecated when any enclosing group, at any depth, carries that name.
bool Deprecated(const simhost::ParamStore& store, int index) {
    const std::vector<std::string> groups = store.GroupsOf(index);
    return std::find(groups.begin(), groups.end(), kDeprecatedGroup) != groups.end();
}

// The parameters of this name and kind that are not deprecated, in the host's order.
std::vector<PF_ParamIndex> Current(const simhost::ParamStore& store, const std::string& name, PF_ParamType kind) {
    std::vector<PF_ParamIndex> found;
    const std::vector<simhost::ParamDefinition> defs = store.Definitions();
    // Starts at 1 because index 0 is the input layer the host supplies, never one the effect
    // added.
    for (size_t i = 1; i < defs.size(); ++i)
        if (defs[i].def.param_type == kind && name == defs[i].def.name && !Deprecated(store, int(i)))
            found.push_back(PF_ParamIndex(i));
    return found;
}

// Returned, not thrown, so each caller throws it; a count of 0 means missing, 2 or more means
// ambiguous.
std::runtime_error NotFound(const std::string& name, size_t count) {
    return std::runtime_error("the effect registered " + std::to_string(count) + " parameters named \"" + name +
                              "\" where the tool expects one; it cannot apply its options");
}

PF_ParamIndex One(const simhost::ParamStore& store, const std::string& name, PF_ParamType kind) {
    const std::vector<PF_ParamIndex> found = Current(store, name, kind);
    if (found.size() != 1) throw NotFound(name, found.size());
    return found[0];
}

bool Offers(const simhost::ParamStore& store, PF_ParamIndex popup, const std::string& choice) {
    const std::vector<simhost::ParamDefinition> defs = store.Definitions();
    // Popup choices are taken as '|'-separated; the added bars make only a whole choice match, so
    // "View" finds nothing in "A|View Iris|B".
    const std::string choices = "|" + defs[size_t(popup)].text + "|";
    return choices.find("|" + choice + "|") != std::string::npos;
}

}  // namespace

bool IsOn(const simhost::ParamStore& store, PF_ParamIndex checkbox) { return store.Value(checkbox).u.bd.value != 0; }

EffectParams FindEffectParams(const simhost::ParamStore& store) {
    EffectParams p;
    p.glowMode = One(store, "Glow Mode", PF_Param_POPUP);
    p.blendMode = One(store, "Blend Mode", PF_Param_POPUP);
    p.maskMode = One(store, "Mask Mode", PF_Param_POPUP);
    for (int kind = 0; kind < kLayerKinds; ++kind)
        p.layers[kind] = One(store, kLayerOptions[kind].parameter, PF_Param_LAYER);
    const std::vector<PF_ParamIndex> views = Current(store, "View", PF_Param_POPUP);
    if (views.size() != 2) throw NotFound("View", views.size());
    const bool firstIsIris = Offers(store, views[0], "View Iris");
    // Both lists offering "View Iris", or neither, leaves no way to decide which one is the iris
    // mode's, so that case is refused.
    if (firstIsIris == Offers(store, views[1], "View Iris"))
        throw std::runtime_error("the effect's two \"View\" lists cannot be told apart by \"View Iris\"");
    p.irisView = firstIsIris ? views[0] : views[1];
    p.plainView = firstIsIris ? views[1] : views[0];
    p.halfFloat = One(store, "Half Float", PF_Param_CHECKBOX);
    p.autoDetectGamma = One(store, "Auto Detect Gamma", PF_Param_CHECKBOX);
    p.gammaCorrection = One(store, "Gamma Correction", PF_Param_FLOAT_SLIDER);
    return p;
}

bool EffectParams::LensIris(const simhost::ParamStore& store) const {
    return store.ChosenText(glowMode) == "Lens Iris";
}

PF_ParamIndex EffectParams::ViewInUse(const simhost::ParamStore& store) const {
    return LensIris(store) ? irisView : plainView;
}

double EffectParams::Gamma(const simhost::ParamStore& store, double workingSpaceGamma) const {
    // The effect's own derivation: the manual percentage maps 0..100 % onto gamma 1.0..2.2, and a gamma within
    // 0.01 of 1 is not applied at all.
    const double gamma =
        IsOn(store, autoDetectGamma) ? workingSpaceGamma : store.Value(gammaCorrection).u.fs_d.value * 0.01 * 1.2 + 1.0;
    return gamma > 1.01 ? gamma : 1.0;
}

}  // namespace velloran_tool
