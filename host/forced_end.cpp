/*
 * Holds the end request and its watcher, both initially unset.
 */
#include "host/forced_end.h"

namespace host {

volatile sig_atomic_t forcedEnd = kNoForcedEnd;
void (*volatile forcedEndWatcher)() = nullptr;

}  // namespace host
