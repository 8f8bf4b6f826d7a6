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

// JSON as dump() writes it, with DEL and the C1 controls, which JSON leaves
// as they are (and a terminal may obey), escaped as \u007f and \u0080..
// \u009f.
std::string EscapedControls(const std::string& dumped);

// At most longest bytes of text, cut on a character boundary, with "..."
// after it when something was cut.
std::string ShownCut(const std::string& text, size_t longest = kShownLongest);

}  // namespace vrlcfg
