/*
 * Paints the unit's panel as palette indexes in a buffer the caller supplies. PanelViewOf takes a
 * snapshot of the unit, the caller adds latches, focus and connection note, and PanelCompose draws
 * from that view alone, without asking the unit again. PanelButtonOrigin fixes the button
 * positions for both drawing and PanelButtonAt, so a click lands on the button that is seen there.
 * PanelPalette supplies the colours for the indexes.
 */
#include "panel/panel_picture.h"

#include <cctype>
#include <cstring>

#include "paint/paint_palette.h"
#include "paint/paint_font.h"
#include "link/keys.h"

namespace unit {

namespace {

// Eight characters of five pixels take 39 pixels without the last gap, and DrawButton starts them
// one pixel inside the button.
constexpr int LabelColumns = 8;
constexpr int LabelLines = 3;
constexpr int GlyphAdvance = paint::kGlyphWidth;

// Signs the configurator's font has no use for, drawn in its manner.
struct ExtraGlyph {
  char c;
  const char* rows[paint::kGlyphHeight];
};
// Keep '?' in this table: Text draws it for any character that has no glyph.
const ExtraGlyph kExtra[] = {
    {'-', {"....", "....", ".XX.", "....", "....", "...."}}, {'>', {".X..", "..X.", "...X", "..X.", ".X..", "...."}},
    {'<', {"..X.", ".X..", "X...", ".X..", "..X.", "...."}}, {':', {"....", ".X..", "....", "....", ".X..", "...."}},
    {',', {"....", "....", "....", "....", "..X.", ".X.."}}, {'/', {"...X", "..X.", "..X.", ".X..", ".X..", "X..."}},
    {'(', {"..X.", ".X..", ".X..", ".X..", ".X..", "..X."}}, {')', {".X..", "..X.", "..X.", "..X.", "..X.", ".X.."}},
    {'+', {"....", "..X.", ".XXX", "..X.", "....", "...."}}, {'?', {".XX.", "X..X", "..X.", ".X..", "....", ".X.."}},
};

// Letters of either case get the capital's shape. On false the glyph is left as it was. The cast
// to unsigned char is needed because toupper is undefined for negative values other than EOF.
bool GlyphOf(char c, paint::Bitmap& glyph) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int index = paint::FontIndex(upper);
  if (index >= 0) {
    glyph = paint::FontGlyph(index);
    return true;
  }
  for (const ExtraGlyph& g : kExtra) {
    if (g.c == c) {
      glyph = paint::Bitmap{g.rows, paint::kGlyphHeight};
      return true;
    }
  }
  return false;
}

// Borrows the pixel buffer, which must hold PanelWidth * PanelHeight bytes. Put clips at the
// panel's edges, and the other methods draw through it.
struct Frame {
  uint8_t* pixels;
  void Put(int x, int y, uint8_t colour) {
    if (x >= 0 && y >= 0 && x < PanelWidth && y < PanelHeight) pixels[y * PanelWidth + x] = colour;
  }
  void Fill(int x, int y, int w, int h, uint8_t colour) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Put(i, j, colour);
  }
  void Ring(int x, int y, int w, int h, uint8_t colour) {
    Fill(x, y, w, 1, colour);
    Fill(x, y + h - 1, w, 1, colour);
    Fill(x, y, 1, h, colour);
    Fill(x + w - 1, y, 1, h, colour);
  }
  // Text in capitals, at most columns characters; a sign without a glyph
  // shows as '?'.
  void Text(int x, int y, const std::string& text, uint8_t colour, int columns = 1 << 20) {
    // Spaces count towards the limit too, so the text never covers more than columns * 5 pixels.
    int n = 0;
    for (char c : text) {
      if (n++ >= columns) break;
      if (c != ' ') {
        paint::Bitmap g{};
        if (!GlyphOf(c, g)) GlyphOf('?', g);
        for (int row = 0; row < g.height; ++row)
          for (int col = 0; col < GlyphAdvance; ++col)
            if (paint::BitmapSet(g, col, row)) Put(x + col, y + row, colour);
      }
      x += GlyphAdvance;
    }
  }
};

// Leaves out the gap after the last character: "110" is 3 * 5 - 1 = 14 pixels wide.
int TextWidth(const std::string& text) { return int(text.size()) * GlyphAdvance - 1; }

// The face is filled first and everything else goes on top of it. The button number must be
// 1..ButtonCount, as it indexes the view's arrays.
void DrawButton(Frame& f, const PanelView& view, int button) {
  int x, y;
  PanelButtonOrigin(button, x, y);
  int i = button - 1;
  bool lit = view.down[i];
  uint8_t face = lit ? PanelLitFace : PanelButtonFace;
  uint8_t ink = lit ? PanelLitInk : PanelButtonInk;
  uint8_t dim = lit ? PanelLitInk : PanelButtonDim;
  f.Fill(x, y, PanelButtonWidth, PanelButtonHeight, face);
  // Raised when up, sunk when down.
  uint8_t light = lit ? PanelButtonShade : PanelButtonLight, shade = lit ? PanelButtonLight : PanelButtonShade;
  f.Fill(x, y, PanelButtonWidth, 1, light);
  f.Fill(x, y, 1, PanelButtonHeight, light);
  // The bottom and right edges are drawn last, so they own the top-right and bottom-left corners.
  f.Fill(x, y + PanelButtonHeight - 1, PanelButtonWidth, 1, shade);
  f.Fill(x + PanelButtonWidth - 1, y, 1, PanelButtonHeight, shade);

  f.Text(x + 2, y + 2, std::to_string(button), dim);
  uint8_t key = view.settings.keys[i];
  if (key != 0) {
    std::string number = std::to_string(key);
    // Set flush right: a three-digit key is 14 pixels wide and starts 16 pixels before the
    // button's right end.
    f.Text(x + PanelButtonWidth - 2 - TextWidth(number), y + 2, number, ink);
  }
  std::vector<std::string> lines = PanelLabelLines(key);
  if (lines.empty()) {
    f.Fill(x + 2, y + 13, 12, 1, ink);  // a long dash: no key
  }
  for (size_t l = 0; l < lines.size(); ++l) f.Text(x + 1, y + 11 + int(l) * PanelLineHeight, lines[l], ink);
  if (view.latched[i]) f.Fill(x + PanelButtonWidth - 6, y + PanelButtonHeight - 6, 4, 4, PanelLatchMark);
  if (view.focus == button) f.Ring(x - 1, y - 1, PanelButtonWidth + 2, PanelButtonHeight + 2, PanelFocusRing);
}

}  // namespace

// Leaves latches, focus and connection note at their defaults, because the unit knows nothing of
// them.
PanelView PanelViewOf(const SimulatedUnit& unit, uint64_t now) {
  PanelView v;
  v.settings = unit.Settings();
  for (int b = 1; b <= ButtonCount; ++b) v.down[b - 1] = unit.ContactClosed(b);
  v.lineHeld = unit.LineHeld(now);
  v.exchange = unit.LastExchange(now);
  const std::deque<TrafficEntry>& traffic = unit.Traffic();
  // The sizes are unsigned, so a plain subtraction would wrap to a huge start index while the log
  // is still short.
  size_t first = traffic.size() > size_t(PanelLogLines) ? traffic.size() - PanelLogLines : 0;
  for (size_t i = first; i < traffic.size(); ++i) v.log.push_back(TrafficLine(traffic[i]));
  return v;
}

std::string PanelExchangeText(const ExchangeReport& r) {
  std::string of = std::to_string(r.taken) + " of " + std::to_string(ProgrammingRunBytes);
  switch (r.kind) {
    case ExchangeReport::Kind::None: return "none yet";
    case ExchangeReport::Kind::Receiving: return "receiving " + of;
    case ExchangeReport::Kind::Programmed: return "programmed " + of;
    case ExchangeReport::Kind::TimedOut: return "time-out after " + of;
  }
  return "";
}

std::vector<std::string> PanelStatusLines(const PanelView& view) {
  std::vector<std::string> lines;
  lines.push_back("vrlunit   key bounce " + std::to_string(view.settings.keyBounce) + " ms");
  std::string line = view.lineHeld ? "line held by the PC" : "line free";
  if (!view.connection.empty()) line += "   " + view.connection;
  lines.push_back(line);
  lines.push_back("last exchange: " + PanelExchangeText(view.exchange));
  return lines;
}

// Fills lines word by word, at most three lines of eight characters, and drops what does not fit.
// "ABCDEFGHIJ KL" becomes "ABCDEFGH" and "IJ KL": the long word is cut at eight, and its rest
// shares a line with the next word.
std::vector<std::string> PanelLabelLines(uint8_t key) {
  std::vector<std::string> lines;
  if (key == 0) return lines;
  std::string name = KeyName(key);
  std::string line;
  size_t at = 0;
  while (at < name.size() && int(lines.size()) < LabelLines) {
    size_t end = name.find(' ', at);
    std::string word = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Two spaces in a row give an empty word, which the inner loop skips.
    at = end == std::string::npos ? name.size() : end + 1;
    // A word too long for a line is broken across lines.
    while (!word.empty() && int(lines.size()) < LabelLines) {
      std::string joined = line;
      if (!joined.empty()) joined += ' ';
      joined += word;
      if (int(joined.size()) <= LabelColumns) {
        line = joined;
        word.clear();
      } else if (line.empty()) {
        lines.push_back(word.substr(0, LabelColumns));
        word.erase(0, LabelColumns);
      } else {
        // The word is kept and tried again on the empty line. Each pass places the word, shortens
        // it or empties the line, so the loop ends.
        lines.push_back(line);
        line.clear();
      }
    }
  }
  // The line still being filled when the name runs out has not been stored yet.
  if (!line.empty() && int(lines.size()) < LabelLines) lines.push_back(line);
  return lines;
}

void PanelCompose(const PanelView& view, uint8_t pixels[PanelPixels]) {
  // Clearing the whole buffer first lets the same one be used again without traces of the previous
  // picture.
  std::memset(pixels, PanelBackground, PanelPixels);
  Frame f{pixels};
  std::vector<std::string> status = PanelStatusLines(view);
  for (size_t i = 0; i < status.size(); ++i) f.Text(PanelGridX, 4 + int(i) * 10, status[i], PanelText, 72);
  for (int b = 1; b <= ButtonCount; ++b) DrawButton(f, view, b);

  f.Fill(PanelLogX, PanelLogY, PanelLogWidth, PanelLogHeight, PanelLogFace);
  f.Text(PanelLogX + 2, PanelLogY + 2, "line traffic", PanelText);
  size_t first = view.log.size() > size_t(PanelLogLines) ? view.log.size() - PanelLogLines : 0;
  // Two line heights below the heading's row leave one blank line under it.
  int y = PanelLogY + 2 + 2 * PanelLineHeight;
  for (size_t i = first; i < view.log.size(); ++i, y += PanelLineHeight) {
    const std::string& line = view.log[i];
    // The colour depends on the wording of the log line. If the text "PC>UNIT" changes where the
    // lines are made, it must change here too.
    bool fromPc = line.find("PC>UNIT") != std::string::npos;
    f.Text(PanelLogX + 2, y, line, fromPc ? PanelFromPcInk : PanelToPcInk, PanelLogColumns);
  }
}

std::array<uint8_t, 768> PanelPalette() {
  paint::Palette p = paint::PaintPalette();
  std::array<uint8_t, 768> rgb{};
  // Widens 6-bit levels to 8 bits by repeating the top two bits at the bottom: 63 becomes 252 + 3
  // = 255 and 32 becomes 128 + 2 = 130. The shift alone would stop at 252, short of full white.
  for (int i = 0; i < 768; ++i) rgb[i] = uint8_t((p.rgb[i] << 2) | (p.rgb[i] >> 4));
  return rgb;
}

void PanelButtonOrigin(int button, int& x, int& y) {
  int i = button - 1;
  // Button 10 has i = 9, which is column 1 of row 1. The added pixel leaves room for the focus
  // ring, which is drawn one pixel outside the button.
  x = PanelGridX + (i % 8) * PanelCellWidth + 1;
  y = PanelGridY + (i / 8) * PanelCellHeight + 1;
}

int PanelButtonAt(int x, int y) {
  // Tested before the division, which rounds towards zero and would count a point just left of the
  // grid as column 0.
  if (x < PanelGridX || y < PanelGridY) return 0;
  int col = (x - PanelGridX) / PanelCellWidth, row = (y - PanelGridY) / PanelCellHeight;
  if (col >= 8 || row >= 8) return 0;
  int bx, by;
  int button = row * 8 + col + 1;
  PanelButtonOrigin(button, bx, by);
  // A point in the gap between buttons belongs to a cell but hits nothing.
  if (x < bx || y < by || x >= bx + PanelButtonWidth || y >= by + PanelButtonHeight) return 0;
  return button;
}

}  // namespace unit
