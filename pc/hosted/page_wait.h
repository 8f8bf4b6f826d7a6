// The machine's idle wait on a host without descriptors to poll and where a
// program must not block: a web page (web/). The page sleeps, giving the
// browser its turn, for at most ns or until its own input arrives.
#pragma once

#include <stdint.h>

namespace hosted {

// True when page input ended the wait early.
bool PageWait(uint64_t ns);

}  // namespace hosted
