// A VRLSCR script that programs the unit as ProgramUnit does: every byte of
// the exchange sent (">") and its echo awaited ("<"), lines ending in CR LF.
#pragma once

#include <string>
#include "configurator/config.h"

namespace vrlcfg {

std::string ScriptForConfig(const ButtonConfig& config);

}  // namespace vrlcfg
