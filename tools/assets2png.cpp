// vrlassets2png: shows the configurator's painted assets as PNG files.
//   vrlassets2png ASSET-DIRECTORY OUTPUT-DIRECTORY
// Writes palette.png (the 256 entries as 8 x 8 swatches, index = 16 * row +
// column), background.png and atlas.png through the palette, hotspots.png in
// false colours, and three screens composed the way the configurator
// composes them (preview_main.png with sample numbers, preview_dialog.png,
// preview_credits.png), to judge the artwork with the program's writing on it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"
#include "tools/asset_files.h"

namespace {

constexpr int kW = 320, kH = 200, kFrame = kW * kH;

using assetfiles::Bytes;
using assetfiles::Expand;
using assetfiles::ReadFile;
using assetfiles::WriteFile;

Bytes ThroughPalette(const Bytes& frame, const Bytes& palette) {
  Bytes rgb(size_t(kFrame) * 3);
  for (int i = 0; i < kFrame; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = Expand(palette[3 * frame[i] + k]);
  return rgb;
}

// Hot-spot codes in colours that tell neighbours apart: buttons around the
// hue circle, the five bounce controls and the two large buttons in strong
// colours, corner codes yellow and orange, "nothing" dark grey.
void FalseColour(uint8_t code, uint8_t rgb[3]) {
  static const uint8_t kControls[][3] = {{255, 0, 0},   {255, 128, 0}, {0, 200, 0},
                                         {0, 128, 255}, {160, 0, 255}, {255, 0, 160}};
  auto set = [&](int r, int g, int b) {
    rgb[0] = uint8_t(r);
    rgb[1] = uint8_t(g);
    rgb[2] = uint8_t(b);
  };
  if (code >= 1 && code <= 64) {
    // Alternate light and dark so that adjacent cells differ.
    int hue = ((code - 1) * 7) % 64 * 6;  // 0..383 over six sectors of 64
    int sector = hue / 64, f = (hue % 64) * 4;
    int v = ((code - 1) / 8 + (code - 1) % 8) % 2 ? 255 : 170;
    int up = f * v / 255, down = v - up;
    switch (sector) {
      case 0: set(v, up, 0); break;
      case 1: set(down, v, 0); break;
      case 2: set(0, v, up); break;
      case 3: set(0, down, v); break;
      case 4: set(up, 0, v); break;
      default: set(v, 0, down); break;
    }
  } else if (code >= 0x41 && code <= 0x46) {
    std::memcpy(rgb, kControls[code - 0x41], 3);
  } else if (code == 0x00) {
    set(255, 255, 255);
  } else if (code == 0xE2) {
    set(255, 255, 0);
  } else if (code == 0xE3) {
    set(255, 160, 0);
  } else if (code == 0xF5) {
    set(40, 40, 40);
  } else {
    set(255, 0, 255);  // a code the map should not hold
  }
}

// ---- composition, as the configurator does it -----------------------------

void RectCopy(Bytes& to, int tx, int ty, const Bytes& from, int fx, int fy, int w, int h) {
  for (int y = 0; y < h; ++y) std::memcpy(&to[(ty + y) * kW + tx], &from[(fy + y) * kW + fx], size_t(w));
}

int GlyphIndex(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + c - 'A';
  if (c == '=') return 36;
  if (c == '.') return 37;
  return -1;
}

void DrawText(Bytes& to, const Bytes& atlas, int x, int y, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    int g = GlyphIndex(s[i]);
    if (g >= 0) RectCopy(to, x + 5 * int(i), y, atlas, 5 * g, 0, 5, 6);
  }
}

void DrawNumber(Bytes& to, const Bytes& atlas, int rightEdge, int y, int v) {
  std::string t = std::to_string(v);
  DrawText(to, atlas, rightEdge - 5 * int(t.size()), y, t);
}

Bytes PreviewMain(const Bytes& background, const Bytes& atlas) {
  Bytes screen = background;
  for (int i = 0; i < 64; ++i) {
    int key = i < 8 ? (i == 0 ? 0 : i == 1 ? 7 : 120 + i) : (i * 37) % 128;
    DrawNumber(screen, atlas, 51 + 35 * (i % 8), 32 + 13 * (i / 8), key);
  }
  DrawNumber(screen, atlas, 168, 145, 127);
  return screen;
}

Bytes PreviewDialog(const Bytes& background, const Bytes& atlas) {
  Bytes screen = background;
  RectCopy(screen, 18, 18, atlas, 0, 10, 282, 70);
  RectCopy(screen, 18, 85, atlas, 0, 10, 282, 70);
  std::string message = "BUTTON 100 = KEYPAD ENTER";
  DrawText(screen, atlas, int((320 - 5 * message.size()) / 2), 75, message);
  RectCopy(screen, 150, 90, atlas, 300, 0, 17, 10);
  return screen;
}

Bytes PreviewCredits(const Bytes& atlas) {
  Bytes screen(kFrame, 0);
  RectCopy(screen, 0, 40, atlas, 0, 80, 320, 120);
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vrlassets2png ASSET-DIRECTORY OUTPUT-DIRECTORY\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2];
  Bytes palette, background, atlas, hotspots;
  if (!ReadFile(in + "/ScreenPalette.pal", 768, palette) ||
      !ReadFile(in + "/BackgroundPicture.raw", kFrame, background) ||
      !ReadFile(in + "/SpriteAtlas.raw", kFrame, atlas) || !ReadFile(in + "/HotspotMap.raw", kFrame, hotspots)) {
    std::fprintf(stderr, "vrlassets2png: the assets in %s are missing or of the wrong size\n", in.c_str());
    return 1;
  }

  Bytes swatches(128 * 128 * 3);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      for (int k = 0; k < 3; ++k) swatches[(y * 128 + x) * 3 + k] = Expand(palette[3 * ((y / 8) * 16 + x / 8) + k]);
  Bytes map(size_t(kFrame) * 3);
  for (int i = 0; i < kFrame; ++i) FalseColour(hotspots[i], &map[3 * i]);

  struct Picture {
    const char* name;
    int w, h;
    Bytes rgb;
  } pictures[] = {
      {"palette.png", 128, 128, swatches},
      {"background.png", kW, kH, ThroughPalette(background, palette)},
      {"atlas.png", kW, kH, ThroughPalette(atlas, palette)},
      {"hotspots.png", kW, kH, map},
      {"preview_main.png", kW, kH, ThroughPalette(PreviewMain(background, atlas), palette)},
      {"preview_dialog.png", kW, kH, ThroughPalette(PreviewDialog(background, atlas), palette)},
      {"preview_credits.png", kW, kH, ThroughPalette(PreviewCredits(atlas), palette)},
  };
  for (const Picture& p : pictures) {
    std::string path = out + "/" + p.name;
    if (!WriteFile(path, host::PngEncodeRgb(p.w, p.h, p.rgb.data()))) {
      std::fprintf(stderr, "vrlassets2png: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
