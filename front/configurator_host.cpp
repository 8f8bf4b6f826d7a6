#include "front/configurator_host.h"

#include "pc/hosted/machine.h"

namespace hosted {

void ConfiguratorHost(Machine& machine) { machine.dos.regularFilesOnlyUpTo = kSettingsFileLongest; }

}  // namespace hosted
