#include "panel/unit_panel_load.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace hosted {

namespace {

const char kModule[] = "vrlpanel.so";

// The folder of the running executable, from /proc/self/exe: never the
// current folder nor the loader's search path, which a caller steers.
std::string UnitPanelExeFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  const char* slash = strrchr(path, '/');
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : "";
}

}  // namespace

bool UnitPanelAsked() {
  const char* asked = getenv("VORREL_UNIT_PANEL");
  return asked && strcmp(asked, "1") == 0;
}

bool UnitPanelLoad(Machine& machine) {
  std::string folder = UnitPanelExeFolder();
  if (folder.empty()) {
    fprintf(stderr, "unit panel: cannot find the program's folder to load %s from\n", kModule);
    return false;
  }
  // The build keeps the module beside the programs; the installed tree in
  // <prefix>/lib/vorrel/modules beside <prefix>/bin (a folder of its own, so
  // the package has no ldconfig call for it).
  std::string beside = folder + "/" + kModule;
  std::string installed = folder + "/../lib/vorrel/modules/" + kModule;
  const std::string& path = access(beside.c_str(), F_OK) == 0 ? beside : installed;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // stays loaded: the panel lives until the end
  if (!module) {
    const char* why = dlerror();
    fprintf(stderr, "unit panel: cannot load its module: %s\n", why ? why : path.c_str());
    return false;
  }
  auto attach = reinterpret_cast<bool (*)(Machine*)>(dlsym(module, "VrlPanelAttach"));
  if (!attach) {
    fprintf(stderr, "unit panel: %s has no entry VrlPanelAttach\n", path.c_str());
    return false;
  }
  return attach(&machine);
}

}  // namespace hosted
