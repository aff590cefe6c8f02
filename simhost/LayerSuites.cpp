/*
 * Five suites that tell the effect where it sits and let it make worlds are installed on the host
 * when EffectLayer is constructed. The free functions in the unnamed namespace are the suite
 * entries. Each one finds the active host's EffectLayer, refuses null output pointers (and, where
 * it takes one, an effect_ref that names no host) with PF_Err_BAD_CALLBACK_PARAM, and then
 * forwards to a member. The member checks planned faults, takes the mutex and reports the state
 * the setters chose. Colour profiles are owned by a map keyed by their own address, and worlds go
 * to the host-wide world registry.
 */
#include "simhost/LayerSuites.h"

#include "sdk/AE_EffectSuites.h"
#include "simhost/CallFailures.h"
#include "simhost/Composition.h"
#include "simhost/EffectControls.h"
#include "simhost/SimHost.h"
#include "simhost/WorldSuites.h"

namespace simhost {

namespace {

// The layer and composition handles are the host object's own address plus a tag: only their identity matters.
char gLayerTag;
// This is a second tag, so the composition handle never equals the layer handle; each member
// compares a handle it is given with exactly one of them.
char gCompTag;
AEGP_LayerH TheLayer() { return reinterpret_cast<AEGP_LayerH>(&gLayerTag); }
AEGP_CompH TheComp() { return reinterpret_cast<AEGP_CompH>(&gCompTag); }

}  // namespace

AEGP_LayerH EffectLayerHandle() { return TheLayer(); }

namespace {

// Gives the EffectLayer of the currently active host, or null when no host is active or
// FindService finds none; every entry then answers PF_Err_BAD_CALLBACK_PARAM.
EffectLayer* Active() {
    SimHost* host = SimHost::Active();
    return host ? host->FindService<EffectLayer>() : nullptr;
}

// For the two entries that read no EffectLayer state, the host's planned faults are consulted
// directly; with no active host nothing fails.
bool Fails(const char* call) {
    SimHost* host = SimHost::Active();
    return host && host->Faults().ShouldFail(call);
}

constexpr A_Err kFault = PF_Err_INTERNAL_STRUCT_DAMAGED;

// Both an active EffectLayer and a host reachable through effect_ref are required, but the answer
// comes from the active host's layer.
A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
    EffectLayer* l = Active();
    if (!l || !layer || !SimHost::FromRef(effect_ref)) return PF_Err_BAD_CALLBACK_PARAM;
    return l->GetEffectLayer(layer);
}
// The handle is passed on unchecked here; GetLayerFlags refuses any handle but TheLayer(), null
// included.
A_Err GetLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
    EffectLayer* l = Active();
    return l && flags ? l->GetLayerFlags(layer, flags) : PF_Err_BAD_CALLBACK_PARAM;
}
A_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    EffectLayer* l = Active();
    return l && comp ? l->GetLayerParentComp(layer, comp) : PF_Err_BAD_CALLBACK_PARAM;
}
A_Err GetNewWorkingSpaceColorProfile(AEGP_PluginID, AEGP_CompH comp, AEGP_ColorProfileP* profile) {
    EffectLayer* l = Active();
    return l && profile ? l->NewWorkingSpaceProfile(comp, profile) : PF_Err_BAD_CALLBACK_PARAM;
}
A_Err GetColorProfileApproximateGamma(AEGP_ConstColorProfileP profile, A_FpShort* gamma) {
    EffectLayer* l = Active();
    return l && gamma ? l->ProfileGamma(profile, gamma) : PF_Err_BAD_CALLBACK_PARAM;
}
// A null or unknown profile is not in the map, so the member refuses it rather than dereferencing
// it.
A_Err DisposeColorProfile(AEGP_ColorProfileP profile) {
    EffectLayer* l = Active();
    return l ? l->DisposeProfile(profile) : PF_Err_BAD_CALLBACK_PARAM;
}

// Arguments are validated before the fault check, so a bad call reports PF_Err_BAD_CALLBACK_PARAM
// even while a fault is planned.
PF_Err GetFloatingPointColorFromColorDef(PF_ProgPtr effect_ref, const PF_ParamDef* def, PF_PixelFloat* color) {
    if (!SimHost::FromRef(effect_ref) || !def || !color || def->param_type != PF_Param_COLOR)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (Fails("PF_GetFloatingPointColorFromColorDef")) return kFault;
    const PF_Pixel& p = def->u.cd.value;
    // Each 8-bit channel becomes 0..1 by dividing by 255: 255 gives 1.0, 128 gives about 0.502,
    // and 0 gives 0.
    color->alpha = p.alpha / 255.0f;
    color->red = p.red / 255.0f;
    color->green = p.green / 255.0f;
    color->blue = p.blue / 255.0f;
    return PF_Err_NONE;
}

// The format comes from the world's own depth alone, so this entry needs no host and no
// effect_ref.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
    if (Fails("PF_GetPixelFormat")) return kFault;
    *format = PixelFormatOf(DepthOfWorld(*world));
    return PF_Err_NONE;
}

PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear, PF_PixelFormat format,
                PF_EffectWorld* world) {
    EffectLayer* l = Active();
    if (!l || !world || !SimHost::FromRef(effect_ref)) return PF_Err_BAD_CALLBACK_PARAM;
    return l->NewWorld(width, height, clear, format, world);
}

PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
    EffectLayer* l = Active();
    if (!l || !world || !SimHost::FromRef(effect_ref)) return PF_Err_BAD_CALLBACK_PARAM;
    return l->DisposeWorld(world);
}

// Entries are listed in the order the suite structs declare them; the ones not defined in this
// file come from the headers included above.
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite1 = {GetEffectLayer, HostGetNewEffectForEffect};
const AEGP_LayerSuite13 kLayerSuite13 = {GetLayerFlags, GetLayerParentComp, CompositionLayerMaskedBounds,
                                         CompositionLayerToCompTime, CompositionLayerToWorldXform, HostGetLayerFromLayerID};
const PF_ColorSettingsSuite3 kColorSettingsSuite3 = {GetNewWorkingSpaceColorProfile, GetColorProfileApproximateGamma,
                                                     DisposeColorProfile};
const PF_ColorParamSuite1 kColorParamSuite1 = {GetFloatingPointColorFromColorDef};
const PF_WorldSuite2 kWorldSuite2 = {NewWorld, DisposeWorld, GetPixelFormat};

}  // namespace

// The tables are namespace-scope constants with static storage, so the pointers handed to the host
// stay valid for the whole run.
EffectLayer::EffectLayer(SimHost& host) : host_(host) {
    host.AddSuite(kAEGPPFInterfaceSuite, 1, &kPFInterfaceSuite1);
    host.AddSuite(kAEGPLayerSuite, 13, &kLayerSuite13);
    host.AddSuite(kPFColorSettingsSuite, 3, &kColorSettingsSuite3);
    host.AddSuite(kPFColorParamSuite, 1, &kColorParamSuite1);
    host.AddSuite(kPFWorldSuite, 2, &kWorldSuite2);
}

// The setters and getters take the same mutex as the suite entries, so a change never interleaves
// with an entry reading the state on another thread.
void EffectLayer::SetHasLayer(bool has) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasLayer_ = has;
}
void EffectLayer::SetLayerFlags(AEGP_LayerFlags flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_ = flags;
}
void EffectLayer::SetHasComp(bool has) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasComp_ = has;
}
void EffectLayer::SetHasWorkingSpaceProfile(bool has) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasProfile_ = has;
}
void EffectLayer::SetWorkingSpaceGamma(float gamma) {
    std::lock_guard<std::mutex> lock(mutex_);
    gamma_ = gamma;
}
float EffectLayer::WorkingSpaceGamma() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gamma_;
}
int EffectLayer::ProfilesAlive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(profiles_.size());
}
int EffectLayer::ProfilesMade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profilesMade_;
}
// Worlds are counted by the host-wide registry rather than by this object, so no lock of this
// object is needed.
int EffectLayer::WorldsAlive() const { return Worlds(host_).Alive(); }

A_Err EffectLayer::GetEffectLayer(AEGP_LayerH* layer) {
    if (host_.Faults().ShouldFail("AEGP_GetEffectLayer")) return kFault;
    std::lock_guard<std::mutex> lock(mutex_);
    *layer = hasLayer_ ? TheLayer() : nullptr;
    return PF_Err_NONE;
}

A_Err EffectLayer::GetLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
    if (layer != TheLayer()) return PF_Err_BAD_CALLBACK_PARAM;
    if (host_.Faults().ShouldFail("AEGP_GetLayerFlags")) return kFault;
    std::lock_guard<std::mutex> lock(mutex_);
    *flags = flags_;
    return PF_Err_NONE;
}

A_Err EffectLayer::GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    if (layer != TheLayer()) return PF_Err_BAD_CALLBACK_PARAM;
    if (host_.Faults().ShouldFail("AEGP_GetLayerParentComp")) return kFault;
    std::lock_guard<std::mutex> lock(mutex_);
    *comp = hasComp_ ? TheComp() : nullptr;
    return PF_Err_NONE;
}

A_Err EffectLayer::NewWorkingSpaceProfile(AEGP_CompH comp, AEGP_ColorProfileP* profile) {
    if (comp != TheComp()) return PF_Err_BAD_CALLBACK_PARAM;
    if (host_.Faults().ShouldFail("AEGP_GetNewWorkingSpaceColorProfile")) return kFault;
    std::lock_guard<std::mutex> lock(mutex_);
    *profile = nullptr;
    if (!hasProfile_) return PF_Err_NONE;
    // The new profile's address is both the handle given out and the map key, and the map owns it.
    // The gamma is copied now, so a later SetWorkingSpaceGamma leaves existing profiles unchanged.
    // Making two profiles and disposing one leaves ProfilesMade 2 and ProfilesAlive 1.
    auto made = std::make_unique<Profile>(Profile{gamma_});
    *profile = reinterpret_cast<AEGP_ColorProfileP>(made.get());
    profiles_[made.get()] = std::move(made);
    ++profilesMade_;
    return PF_Err_NONE;
}

A_Err EffectLayer::ProfileGamma(AEGP_ConstColorProfileP profile, A_FpShort* gamma) {
    if (host_.Faults().ShouldFail("AEGP_GetColorProfileApproximateGamma")) return kFault;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only handles this object made and has not yet disposed are found; a handle that was already
    // disposed is refused.
    const auto it = profiles_.find(profile);
    if (it == profiles_.end()) return PF_Err_BAD_CALLBACK_PARAM;
    *gamma = it->second->gamma;
    return PF_Err_NONE;
}

A_Err EffectLayer::DisposeProfile(AEGP_ColorProfileP profile) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = profiles_.find(profile);
    if (it == profiles_.end()) return PF_Err_BAD_CALLBACK_PARAM;
    profiles_.erase(it);  // disposed even when the call then reports a failure, as the host frees it first
    return host_.Faults().ShouldFail("AEGP_DisposeColorProfile") ? kFault : PF_Err_NONE;
}

// One registry of host-made worlds for the whole host, which tracks them per frame (simhost/WorldSuites.h).
PF_Err EffectLayer::NewWorld(A_long width, A_long height, PF_Boolean clear, PF_PixelFormat format,
                             PF_EffectWorld* world) {
    // The default planned failure is out of memory, unlike the other calls in this file.
    if (PF_Err err = PlannedFailure(host_, "PF_NewWorld", PF_Err_OUT_OF_MEMORY)) return err;
    // The world is recorded against the frame this thread is rendering, which lets the registry
    // track worlds per frame.
    return Worlds(host_).New(width, height, clear != 0, format, world, CurrentFrameOnThisThread());
}

PF_Err EffectLayer::DisposeWorld(PF_EffectWorld* world) {
    if (PF_Err err = PlannedFailure(host_, "PF_DisposeWorld")) return err;
    const PF_Err err = Worlds(host_).Dispose(world);
    // Only on success is the caller's record zeroed, so it keeps no pointers into the disposed
    // world; on failure it is left as it was.
    if (!err) *world = PF_EffectWorld{};
    return err;
}

// Unlike FindService, Service yields the host's EffectLayer even when none has been made yet, and
// so installs the suites on first use.
EffectLayer& EffectLayerOf(SimHost& host) { return host.Service<EffectLayer>(); }

}  // namespace simhost
