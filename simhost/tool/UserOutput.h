// Standard output carries only what the user asked for (the version, the About text, the parameter list, the
// controls), so that it can be piped or compared; whatever the loaded effect prints on its standard output is
// a message, and reaches stderr line by line behind the tool's prefix like the tool's own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velloran_tool {

// Keeps the real standard output for UserOutput and catches what is written to file descriptor 1, where the
// effect's prints go. Called once, before the effect is loaded.
void SeparateUserOutput();
// Where the tool writes what the user asked for.
std::FILE* UserOutput();
// Flushes it and shows what the effect printed last; false (with a line on stderr) when what was asked for
// could not all be written.
bool FinishUserOutput();

// The whole lines the effect printed since the last call (flushed into the pipe), unless they are being held.
std::vector<std::string> TakeEffectLines();
// Keeps what the effect prints from showing until ReleaseEffectOutput, for a line of the tool's own that
// must come first.
void HoldEffectOutput();
void ReleaseEffectOutput();

}  // namespace velloran_tool
