// The mouse driver (int 33h) is not offered yet: the vector stays as the
// BIOS left it, which programs read as no driver.
#include "pc/boot/system.h"

namespace boot {

void InstallMouse() {}

}  // namespace boot
