// The unit panel from its framebuffer: labels after programming, lit and
// latched buttons, the traffic log, and the unit's traffic meanings and run
// reports it shows. Text is read back glyph by glyph with the font's own
// shapes, so a label drawn in the wrong place or colour fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "paint/paint_font.h"
#include "link/keys.h"
#include "tests/unit/unit_driver.h"
#include "panel/panel_control.h"
#include "panel/panel_picture.h"
#include "panel/panel_placement.h"

namespace unittest {
namespace {

using Bytes = std::vector<uint8_t>;
using unit::PanelControl;

// The text at (x, y) in capitals of the 5x6 font: every glyph pixel is ink,
// every other pixel of its 4x6 cell is not. Letters, digits and blanks only.
bool ShowsText(const std::vector<uint8_t>& f, int x, int y, const std::string& text, uint8_t ink) {
  for (size_t i = 0; i < text.size(); ++i, x += 5) {
    if (text[i] == ' ') continue;
    int index = paint::FontIndex(text[i]);
    if (index < 0) return false;
    paint::Bitmap g = paint::FontGlyph(index);
    for (int row = 0; row < 6; ++row)
      for (int col = 0; col < 4; ++col) {
        bool on = f[(y + row) * unit::PanelWidth + x + col] == ink;
        if (on != paint::BitmapSet(g, col, row)) return false;
      }
  }
  return true;
}

// The left edge of text whose last glyph cell ends at right (numbers are set flush right).
int TextRight(int right, const std::string& text) { return right - int(text.size()) * 5 + 2; }

uint8_t At(const std::vector<uint8_t>& f, int x, int y) { return f[y * unit::PanelWidth + x]; }

// The button's face colour, sampled where no lettering goes.
uint8_t Face(const PanelControl& p, int button) {
  int x, y;
  unit::PanelButtonOrigin(button, x, y);
  return At(p.Frame(), x + 20, y + unit::PanelButtonHeight - 3);
}

void Centre(int button, int& x, int& y) {
  unit::PanelButtonOrigin(button, x, y);
  x += unit::PanelButtonWidth / 2;
  y += unit::PanelButtonHeight / 2;
}

Bytes ProgrammingRun(uint8_t bounce, const Bytes& keys) {
  Bytes run = {0xC2, bounce};
  Bytes table = KeyTableBytes(keys);
  run.insert(run.end(), table.begin(), table.end());
  return run;
}

// The meanings of one direction's bytes, in order.
std::vector<std::string> Meanings(const unit::SimulatedUnit& u, unit::TrafficWay way) {
  std::vector<std::string> out;
  for (const unit::TrafficEntry& e : u.Traffic())
    if (e.way == way) out.push_back(e.meaning);
  return out;
}

TEST(UnitPanel, LabelsAndStatusFollowAProgrammingRunAtOnce) {
  unit::SimulatedUnit u;
  PanelControl panel(u);
  uint64_t now = 5 * Millisecond;
  ASSERT_TRUE(panel.Refresh(now));
  int x, y;
  unit::PanelButtonOrigin(1, x, y);
  std::string before = std::to_string(u.KeyAt(1));
  EXPECT_TRUE(
      ShowsText(panel.Frame(), TextRight(x + unit::PanelButtonWidth - 3, before), y + 2, before, unit::PanelButtonInk));
  EXPECT_FALSE(panel.Refresh(now)) << "nothing changed, nothing composed";

  Bytes keys(64, 0);
  keys[0] = 112;  // F1
  keys[1] = 44;   // LEFT SHIFT: two words, two lines
  keys[63] = 31;  // A
  Converse(u, now, ProgrammingRun(37, keys));
  ASSERT_TRUE(panel.Refresh(now));
  const std::vector<uint8_t>& f = panel.Frame();

  EXPECT_TRUE(ShowsText(f, x + 1, y + 11, "F1", unit::PanelButtonInk));
  EXPECT_TRUE(ShowsText(f, TextRight(x + unit::PanelButtonWidth - 3, "112"), y + 2, "112", unit::PanelButtonInk));
  EXPECT_TRUE(ShowsText(f, x + 2, y + 2, "1", unit::PanelButtonDim)) << "the button's own number";
  unit::PanelButtonOrigin(2, x, y);
  EXPECT_TRUE(ShowsText(f, x + 1, y + 11, "LEFT", unit::PanelButtonInk));
  EXPECT_TRUE(ShowsText(f, x + 1, y + 19, "SHIFT", unit::PanelButtonInk));
  unit::PanelButtonOrigin(64, x, y);
  EXPECT_TRUE(ShowsText(f, x + 1, y + 11, "A", unit::PanelButtonInk));
  // No key: a dash where the name goes, no number.
  unit::PanelButtonOrigin(3, x, y);
  EXPECT_EQ(At(f, x + 2, y + 13), unit::PanelButtonInk);
  EXPECT_EQ(At(f, x + 13, y + 13), unit::PanelButtonInk);
  EXPECT_EQ(At(f, x + 2, y + 12), unit::PanelButtonFace);
  for (int dx = 20; dx < unit::PanelButtonWidth - 2; ++dx)
    for (int dy = 2; dy < 8; ++dy) ASSERT_NE(At(f, x + dx, y + dy), unit::PanelButtonInk) << "no key number";

  EXPECT_TRUE(ShowsText(f, unit::PanelGridX, 4, "VRLUNIT   KEY BOUNCE 37 MS", unit::PanelText));
  EXPECT_TRUE(ShowsText(f, unit::PanelGridX + 15 * 5, 24, "PROGRAMMED 68 OF 68", unit::PanelText));
}

TEST(UnitPanel, LabelsWrapAtEightColumnsOnThreeLinesAtMost) {
  struct Case {
    uint8_t key;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {}},
      {31, {"A"}},
      {30, {"CAPS", "LOCK"}},
      {44, {"LEFT", "SHIFT"}},
      {15, {"BACK", "SPACE"}},
      {27, {"LEFT", "SQUARE", "BRACKET"}},
      {29, {"BACKSLAS", "H"}},
  };
  for (const Case& c : cases) EXPECT_EQ(unit::PanelLabelLines(c.key), c.lines) << KeyName(c.key);
  for (int k = 1; k < 128; ++k) {
    std::vector<std::string> lines = unit::PanelLabelLines(uint8_t(k));
    EXPECT_LE(lines.size(), 3u);
    for (const std::string& l : lines) EXPECT_LE(l.size(), 8u) << k;
  }
}

TEST(UnitPanel, APressedButtonIsLitUntilReleasedAndARightClickLatchesIt) {
  unit::SimulatedUnit u;
  PanelControl panel(u);
  uint64_t now = Millisecond;
  panel.Refresh(now);
  EXPECT_EQ(Face(panel, 5), unit::PanelButtonFace);
  int x, y;
  Centre(5, x, y);
  panel.PointerDown(x, y, false, now);
  panel.Refresh(now);
  EXPECT_EQ(Face(panel, 5), unit::PanelLitFace);
  EXPECT_EQ(Face(panel, 4), unit::PanelButtonFace);
  now += 50 * Millisecond;
  panel.PointerUp(false, now);
  panel.Refresh(now);
  EXPECT_EQ(Face(panel, 5), unit::PanelButtonFace);

  Centre(9, x, y);
  panel.PointerDown(x, y, true, now);
  panel.PointerUp(true, now);
  panel.Refresh(now);
  EXPECT_TRUE(panel.Latched(9));
  EXPECT_EQ(Face(panel, 9), unit::PanelLitFace);
  int bx, by;
  unit::PanelButtonOrigin(9, bx, by);
  EXPECT_EQ(At(panel.Frame(), bx + unit::PanelButtonWidth - 4, by + unit::PanelButtonHeight - 4), unit::PanelLatchMark);
  // A left click on a latched button changes nothing; the next right click lets it go.
  panel.PointerDown(x, y, false, now);
  panel.PointerUp(false, now);
  EXPECT_TRUE(u.ContactClosed(9));
  panel.PointerDown(x, y, true, now);
  panel.Refresh(now);
  EXPECT_FALSE(u.ContactClosed(9));
  EXPECT_EQ(Face(panel, 9), unit::PanelButtonFace);
  // Between the buttons nothing is pressed.
  panel.PointerDown(unit::PanelGridX, unit::PanelGridY, false, now);
  for (int b = 1; b <= 64; ++b) EXPECT_FALSE(u.ContactClosed(b));
}

// The unit has no typematic: a button held (or latched) gives one make, and
// its break only when it is let go.
TEST(UnitPanel, ALatchedButtonMakesOnceAndBreaksOnlyWhenLetGo) {
  unit::SimulatedUnit u;
  PanelControl panel(u);
  uint64_t now = Millisecond;
  int x, y;
  Centre(5, x, y);
  panel.PointerDown(x, y, true, now);
  std::vector<Arrival> got = Drain(u, now + 5000 * Millisecond);
  uint8_t scan = 0;
  bool extended = false;
  ASSERT_TRUE(KeyNumberToScan(u.KeyAt(5), scan, extended));
  ASSERT_FALSE(extended);
  EXPECT_EQ(BytesOf(got), Bytes{scan}) << "one make in five seconds";
  now += 5000 * Millisecond;
  panel.PointerDown(x, y, true, now);
  got = Drain(u, now + 1000 * Millisecond);
  EXPECT_EQ(BytesOf(got), Bytes{uint8_t(scan | 0x80)});
}

TEST(UnitPanel, FocusRingMovesWithTabAndArrowsAndSpacePressesItsButton) {
  unit::SimulatedUnit u;
  PanelControl panel(u);
  uint64_t now = Millisecond;
  struct Step {
    unit::PanelKey key;
    int focus;
  };
  const Step steps[] = {
      {unit::PanelKey::Tab, 1}, {unit::PanelKey::Left, 8}, {unit::PanelKey::Right, 1},
      {unit::PanelKey::Up, 57}, {unit::PanelKey::Down, 1}, {unit::PanelKey::BackTab, 64},
      {unit::PanelKey::Tab, 1}, {unit::PanelKey::Down, 9}, {unit::PanelKey::Right, 10},
  };
  for (const Step& s : steps) {
    panel.KeyDown(s.key, now);
    EXPECT_EQ(panel.Focus(), s.focus);
  }
  panel.Refresh(now);
  int x, y;
  unit::PanelButtonOrigin(10, x, y);
  EXPECT_EQ(At(panel.Frame(), x - 1, y + 10), unit::PanelFocusRing);
  EXPECT_EQ(At(panel.Frame(), x + unit::PanelButtonWidth, y + 10), unit::PanelFocusRing);
  panel.KeyDown(unit::PanelKey::Space, now);
  EXPECT_TRUE(u.ContactClosed(10));
  panel.KeyUp(unit::PanelKey::Space, now + 50 * Millisecond);
  EXPECT_FALSE(u.ContactClosed(10));
}

TEST(UnitPanel, TrafficLinesAreShownNewestAtTheBottom) {
  unit::SimulatedUnit u;
  PanelControl panel(u);
  uint64_t now = 1500 * Millisecond;
  Converse(u, now, Bytes{0xC2, 10});  // 1.500 s: the command
  panel.Refresh(now);
  ASSERT_EQ(panel.View().log.size(), 4u);
  EXPECT_EQ(panel.View().log[0], "    1.500 PC>UNIT C2 key-bounce command");
  EXPECT_EQ(panel.View().log[1], "    1.501 UNIT>PC C2 echo");
  int top = unit::PanelLogY + 2 + 2 * unit::PanelLineHeight;
  EXPECT_TRUE(ShowsText(panel.Frame(), unit::PanelLogX + 2, top, "    1.500 PC", unit::PanelFromPcInk));
  EXPECT_TRUE(ShowsText(panel.Frame(), unit::PanelLogX + 2 + 18 * 5, top, "C2 KEY", unit::PanelFromPcInk));
  EXPECT_TRUE(ShowsText(panel.Frame(), unit::PanelLogX + 2 + 18 * 5, top + unit::PanelLineHeight, "C2 ECHO",
                        unit::PanelToPcInk));

  // Past a window's worth, the oldest scroll out of sight.
  for (int i = 0; i < unit::PanelLogLines; ++i) Converse(u, now, Bytes{0xEE});
  panel.Refresh(now);
  ASSERT_EQ(panel.View().log.size(), size_t(unit::PanelLogLines));
  EXPECT_NE(panel.View().log.back().find("UNIT>PC EE echo"), std::string::npos);
  int last = top + (unit::PanelLogLines - 1) * unit::PanelLineHeight;
  EXPECT_TRUE(ShowsText(panel.Frame(), unit::PanelLogX + 2 + 18 * 5, last, "EE ECHO", unit::PanelToPcInk));
}

// The panel's window beside the configurator's (320x200 a scale, at most 3;
// the panel at most 2), 8 pixels apart: the configurator keeps the largest
// scale at which the panel fits beside it or below it, side by side first.
TEST(UnitPanelPlacement, ThePanelGoesBesideOrBelowAndTheConfiguratorKeepsWhatScaleItCan) {
  struct Case {
    const char* what;
    hosted::ScreenArea area;
    int mainHeight;  // 200, or 240 in 4:3
    hosted::PanelPlacement want;
  };
  const Case cases[] = {
      {"1920x1050: 3 beside 1", {0, 30, 1920, 1050}, 200, {{156, 255, 3}, {1124, 255, 1}, true, true}},
      {"2560x1400: 3 beside 2", {0, 0, 2560, 1400}, 200, {{156, 340, 3}, {1124, 340, 2}, true, true}},
      {"1024x768: 2 above 1", {0, 0, 1024, 768}, 200, {{192, 0, 2}, {192, 408, 1}, false, true}},
      {"1280x800, 4:3: 2 above 1 does not fit, 1 beside",
       {0, 0, 1280, 800},
       240,
       {{156, 220, 1}, {484, 220, 1}, true, true}},
      {"960x600: 1 above 1", {10, 20, 960, 600}, 200, {{330, 36, 1}, {170, 244, 1}, false, true}},
      {"800x500: nothing fits, the panel below", {10, 20, 800, 500}, 200, {{250, 20, 1}, {90, 228, 1}, false, false}},
  };
  for (const Case& c : cases) {
    hosted::PanelPlacement got =
        hosted::PlacePanel(c.area, 320, c.mainHeight, 3, unit::PanelWidth, unit::PanelHeight, 2, 8, 8);
    EXPECT_EQ(got.beside, c.want.beside) << c.what;
    EXPECT_EQ(got.fits, c.want.fits) << c.what;
    for (auto [g, w, which] : {std::tuple{got.main, c.want.main, "configurator"}, {got.panel, c.want.panel, "panel"}}) {
      EXPECT_EQ(g.x, w.x) << c.what << ", " << which;
      EXPECT_EQ(g.y, w.y) << c.what << ", " << which;
      EXPECT_EQ(g.scale, w.scale) << c.what << ", " << which;
    }
  }
}

TEST(UnitTraffic, EveryByteIsLoggedWithWhatTheUnitMakesOfIt) {
  unit::SimulatedUnit u;
  uint64_t now = Millisecond;
  Converse(u, now, Bytes{0xC2, 25, 0xFF, 0xED, 0x02, 0xEE, 0xC1, 2, 31, 0});
  Drain(u, now + 100 * Millisecond);  // the reset answers twice, so one answer is still on its way
  EXPECT_EQ(Meanings(u, unit::TrafficWay::FromPc),
            (std::vector<std::string>{"key-bounce command", "key bounce 25 ms", "reset command", "set LEDs command",
                                      "keyboard command's parameter", "echo request", "key-table command",
                                      "key count 2", "button 1 key 31 A", "button 2 key no key"}));
  EXPECT_EQ(Meanings(u, unit::TrafficWay::ToPc),
            (std::vector<std::string>{"echo", "echo", "acknowledge", "self-test passed", "acknowledge", "acknowledge",
                                      "echo", "echo", "echo", "echo", "echo"}));

  // An extended key's make and break, with their prefixes.
  unit::SimulatedUnit v;
  now = Millisecond;
  Bytes keys(64, 0);
  keys[4] = 80;  // HOME, E0 47
  Converse(v, now, KeyTableBytes(keys));
  size_t before = v.Traffic().size();
  v.Press(5, now);
  now += 100 * Millisecond;
  v.Release(5, now);
  Drain(v, now + 100 * Millisecond);
  std::vector<std::string> m = Meanings(v, unit::TrafficWay::ToPc);
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(m.end() - 4, m.end()),
            (std::vector<std::string>{"prefix", "make HOME", "prefix", "break HOME"}));
  EXPECT_EQ(v.Traffic().size(), before + 4);
  EXPECT_EQ(unit::TrafficLine(v.Traffic().back()).substr(10), "UNIT>PC C7 break HOME");
}

TEST(UnitTraffic, TheLastRunIsReportedProgrammedOrTimedOut) {
  unit::SimulatedUnit u;
  uint64_t now = Millisecond;
  using Kind = unit::ExchangeReport::Kind;
  EXPECT_EQ(u.LastExchange(now).kind, Kind::None);
  Bytes run = ProgrammingRun(10, Bytes(64, 30));
  Converse(u, now, Bytes(run.begin(), run.begin() + 30));
  EXPECT_EQ(u.LastExchange(now), (unit::ExchangeReport{Kind::Receiving, 30}));
  const uint64_t stalled = now + unit::ExchangeStall + Millisecond;
  EXPECT_EQ(u.LastExchange(stalled - 2 * Millisecond), (unit::ExchangeReport{Kind::Receiving, 30}));
  EXPECT_EQ(u.LastExchange(stalled), (unit::ExchangeReport{Kind::TimedOut, 30}));
  EXPECT_EQ(unit::PanelExchangeText(u.LastExchange(stalled)), "time-out after 30 of 68");
  now = stalled + 500 * Millisecond;
  Converse(u, now, run);
  EXPECT_EQ(u.LastExchange(now), (unit::ExchangeReport{Kind::Programmed, 68}));
  EXPECT_EQ(u.LastExchange(now + 10000 * Millisecond), (unit::ExchangeReport{Kind::Programmed, 68}));
  // Keyboard commands between runs are no part of one.
  Converse(u, now, Bytes{0xFF});
  EXPECT_EQ(u.LastExchange(now).kind, Kind::Programmed);
}

// A run that stalls (VRLSCR's "> C2" and then a wait for something else, a
// configurator that gives up part way, a PC slowed past the stall) is shown
// timed out once; after that the panel names no moment to wake for, so the
// idle that serves it sleeps. A due moment that is not ahead of the last
// refresh would wake that idle at once, again and again.
TEST(UnitPanel, AStalledRunIsShownOnceAndThenThePanelSleeps) {
  using Kind = unit::ExchangeReport::Kind;
  struct Case {
    const char* what;
    int sent;        // bytes of the run sent before the PC falls silent
    bool straggler;  // a byte the keyboard takes comes after the stall, before any refresh
  };
  const Case cases[] = {
      {"the key-bounce command alone", 1, false},
      {"the key bounce, the table never begun", 2, false},
      {"30 bytes of 68", 30, false},
      {"the key-bounce command, then a keyboard byte", 1, true},
      {"30 bytes, then a keyboard byte", 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unit::SimulatedUnit u;
    PanelControl panel(u);
    uint64_t now = Millisecond;
    Bytes run = ProgrammingRun(10, Bytes(64, 30));
    Converse(u, now, Bytes(run.begin(), run.begin() + c.sent));
    panel.Refresh(now);
    EXPECT_EQ(panel.View().exchange, (unit::ExchangeReport{Kind::Receiving, c.sent}));
    if (c.straggler) {
      now += unit::ExchangeStall + 500 * Millisecond;
      Converse(u, now, Bytes{0xEE});
    }
    // The machine's idle: sleep to the panel's next due moment, refresh there.
    int wakes = 0;
    for (; wakes < 10 && panel.NextDue() != UINT64_MAX; ++wakes) {
      ASSERT_GT(panel.NextDue(), now) << "a due moment the idle cannot sleep to, after " << wakes << " wakes";
      now = panel.NextDue();
      panel.Refresh(now);
    }
    EXPECT_LE(wakes, 1);
    EXPECT_EQ(panel.NextDue(), UINT64_MAX);
    panel.Refresh(now);
    EXPECT_EQ(panel.View().exchange, (unit::ExchangeReport{Kind::TimedOut, c.sent}));
    EXPECT_EQ(unit::PanelExchangeText(panel.View().exchange), "time-out after " + std::to_string(c.sent) + " of 68");
    EXPECT_FALSE(panel.Refresh(now + 10000 * Millisecond)) << "shown once";
    EXPECT_EQ(u.LastExchange(now + 10000 * Millisecond), (unit::ExchangeReport{Kind::TimedOut, c.sent}));
    // The next run is followed afresh.
    now += 10000 * Millisecond;
    Converse(u, now, run);
    EXPECT_EQ(u.LastExchange(now), (unit::ExchangeReport{Kind::Programmed, 68}));
    EXPECT_EQ(panel.NextDue(), UINT64_MAX);
  }
}

TEST(UnitTraffic, TheLogKeepsItsBoundAndCountsEverything) {
  unit::SimulatedUnit u;
  uint64_t now = Millisecond;
  int seen = 0;
  u.onTraffic = [&](const unit::TrafficEntry&) { ++seen; };
  for (size_t i = 0; i < unit::SimulatedUnit::TrafficKept; ++i) Converse(u, now, Bytes{0xEE});
  EXPECT_EQ(u.Traffic().size(), unit::SimulatedUnit::TrafficKept);
  EXPECT_EQ(u.TrafficCount(), 2 * unit::SimulatedUnit::TrafficKept);
  EXPECT_EQ(seen, int(2 * unit::SimulatedUnit::TrafficKept));
}

}  // namespace
}  // namespace unittest
