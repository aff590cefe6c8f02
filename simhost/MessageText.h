// Text that goes into a one-line message: a user's argument, a file's list of channels or layers. Any of them
// can be as long as whoever made it liked, and a message must stay one line a user can read.
#pragma once

#include <string>

namespace simhost {

// `text` as it stands while it is short; otherwise its first 100 characters, "...", and how long it was. The
// margin of 20 keeps a text only a little over 100 whole: cutting it would save less than the note adds.
std::string CutForMessage(const std::string& text);

}  // namespace simhost
