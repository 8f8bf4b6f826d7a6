// The command line, split into parameters at every character 0..32; a run of
// such characters is one separator; there is no quoting.
#pragma once

#include <stdint.h>
#include "runtime/str.h"

uint8_t ParamCount();
Str ParamStr(uint8_t index);  // 1..ParamCount(); an empty text outside that range
