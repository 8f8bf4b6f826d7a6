/*
 * Reads the 320 x 200 screen from PNG captures or straight from an X window into one RGB form, and
 * compares it with the painted assets. PictureFromPng and GrabWindow give an empty picture when
 * they fail, and NewCapture and GrabUntil repeat them until a usable one comes or time runs out.
 * The comparisons turn palette indexes into the same 0xRRGGBB values that At gives, so pixels can
 * be compared directly. Apart from Differences, they index the picture and assets unchecked, so
 * both must be Valid first.
 */
#include "tests/support/screen_picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/host_io.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
// 320 * 200 * 3 = 192000 bytes; a picture of another size counts as not read.
constexpr size_t kRgbBytes = size_t(kScreenWidth) * kScreenHeight * 3;

// A window that went away between two reads is an answer, not the end of
// the test: Xlib's default handler would end the process.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The number of zero bits below a colour mask: 0xFF00 gives 8. A zero mask gives 0 instead of
// looping forever.
int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
  return shift;
}

}  // namespace

bool ScreenPicture::Valid() const { return rgb.size() == kRgbBytes; }

// Unchecked: the picture must be Valid and the point inside it. Pixel (2, 1) starts at byte 3 *
// 322 = 966.
uint32_t ScreenPicture::At(int x, int y) const {
  const uint8_t* p = &rgb[3 * size_t(y * kScreenWidth + x)];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

std::string PixelBox::Text() const {
  if (Empty()) return "no differences";
  return "differences within x " + std::to_string(left) + ".." + std::to_string(right) + ", y " + std::to_string(top) +
         ".." + std::to_string(bottom);
}

PixelBox Differences(const ScreenPicture& a, const ScreenPicture& b) {
  PixelBox box;
  // A picture that could not be read differs everywhere, so a failed read cannot pass for a match.
  if (!a.Valid() || !b.Valid()) return {0, 0, kScreenWidth - 1, kScreenHeight - 1};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      // The first difference seeds the box; from the default -1, the minimum would keep left and
      // top at -1.
      if (box.Empty()) box = {x, y, x, y};
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// A file that cannot be opened gives an empty vector, which ScreenAssets::Valid then rejects.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ScreenAssets::ScreenAssets(const std::string& p, const std::string& b, const std::string& a, const std::string& h)
    : palette(ReadFile(p)), background(ReadFile(b)), atlas(ReadFile(a)), hotspots(ReadFile(h)) {}

bool ScreenAssets::Valid() const {
  constexpr size_t kPixels = size_t(kScreenWidth) * kScreenHeight;
  return palette.size() == 768 && background.size() == kPixels && atlas.size() == kPixels && hotspots.size() == kPixels;
}

uint32_t ScreenAssets::Colour(uint8_t index) const {
  uint32_t c = 0;
  for (int i = 0; i < 3; i++) {
    uint8_t v = palette[3 * index + i];
    // The top two bits are repeated at the bottom so the full range is reached: 63 becomes 252 + 3
    // = 255, 32 becomes 128 + 2 = 130, and 0 stays 0.
    c = c << 8 | uint8_t((v << 2) | (v >> 4));
  }
  return c;
}

uint32_t ScreenAssets::Background(int x, int y) const { return Colour(background[y * kScreenWidth + x]); }
uint32_t ScreenAssets::Atlas(int x, int y) const { return Colour(atlas[y * kScreenWidth + x]); }
bool ScreenAssets::Find(uint8_t code, int& x, int& y) const { return HotSpotMiddle(hotspots.data(), code, x, y); }

ScreenAssets AssetsIn(const std::string& folder) {
  return ScreenAssets(folder + "/ScreenPalette.pal", folder + "/BackgroundPicture.raw", folder + "/SpriteAtlas.raw",
                      folder + "/HotspotMap.raw");
}

// All mismatches go into one box, so two stray pixels 30 columns apart fail although they are few,
// while a solid patch of 18 x 18 passes.
bool ShowsMainScreenBesidesPointer(const ScreenPicture& p, const ScreenAssets& a) {
  PixelBox box;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (InAnyNumber(x, y) || p.At(x, y) == a.Background(x, y)) continue;
      if (box.Empty()) box = {x, y, x, y};
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  }
  return box.Within(PointerBox::kSize);
}

int BackgroundMismatches(const ScreenPicture& p, const ScreenAssets& a, PointerBox pointer) {
  int bad = 0;
  for (int y = 0; y < kScreenHeight; y++)
    for (int x = 0; x < kScreenWidth; x++)
      if (!InAnyNumber(x, y) && !pointer.Covers(x, y) && p.At(x, y) != a.Background(x, y)) bad++;
  return bad;
}

bool ShowsNumber(const ScreenPicture& p, const ScreenAssets& a, NumberPlace place, const std::string& digits,
                 PointerBox pointer) {
  // Places are counted back from the right edge: "42" in cell 1, whose right is 51, starts at 51 -
  // 10 = 41.
  int x0 = place.right - kGlyphWidth * int(digits.size());
  for (size_t i = 0; i < digits.size(); i++) {
    // Only '0' to '9' are valid here; the glyphs lie side by side from the atlas's top left
    // corner, so '7' starts at column 35.
    int glyph = digits[i] - '0';
    for (int dy = 0; dy < kGlyphHeight; dy++) {
      for (int dx = 0; dx < kGlyphWidth; dx++) {
        int x = x0 + kGlyphWidth * int(i) + dx, y = place.top + dy;
        if (!pointer.Covers(x, y) && p.At(x, y) != a.Atlas(kGlyphWidth * glyph + dx, dy)) return false;
      }
    }
  }
  return true;
}

bool ShowsDialogPanel(const ScreenPicture& p, const ScreenAssets& a, PointerBox pointer) {
  // Screen rows 18 to 74 are compared with atlas rows 10 to 66, stopping where the message begins.
  for (int y = kPanelTop; y < kMessageTop; y++)
    for (int x = kPanelLeft; x < kPanelLeft + kPanelWidth; x++)
      if (!pointer.Covers(x, y) && p.At(x, y) != a.Atlas(x - kPanelLeft, y - kPanelTop + kPanelAtlasTop)) return false;
  return true;
}

ScreenPicture PictureFromPng(const std::string& path) {
  ScreenPicture p;
  std::string raw = ShellOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  // A failed conversion or a picture of another size gives a different byte count and leaves p
  // empty.
  if (raw.size() == kRgbBytes) p.rgb.assign(raw.begin(), raw.end());
  return p;
}

std::vector<std::string> PngFiles(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) found.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting makes NewCapture take the first new file by name.
  std::sort(found.begin(), found.end());
  return found;
}

// Takes one new file a call and leaves further ones for the next. The folder is searched at least
// once, even with a limit of zero.
ScreenPicture NewCapture(const std::string& dir, std::vector<std::string>& known, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  do {
    for (const std::string& path : PngFiles(dir)) {
      if (std::find(known.begin(), known.end(), path) != known.end()) continue;
      ScreenPicture p = PictureFromPng(path);
      if (!p.Valid()) continue;  // still being written
      known.push_back(path);
      return p;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < end);
  return {};
}

ScreenPicture GrabWindow(const Xvfb& display, unsigned long window) {
  ScreenPicture p;
  if (window == 0) return p;
  // The handler holds for the whole process and stays in place after this call.
  XSetErrorHandler(IgnoreXError);
  ::Display* x = XOpenDisplay(display.Name().c_str());
  if (x == nullptr) return p;
  XWindowAttributes a{};
  // XGetImage fails on a window that is not viewable, so the state is checked first; the window
  // can still vanish in between, hence the null check on the image.
  if (XGetWindowAttributes(x, window, &a) != 0 && a.map_state == IsViewable && a.width > 0 && a.height > 0) {
    XImage* image = XGetImage(x, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
      p.rgb.resize(kRgbBytes);
      for (int y = 0; y < kScreenHeight; ++y) {
        int wy = (2 * y + 1) * a.height / (2 * kScreenHeight);
        for (int xx = 0; xx < kScreenWidth; ++xx) {
          int wx = (2 * xx + 1) * a.width / (2 * kScreenWidth);
          unsigned long pixel = XGetPixel(image, wx, wy);
          uint8_t* out = &p.rgb[3 * size_t(y * kScreenWidth + xx)];
          out[0] = uint8_t((pixel & image->red_mask) >> rs);
          out[1] = uint8_t((pixel & image->green_mask) >> gs);
          out[2] = uint8_t((pixel & image->blue_mask) >> bs);
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(x);
  return p;
}

// After the limit the last picture comes back even if it is not Valid or wanted refused it, so the
// caller has to check it again.
ScreenPicture GrabUntil(const Xvfb& display, unsigned long window,
                        const std::function<bool(const ScreenPicture&)>& wanted, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  ScreenPicture p;
  do {
    p = GrabWindow(display, window);
    if (p.Valid() && wanted(p)) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < end);
  return p;
}

void SendCloseRequest(::Display* x, unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(x, window, False, NoEventMask, &e);
  XFlush(x);
}

}  // namespace testsupport
