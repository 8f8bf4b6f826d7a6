// vrlpaint: paints the configurator's four assets and writes them as raw
// files into the given directory: ScreenPalette.pal (768 bytes),
// BackgroundPicture.raw, SpriteAtlas.raw and HotspotMap.raw (64000 each).
#include <cstdio>
#include <string>

#include "configurator/assets/paint_assets.h"

namespace {

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vrlpaint OUTPUT-DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  paint::Palette palette = paint::PaintPalette();
  static paint::Canvas background, atlas, hotspots;
  paint::PaintBackground(background);
  paint::PaintAtlas(atlas);
  paint::PaintHotspots(hotspots);

  struct Output {
    const char* name;
    const uint8_t* data;
    size_t size;
  } outputs[] = {
      {"ScreenPalette.pal", palette.rgb.data(), palette.rgb.size()},
      {"BackgroundPicture.raw", background.pixels.data(), background.pixels.size()},
      {"SpriteAtlas.raw", atlas.pixels.data(), atlas.pixels.size()},
      {"HotspotMap.raw", hotspots.pixels.data(), hotspots.pixels.size()},
  };
  for (const Output& o : outputs) {
    if (!WriteFile(dir + "/" + o.name, o.data, o.size)) {
      std::fprintf(stderr, "vrlpaint: cannot write %s/%s\n", dir.c_str(), o.name);
      return 1;
    }
  }
  return 0;
}
