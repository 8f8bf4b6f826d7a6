// vrlicons: the configurator's desktop icons, cut from its own artwork.
//   vrlicons ASSET-DIRECTORY OUTPUT-DIRECTORY SIZE...
// Takes the first letter of the logo on the painted background (the slanted
// red "V" on the frame blue), a square through the palette, and writes it as
// vrlgui_SIZE.png for every size (8..512), resampled by area: every output
// pixel is the mean of the source area it covers, so enlargements keep the
// letter's pixel edges and reductions keep its colours.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"
#include "tools/asset_files.h"

namespace {

constexpr int kW = 320, kH = 200, kFrame = kW * kH;
constexpr int kPaletteBytes = 768;
// The square round the logo's "V", its rim and its shadow, with two pixels of
// the frame round them. The letters lean one column every three rows and the
// "O"'s rim touches the "V"'s shadow, so the "O" is cut off along its slant:
// in letter row j (from y 171) its rim starts at x 40 + (17 - j) / 3.
constexpr int kLeft = 22, kTop = 168, kSide = 24;
constexpr int kLetterTop = 171, kLetterRows = 18, kSlantRows = 3, kSecondLetterFoot = 40;

bool InSecondLetter(int x, int y) {
  int j = std::min(std::max(y - kLetterTop, 0), kLetterRows - 1);
  return x >= kSecondLetterFoot + (kLetterRows - 1 - j) / kSlantRows;
}
constexpr int kSmallest = 8, kLargest = 512;

using assetfiles::Bytes;
using assetfiles::Expand;
using assetfiles::ReadFile;
using assetfiles::WriteFile;

// The source square as RGB, one double per component.
std::vector<double> Cut(const Bytes& background, const Bytes& palette) {
  std::vector<double> rgb(size_t(kSide) * kSide * 3);
  uint8_t frame = background[kTop * kW + kLeft];
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t index = InSecondLetter(kLeft + x, kTop + y) ? frame : background[(kTop + y) * kW + kLeft + x];
      for (int k = 0; k < 3; ++k) rgb[(y * kSide + x) * 3 + k] = Expand(palette[3 * index + k]);
    }
  return rgb;
}

// How much of source cell i lies in output cell o, both of [0, 1) scaled to
// their counts: the overlap of [o/n, (o+1)/n) and [i/m, (i+1)/m), times n.
double Overlap(int o, int n, int i, int m) {
  double lo = std::max(double(o) / n, double(i) / m), hi = std::min(double(o + 1) / n, double(i + 1) / m);
  return hi > lo ? (hi - lo) * n : 0.0;
}

Bytes Resample(const std::vector<double>& square, int size) {
  Bytes out(size_t(size) * size * 3);
  for (int oy = 0; oy < size; ++oy)
    for (int ox = 0; ox < size; ++ox) {
      double sum[3] = {0, 0, 0}, weight = 0;
      for (int iy = oy * kSide / size; iy < kSide && iy <= (oy + 1) * kSide / size; ++iy) {
        double wy = Overlap(oy, size, iy, kSide);
        if (wy == 0) continue;
        for (int ix = ox * kSide / size; ix < kSide && ix <= (ox + 1) * kSide / size; ++ix) {
          double w = wy * Overlap(ox, size, ix, kSide);
          for (int k = 0; k < 3; ++k) sum[k] += w * square[(iy * kSide + ix) * 3 + k];
          weight += w;
        }
      }
      for (int k = 0; k < 3; ++k) out[(oy * size + ox) * 3 + k] = uint8_t(std::lround(sum[k] / weight));
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vrlicons ASSET-DIRECTORY OUTPUT-DIRECTORY SIZE...\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2];
  Bytes palette, background;
  if (!ReadFile(in + "/ScreenPalette.pal", kPaletteBytes, palette) ||
      !ReadFile(in + "/BackgroundPicture.raw", kFrame, background)) {
    std::fprintf(stderr, "vrlicons: the assets in %s are missing or of the wrong size\n", in.c_str());
    return 1;
  }
  std::vector<double> square = Cut(background, palette);
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < kSmallest || size > kLargest) {
      std::fprintf(stderr, "vrlicons: a size is a number from %d to %d, not %s\n", kSmallest, kLargest, argv[i]);
      return 2;
    }
    std::string path = out + "/vrlgui_" + std::to_string(size) + ".png";
    if (!WriteFile(path, host::PngEncodeRgb(int(size), int(size), Resample(square, int(size)).data()))) {
      std::fprintf(stderr, "vrlicons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
