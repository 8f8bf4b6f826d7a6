// One start and one save of the settings file in the current folder, on the
// hosted PC: loads VRLGUI.CFG, prints the key bounce it holds, stores the key
// bounce given as the argument and saves. Exit code 0 when the save went
// through, 1 when it failed, 2 on a bad argument.
#include <cstdio>
#include <cstdlib>

#include "configurator/config.h"
#include "pc/hosted/machine.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int bounce = std::atoi(argv[1]);
  if (bounce < 0 || bounce > kBounceMax) return 2;
  hosted::Machine machine{hosted::MachineOptions{}};
  hosted::MachineScope scope(machine);
  LoadConfig(CurrentConfig, ConfigFileName);
  std::printf("loaded %d\n", CurrentConfig[kKeyBounce]);
  CurrentConfig[kKeyBounce] = uint8_t(bounce);
  const bool saved = SaveConfig(CurrentConfig, ConfigFileName);
  std::printf(saved ? "saved\n" : "save failed\n");
  return saved ? 0 : 1;
}
