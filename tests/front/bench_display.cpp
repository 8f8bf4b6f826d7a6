// Costs of the window's work per frame: looking for a change, composing the
// picture through the DAC with the pointer over it, and writing a capture.
#include <benchmark/benchmark.h>

#include <memory>
#include <string.h>
#include <vector>

#include "host/png.h"
#include "front/window_picture.h"

namespace hosted {
namespace {

struct Scene {
  Vga vga;
  MouseDriver mouse;
  std::unique_ptr<Memory> memory = std::make_unique<Memory>();
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kPictureBytes);
  std::vector<uint8_t> shown = std::vector<uint8_t>(64000);
  uint8_t shownDac[768];
  Scene() {
    vga.mode = 0x13;
    for (int i = 0; i < 768; i++) vga.dac[i] = uint8_t(i % 64);
    for (int i = 0; i < 64000; i++) memory->bytes[0xA0000 + i] = uint8_t(i * 7);
    memcpy(shown.data(), memory->bytes + 0xA0000, 64000);
    memcpy(shownDac, vga.dac, 768);
    mouse.showCount = 0;
    mouse.MoveTo(320, 100);
  }
};

// What the window does 70 times a second while nothing changes.
void BM_ChangeCheckUnchanged(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    bool same =
        memcmp(s.vga.dac, s.shownDac, 768) == 0 && memcmp(s.memory->bytes + 0xA0000, s.shown.data(), 64000) == 0;
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_ChangeCheckUnchanged);

void BM_ComposeWithPointer(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    PictureCompose(s.vga, *s.memory, s.rgb.data());
    PictureDrawPointer(s.rgb.data(), s.mouse);
    benchmark::DoNotOptimize(s.rgb.data());
  }
}
BENCHMARK(BM_ComposeWithPointer);

void BM_CaptureEncode(benchmark::State& state) {
  Scene s;
  PictureCompose(s.vga, *s.memory, s.rgb.data());
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> png = host::PngEncodeRgb(kPictureWidth, kPictureHeight, s.rgb.data());
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_CaptureEncode);

}  // namespace
}  // namespace hosted

BENCHMARK_MAIN();
