#include "simhost/tool/Frame.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "simhost/Composition.h"
#include "simhost/EffectControls.h"
#include "simhost/LayerSuites.h"
#include "simhost/ParamStore.h"
#include "simhost/SmartRender.h"
#include "simhost/tool/Progress.h"
#include "simhost/tool/RendererLine.h"
#include "simhost/tool/UserOutput.h"

namespace velloran_tool {

namespace {

// The largest value a half float holds: the glow's buffers with "Half Float" on.
constexpr double kLargestHalf = 65504.0;

// A mask with no pixel over the input's masks all of it away.
bool MissesInput(const simhost::Composition& comp, const simhost::CompLayer* mask) {
    const simhost::CompLayer* input = comp.Find(comp.InputLayer());
    if (!input || !mask) return false;
    const long long left = mask->x, top = mask->y, right = left + mask->pixels.width(),
                    bottom = top + mask->pixels.height();
    return right <= input->x || bottom <= input->y || left >= input->x + input->pixels.width() ||
           top >= input->y + input->pixels.height() || right <= left || bottom <= top;
}

// The largest colour channel of a float frame as the effect's glow takes it: premultiplied by alpha.
double LargestPremultiplied(const simhost::SimWorld& pixels) {
    double largest = 0;
    for (A_long y = 0; y < pixels.height(); ++y)
        for (A_long x = 0; x < pixels.width(); ++x) {
            const PF_PixelFloat p = pixels.GetFloat(x, y);
            for (const float c : {p.red, p.green, p.blue})
                if (std::isfinite(c * p.alpha)) largest = std::fmax(largest, double(c) * p.alpha);
        }
    return largest;
}

// Whether any channel of a float frame is above 1, which an 8-bit frame cannot hold.
bool AboveOne(const simhost::SimWorld& pixels) {
    for (A_long y = 0; y < pixels.height(); ++y)
        for (A_long x = 0; x < pixels.width(); ++x) {
            const PF_PixelFloat p = pixels.GetFloat(x, y);
            if (p.red > 1.f || p.green > 1.f || p.blue > 1.f || p.alpha > 1.f) return true;
        }
    return false;
}

bool FullyOpaque(const simhost::SimWorld& pixels) {
    for (A_long y = 0; y < pixels.height(); ++y)
        for (A_long x = 0; x < pixels.width(); ++x)
            if (pixels.GetFloat(x, y).alpha < 1.f) return false;
    return true;
}

A_short FrameDepth(const ToolState& state, const simhost::SimWorld& input) {
    if (state.depth) return A_short(*state.depth);
    return input.depth() == simhost::PixelDepth::k8 ? 8 : 32;
}

const simhost::SimWorld& InputPixels(simhost::SimHost& host) {
    simhost::Composition& comp = simhost::Comp(host);
    return comp.Find(comp.InputLayer())->pixels;
}

// Why the effect's result is empty, where the layers tell: a mask that misses the input leaves nothing.
std::string WhyEmpty(const simhost::Composition& comp, const EffectParams& params) {
    const simhost::CompLayer* input = comp.Find(comp.InputLayer());
    const simhost::CompLayer* mask = comp.Find(comp.LayerForParam(params.layers[kMaskLayer]));
    if (!input) return "";
    if (input->pixels.width() <= 0 || input->pixels.height() <= 0) return " (the input has no pixels)";
    if (MissesInput(comp, mask))
        return " (the mask layer " + Quoted(mask->name) + " does not overlap the input)";
    return "";
}

// What the picture alone would not tell: a layer given that the frame never read, and a mask that masks
// nothing where it is read.
void WarnAboutLayers(simhost::SimHost& host, const ToolState& state, const EffectParams& params,
                     const simhost::FrameResult& frame) {
    simhost::Composition& comp = simhost::Comp(host);
    const simhost::ParamStore& store = simhost::Params(host);
    for (int kind = 0; kind < kLayerKinds; ++kind) {
        const LayerFile& given = state.layers[kind];
        if (given.given.empty()) continue;
        bool read = false;
        for (const A_long id : frame.pixelCheckouts) {
            const simhost::LayerCheckout* checkout = frame.Checkout(id);
            read = read || (checkout && checkout->index == params.layers[kind] && checkout->layer != 0);
        }
        if (!read) {
            const std::string why = kind == kIrisLayer && !params.LensIris(store)
                                        ? " (the iris shapes the glow only with \"Glow Mode=Lens Iris\")"
                                        : "";
            Say(std::string("warning: ") + kLayerOptions[kind].option + " " + Quoted(given.given) +
                ": this frame does not use that layer" + why);
            continue;
        }
        if (kind != kMaskLayer) continue;
        const simhost::CompLayer* mask = comp.Find(comp.LayerForParam(params.layers[kind]));
        if (mask && store.ChosenText(params.maskMode) == "Alpha" && FullyOpaque(mask->pixels))
            Say("warning: the mask " + Quoted(mask->name) +
                " is opaque everywhere, so by its alpha it masks nothing; to mask by brightness, add --set \"Mask "
                "Mode=Luminance\"");
    }
}

// A view that shows the lens-dirt layer draws the effect's warning into the frame instead when there is none.
// (The views that need the iris always have one here: "Iris Layer" defaults to the effect's own layer.)
void WarnAboutView(simhost::SimHost& host, const EffectParams& params) {
    const std::string view = simhost::Params(host).ChosenText(params.ViewInUse(simhost::Params(host)));
    const bool showsDirt = view == "Lens Dirt Input" || view == "Lens Dirt Matted";
    if (showsDirt && simhost::Comp(host).LayerForParam(params.layers[kDirtLayer]) == 0)
        Say("warning: View \"" + view + "\" shows the lens-dirt layer and none was given (" +
            kLayerOptions[kDirtLayer].option + " FILE), so the frame shows the effect's warning instead");
}

}  // namespace

simhost::ImagePlacement AttachLayers(simhost::SimHost& host, const ToolState& state, const EffectParams& params) {
    simhost::Composition& comp = simhost::Comp(host);
    simhost::ImagePlacement placement;
    if (state.input.empty()) {
        simhost::SimWorld scene = simhost::MakeTestScene(state.sceneWidth, state.sceneHeight, state.sceneDepth);
        placement = simhost::WholePicture(scene);
        comp.SetInputLayer(comp.AddLayer(std::move(scene), 0, 0, "input"));
    } else {
        simhost::ImageFile file = simhost::ReadImageFile(state.input);
        placement = file.placement;
        // The layer holds the input's own pixels: a second copy of a large float frame would double what the
        // tool holds.
        comp.SetInputLayer(comp.AddLayer(std::move(file.pixels), 0, 0, "input"));
    }
    for (int kind = 0; kind < kLayerKinds; ++kind) {
        const LayerFile& layer = state.layers[kind];
        if (layer.given.empty()) continue;
        comp.SetLayerParam(params.layers[kind],
                           comp.AddLayer(simhost::ReadImage(layer.file), layer.x, layer.y, layer.file));
    }
    const LayerFile& mask = state.layers[kMaskLayer];
    if (!mask.given.empty() && MissesInput(comp, comp.Find(comp.LayerForParam(params.layers[kMaskLayer]))))
        Say(std::string("warning: ") + kLayerOptions[kMaskLayer].option + " " + Quoted(mask.given) +
            " lies wholly outside the input, so nothing of the input glows");
    return placement;
}

void ApplySettings(simhost::SimHost& host, const ToolState& state, const EffectParams& params) {
    simhost::ParamStore& store = simhost::Params(host);
    simhost::EffectControls* controls = state.controls ? &simhost::Controls(host) : nullptr;
    const auto check = [](const simhost::CommandResult& r) {
        if (r.err)
            throw std::runtime_error("updating the effect controls failed with error " + std::to_string(int(r.err)));
    };
    if (controls) check(controls->SendUpdateParamsUI());  // the window as it first opens
    std::string viewSet[2];  // the last --set of the "Lens Iris" mode's View list and of the other
    for (const std::string& assignment : state.sets) {
        std::string error, warning;
        int index = 0;
        if (!store.SetFromText(assignment, &error, &warning, &index))
            throw std::invalid_argument("--set " + SetRefusal(assignment, error));
        if (!warning.empty()) Say("warning: " + warning);
        if (controls) check(controls->UserChanged(index));
        if (index == params.irisView) viewSet[0] = assignment;
        if (index == params.plainView) viewSet[1] = assignment;
    }
    if (controls) std::fputs(controls->DescribeControls().c_str(), UserOutput());

    const bool lensIris = params.LensIris(store);
    const std::string& unread = viewSet[lensIris ? 1 : 0];
    if (!unread.empty())
        Say("warning: --set " + Quoted(unread) + ": in \"" + store.ChosenText(params.glowMode) +
            "\" mode the frame uses the View of " + std::to_string(params.ViewInUse(store)) +
            ", so this one changes nothing");
}

void WarnAboutInput(simhost::SimHost& host, const ToolState& state, const EffectParams& params) {
    const simhost::SimWorld& input = InputPixels(host);
    if (input.depth() == simhost::PixelDepth::k8) return;  // 0..1 whatever the settings
    if (FrameDepth(state, input) == 8) {
        if (AboveOne(input))
            Say("warning: --depth 8: the input holds values above 1, which an 8-bit frame clamps to 1");
        return;
    }
    // The glow is made from the input raised to the gamma; in "Screen" the input is first capped at 1.
    const simhost::ParamStore& store = simhost::Params(host);
    if (!IsOn(store, params.halfFloat) || store.ChosenText(params.blendMode) == "Screen") return;
    const double gamma = params.Gamma(store, simhost::EffectLayerOf(host).WorkingSpaceGamma());
    const double largest = std::pow(kLargestHalf, 1.0 / gamma);
    if (LargestPremultiplied(input) <= largest) return;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "above %.1f, which at gamma %.2f", largest, gamma);
    Say(std::string("warning: the input holds values ") + numbers +
        " pass the largest half float the glow is made in (\"Half Float\" on): they are clipped, and the "
        "brightest light loses its colour; --set \"Half Float=off\" keeps it");
}

simhost::SimWorld RenderFrame(simhost::SimHost& host, const ToolState& state, const EffectParams& params,
                              const FrameCheck& check) {
    const simhost::SimWorld& input = InputPixels(host);
    simhost::FrameRequest request;
    request.bitdepth = FrameDepth(state, input);
    request.downsampleX = request.downsampleY = state.downsample;

    // The effect's result is one texture: a larger one fails deep in the render with a GL error that tells
    // the user nothing, so the frame is refused as soon as the pre-render has said how large it will be, as
    // it is when its output cannot be written.
    const int largest = LargestFrameSide();
    std::string refusal;
    request.render = [&](const PF_PreRenderOutput& pre) {
        const long long width = (long long)pre.result_rect.right - pre.result_rect.left,
                        height = (long long)pre.result_rect.bottom - pre.result_rect.top;
        if (largest > 0 && (width > largest || height > largest)) {
            refusal = "the frame's output of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels is larger than the renderer accepts (at most " + std::to_string(largest) +
                      " pixels a side)";
            return false;
        }
        try {
            check(pre.result_rect);
        } catch (const std::runtime_error& e) {
            refusal = e.what();
            return false;
        }
        EnterStage("render");
        return true;
    };
    EnterStage("pre-render");
    simhost::FrameResult frame = simhost::RunSmartFrame(host, request);
    EnterStage("writing");
    if (!refusal.empty()) throw std::runtime_error(refusal);

    const simhost::CommandResult& last = frame.rendered ? frame.render : frame.preRender;
    if ((last.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) && !last.return_msg.empty())
        Say("the effect says: " + last.return_msg);
    if (!frame.Clean()) {
        std::string problems = frame.Problems();
        if (!problems.empty() && problems.back() == '\n') problems.pop_back();
        Say(problems);
    }
    if (last.err != PF_Err_NONE) throw std::runtime_error("render failed with error " + std::to_string(int(last.err)));
    if (!frame.outputCheckedOut) {
        // An effect that renders nothing leaves the host's frame as it was.
        Say("the effect did not check out its output; the input passes through");
        return input.Clone();
    }
    const PF_PreRenderOutput& pre = frame.preRenderOutput;
    Say("output rectangle (" + std::to_string(pre.result_rect.left) + ", " + std::to_string(pre.result_rect.top) +
        ", " + std::to_string(pre.result_rect.right) + ", " + std::to_string(pre.result_rect.bottom) + ") at " +
        std::to_string(request.bitdepth) + " bits, downsample 1/" + std::to_string(request.downsampleX));
    PrintRenderer();
    WarnAboutView(host, params);
    WarnAboutLayers(host, state, params, frame);
    if (frame.output.width() <= 0 || frame.output.height() <= 0)
        throw std::runtime_error("the effect produced nothing to show for this input" +
                                 WhyEmpty(simhost::Comp(host), params));
    return std::move(frame.output);
}

}  // namespace velloran_tool
