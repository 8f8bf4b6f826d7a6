// Text from a user's file or command line as vrlcfg's one-line messages show
// it: quoted and escaped as JSON writes a string, DEL and the C1 controls
// escaped too (a line end, a NUL or a terminal's control can neither break
// the line, cut it short nor act; bytes that are no UTF-8 show as U+FFFD),
// and no longer than a message needs.
#pragma once

#include <cstddef>
#include <string>

namespace vrlcfg {

// The most of a given text that a message shows; "..." stands for the rest.
constexpr size_t kShownLongest = 40;

// "text" quoted and escaped; a longer one cut after kShownLongest bytes.
std::string ShownText(const std::string& text);

// At most longest bytes of text, cut on a character boundary, with "..."
// after it when something was cut.
std::string ShownCut(const std::string& text, size_t longest = kShownLongest);

}  // namespace vrlcfg
