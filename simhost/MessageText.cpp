/*
 * A text of up to 120 characters is kept whole; a 121-character text becomes its first 100
 * characters plus "... (121 characters)".
 */
#include "simhost/MessageText.h"

namespace simhost {

std::string CutForMessage(const std::string& text) {
    constexpr size_t kShown = 100, kMargin = 20;
    if (text.size() <= kShown + kMargin) return text;
    return text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace simhost
