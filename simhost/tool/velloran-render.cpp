// velloran-render: loads the effect's bundle into the simulated host, like a host application, and renders
// one frame of an image file (or of the built-in test scene) into another.
//
// A run, top to bottom: the command line; the output prepared; the host and the effect set up (what was asked
// to be printed is printed there); the input read and the layer files attached; the --set changes made; the
// pre-render, the output's check of the frame's size, the render; the frame written; the effect set down.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "simhost/LayerSuites.h"
#include "simhost/ParamStore.h"
#include "simhost/SimHost.h"
#include "simhost/tool/EffectParams.h"
#include "simhost/tool/Frame.h"
#include "simhost/tool/Options.h"
#include "simhost/tool/OutputFile.h"
#include "simhost/tool/Progress.h"
#include "simhost/tool/RendererLine.h"
#include "simhost/tool/UserOutput.h"

namespace {

using velloran_tool::Say;
using velloran_tool::ToolState;

bool Check(PF_Err err, const simhost::CommandResult* result, const char* what) {
    if (err == PF_Err_NONE) return true;
    std::string line = std::string(what) + " failed with error " + std::to_string(int(err));
    if (result && result->return_msg[0]) line += ": " + result->return_msg;
    Say(line);
    return false;
}

// A message the effect asks the host to show is shown, as a host would, without stopping the frame.
void ShowMessage(const simhost::CommandResult& r) {
    if ((r.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) && !r.return_msg.empty())
        Say("the effect says: " + r.return_msg);
}

// The name the effect registered under and the version it gives at global setup.
void PrintVersion(simhost::SimHost& host, const simhost::CommandResult& setup) {
    const A_u_long word = setup.out.my_version;
    std::fprintf(velloran_tool::UserOutput(), "%s v%u.%u.%u\n", host.registration().effect_name.c_str(),
                 unsigned(word >> 19) & 0x1Fu, unsigned(word >> 15) & 0xFu, unsigned(word >> 11) & 0xFu);
}

// Everything between the effect's global setup and its set-down. Returns the exit status; a step that fails
// has said why on its own line (a second, vaguer line would only bury it).
int RunEffect(simhost::SimHost& host, const ToolState& state, velloran_tool::PreparedOutput& output) {
    const simhost::CommandResult setup = host.Send(PF_Cmd_GLOBAL_SETUP);
    ShowMessage(setup);
    if (!Check(setup.err, &setup, "global setup")) return 1;
    if (state.version) PrintVersion(host, setup);
    if (state.about) {
        const simhost::CommandResult about = host.Send(PF_Cmd_ABOUT);
        if (!Check(about.err, &about, "About")) return 1;
        std::fputs(about.return_msg.c_str(), velloran_tool::UserOutput());
    }
    if (state.version && !velloran_tool::PrintsOnly(state)) return 0;  // needs no parameters and no frame

    const simhost::CommandResult paramsSetup = host.Send(PF_Cmd_PARAMS_SETUP);
    ShowMessage(paramsSetup);
    if (!Check(paramsSetup.err, &paramsSetup, "parameter setup")) return 1;
    simhost::ParamStore& store = simhost::Params(host);
    if (state.listParams) std::fputs(simhost::DescribeParams(store).c_str(), velloran_tool::UserOutput());
    const velloran_tool::EffectParams params = velloran_tool::FindEffectParams(store);

    // Text asked for is all there is to do: a frame nobody asked for would cost its render and overwrite a file.
    const bool frame = velloran_tool::RendersFrame(state);
    if (frame) velloran_tool::EnterStage("reading");
    simhost::ImagePlacement input;  // where the input's pixels lie on its picture: the output keeps that place
    if (frame || state.controls) input = velloran_tool::AttachLayers(host, state, params);  // the controls show them
    velloran_tool::ApplySettings(host, state, params);
    if (!frame) return 0;

    // Without a context no frame renders, and the effect, whose prints are held until here, has said so in its
    // own terms as it set up: the tool's line, which says what to do, comes first.
    if (!velloran_tool::CanMakeContext()) {
        Say("no OpenGL 3.3 core context could be made (" + velloran_tool::ContextFailure() +
            "), so the effect cannot render here; the effect's log in $HOME/Library/Logs/Quenholt tells more, and "
            "the README's set-up installs Mesa's software renderer where there is no GPU");
        return 1;
    }
    velloran_tool::ReleaseEffectOutput();
    velloran_tool::WarnAboutInput(host, state, params);
    const simhost::SimWorld picture = velloran_tool::RenderFrame(
        host, state, params, [&](const PF_LRect& frame) { output.CheckFrame(input, frame); });
    velloran_tool::StopWatchingInterrupts();  // the write handles them itself: it removes its temporary file
    return output.Write(input, picture);
}

int Run(const ToolState& state) {
    // Before the host starts threads of its own, and before any time goes into setting up, reading or
    // rendering: an output that cannot be written is refused here. (Nothing, for a run that writes no frame.)
    velloran_tool::PreparedOutput output(state);
    simhost::SimHost host;
    // The effect instance's parameters and its layer, there before the first command.
    simhost::Params(host);
    simhost::EffectLayerOf(host);
    if (!Check(host.registrationResult(), nullptr, "registration")) return 1;

    // What the effect prints as it sets up waits for the frame: should no context be made, the line that says
    // why comes first, once the command line is known to be right.
    if (velloran_tool::RendersFrame(state)) velloran_tool::HoldEffectOutput();
    velloran_tool::SetVerboseProgress(state.verbose);
    velloran_tool::SetProgressDelay(state.progressAfter);
    int status = 0;
    try {
        status = RunEffect(host, state, output);
    } catch (const std::invalid_argument& e) {
        Say(e.what());
        status = 2;  // a mistake in the command line, found once the parameters are known
    } catch (const std::exception& e) {
        // A file that turns out unreadable mid-frame still lets the host set the effect down below.
        Say(e.what());
        status = 1;
    }
    velloran_tool::EndProgress();
    velloran_tool::ReleaseEffectOutput();

    const simhost::CommandResult setdown = host.Send(PF_Cmd_GLOBAL_SETDOWN);
    if (!Check(setdown.err, &setdown, "global set-down")) status = 1;
    for (const std::string& unbalanced : host.UnbalancedSuites()) Say("suite not released exactly once: " + unbalanced);
    if (host.Handles().Live() != 0) Say(std::to_string(host.Handles().Live()) + " host handles left undisposed");
    return status;
}

int Main(int argc, char** argv) {
    try {
        const ToolState state = velloran_tool::ParseCommandLine(argc, argv);
        if (state.help) {
            std::fputs(velloran_tool::HelpText().c_str(), velloran_tool::UserOutput());
            return 0;
        }
        for (const auto& warning : state.warnings) Say("warning: " + warning.second);
        velloran_tool::CheckInputFiles(state);
        velloran_tool::RefuseOutputOverInputs(state);
        return Run(state);
    } catch (const std::invalid_argument& e) {
        Say(e.what());
        return 2;
    } catch (const std::exception& e) {
        Say(e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    simhost::UseEveryCoreForImageFiles();
    velloran_tool::SeparateUserOutput();
    const int status = Main(argc, argv);
    return velloran_tool::FinishUserOutput() ? status : std::max(status, 1);
}
