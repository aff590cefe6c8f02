// Where a frame is (reading, pre-render, render, writing) and how long that stage has taken: with --verbose, one
// line per finished stage; on a terminal, once the frame takes more than a moment, one line that updates in
// place and is cleared when the frame ends or is interrupted. The tool's own messages go through Say, so that
// they never share a line with it.
#pragma once

#include <string>

namespace velloran_tool {

void SetVerboseProgress(bool verbose);
// How long a frame runs before the line in place is shown (kProgressAfterSeconds unless changed).
void SetProgressDelay(double seconds);
// Ends the stage before (if any) and starts `stage` (a text that lives as long as the tool); the first call
// starts the frame's clock. From then on, until EndProgress or StopWatchingInterrupts, Ctrl-C (SIGINT) or
// SIGTERM clears the line, says in which stage the frame was interrupted, and ends the tool by that signal.
void EnterStage(const char* stage);
// Leaves the signals to whatever handles them next (the output's write, which removes its temporary file).
void StopWatchingInterrupts();
// Ends the last stage and clears the line in place. Safe to call when no stage was entered.
void EndProgress();
// Writes each line of TEXT as "velloran-render: LINE" on stderr, on lines of their own, after whatever the
// effect printed before it.
void Say(const std::string& text);
// Writes what the effect has printed and not yet shown, each line behind the tool's prefix.
void ShowEffectOutput();
// Called first in each thread of the tool's own: a signal meant to end the tool goes to the main thread, which
// handles it knowing where the frame is, never to a thread that only draws or forwards text.
void BlockSignals();

}  // namespace velloran_tool
