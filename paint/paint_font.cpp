/*
 * Keeps letter shapes as rows of text and hands them out as Bitmap values that point into these
 * constant tables, so no shape is copied and the rows stay valid for the whole run. The small font
 * takes two steps, from character to index with FontIndex and from index to shape with FontGlyph,
 * and the caller has to catch -1 in between. The bold and logo faces are searched by character in
 * one step through Find, which answers null for a letter the table lacks.
 */
#include "paint/paint_font.h"

namespace paint {

namespace {

// The font, glyph by glyph in index order; X is ink, a dot is paper.
// clang-format off
const char* const kFont[kGlyphCount][kGlyphHeight] = {
    {".XX.", "X..X", "X.XX", "XX.X", "X..X", ".XX."},  // 0
    {"..X.", ".XX.", "..X.", "..X.", "..X.", "..X."},  // 1
    {".XX.", "X..X", "...X", ".XX.", "X...", "XXXX"},  // 2
    {"XXXX", "..X.", ".XX.", "...X", "X..X", ".XX."},  // 3
    {"..X.", ".XX.", "X.X.", "XXXX", "..X.", "..X."},  // 4
    {"XXXX", "X...", "XXX.", "...X", "...X", "XXX."},  // 5
    {".XX.", "X...", "XXX.", "X..X", "X..X", ".XX."},  // 6
    {"XXXX", "...X", "..X.", ".X..", ".X..", ".X.."},  // 7
    {".XX.", "X..X", ".XX.", "X..X", "X..X", ".XX."},  // 8
    {".XX.", "X..X", "X..X", ".XXX", "...X", ".XX."},  // 9
    {".XX.", "X..X", "XXXX", "X..X", "X..X", "X..X"},  // A
    {"XXX.", "X..X", "XXX.", "X..X", "X..X", "XXX."},  // B
    {".XX.", "X..X", "X...", "X...", "X..X", ".XX."},  // C
    {"XXX.", "X..X", "X..X", "X..X", "X..X", "XXX."},  // D
    {"XXXX", "X...", "XXX.", "X...", "X...", "XXXX"},  // E
    {"XXXX", "X...", "XXX.", "X...", "X...", "X..."},  // F
    {".XXX", "X...", "X.XX", "X..X", "X..X", ".XX."},  // G
    {"X..X", "X..X", "XXXX", "X..X", "X..X", "X..X"},  // H
    {".XXX", "..X.", "..X.", "..X.", "..X.", ".XXX"},  // I
    {"...X", "...X", "...X", "X..X", "X..X", ".XX."},  // J
    {"X..X", "X.X.", "XX..", "XX..", "X.X.", "X..X"},  // K
    {"X...", "X...", "X...", "X...", "X...", "XXXX"},  // L
    {"X..X", "XXXX", "XXXX", "X..X", "X..X", "X..X"},  // M
    {"X..X", "X..X", "XX.X", "X.XX", "X..X", "X..X"},  // N
    {".XX.", "X..X", "X..X", "X..X", "X..X", ".XX."},  // O
    {"XXX.", "X..X", "XXX.", "X...", "X...", "X..."},  // P
    {".XX.", "X..X", "X..X", "XX.X", "X.XX", ".XXX"},  // Q
    {"XXX.", "X..X", "XXX.", "XX..", "X.X.", "X..X"},  // R
    {".XX.", "X...", ".XX.", "...X", "X..X", ".XX."},  // S
    {".XXX", "..X.", "..X.", "..X.", "..X.", "..X."},  // T
    {"X..X", "X..X", "X..X", "X..X", "X..X", ".XX."},  // U
    {"X..X", "X..X", "X..X", "X..X", ".XX.", ".XX."},  // V
    {"X..X", "X..X", "X..X", "XXXX", "XXXX", "X..X"},  // W
    {"X..X", "X..X", ".XX.", ".XX.", "X..X", "X..X"},  // X
    {"X..X", "X..X", ".XX.", "..X.", "..X.", "..X."},  // Y
    {"XXXX", "...X", "..X.", ".X..", "X...", "XXXX"},  // Z
    {"....", ".XXX", "....", ".XXX", "....", "...."},  // =
    {"....", "....", "....", "....", "....", "..X."},  // .
};

// The letters are the clear cells in a filled plate with cut corners, so a blit that paints just
// the set cells leaves the background showing through them.
const char* const kOkMark[] = {
    "..XXXXXXXXXXXXX..",
    ".XXXXXXXXXXXXXXX.",
    "XXXXX..XX.XX.XXXX",
    "XXXX.XX.X.X.XXXXX",
    "XXXX.XX.X..XXXXXX",
    "XXXX.XX.X..XXXXXX",
    "XXXX.XX.X.X.XXXXX",
    "XXXXX..XX.XX.XXXX",
    ".XXXXXXXXXXXXXXX.",
    "..XXXXXXXXXXXXX..",
};

// Each entry has to spell out nine rows, with "" for the blank ones. A row left out of the
// initialiser would be a null pointer, and the bitmap functions call strlen on each row.
struct Shape {
  char c;
  const char* rows[9];
};

// Two-pixel stems; lower case letters stand on rows 2..6.
const Shape kBold[] = {
    {'P', {"XXXXX.", "XX..XX", "XX..XX", "XXXXX.", "XX....", "XX....", "XX....", "", ""}},
    {'E', {"XXXXX", "XX...", "XX...", "XXXX.", "XX...", "XX...", "XXXXX", "", ""}},
    {'r', {"", "", "XX.XX", "XXXX.", "XX...", "XX...", "XX...", "", ""}},
    {'o', {"", "", ".XXXX.", "XX..XX", "XX..XX", "XX..XX", ".XXXX.", "", ""}},
    {'g', {"", "", ".XXXXX", "XX..XX", "XX..XX", "XX..XX", ".XXXXX", "....XX", ".XXXX."}},
    {'a', {"", "", ".XXXX.", "....XX", ".XXXXX", "XX..XX", ".XXXXX", "", ""}},
    {'m', {"", "", "XXXXXXX.", "XX.XX.XX", "XX.XX.XX", "XX.XX.XX", "XX.XX.XX", "", ""}},
    {'x', {"", "", "XX..XX", ".XXXX.", "..XX..", ".XXXX.", "XX..XX", "", ""}},
    {'i', {"XX", "", "XX", "XX", "XX", "XX", "XX", "", ""}},
    {'t', {".XX.", ".XX.", "XXXX", ".XX.", ".XX.", ".XX.", "..XX", "", ""}},
};

// Dots pad the rows to seven characters, so every letter here measures the same width. In the bold
// face the width follows the letter, from 2 for 'i' to 8 for 'm'.
const Shape kLogo[] = {
    {'V', {"XX...XX", "XX...XX", "XX...XX", "XX...XX", "XX...XX", ".XX.XX.", ".XX.XX.",
           "..XXX..", "...X..."}},
    {'O', {".XXXXX.", "XX...XX", "XX...XX", "XX...XX", "XX...XX", "XX...XX", "XX...XX",
           "XX...XX", ".XXXXX."}},
    {'R', {"XXXXXX.", "XX...XX", "XX...XX", "XX...XX", "XXXXXX.", "XX.XX..", "XX..XX.",
           "XX...XX", "XX...XX"}},
    {'E', {"XXXXXXX", "XX.....", "XX.....", "XX.....", "XXXXXX.", "XX.....", "XX.....",
           "XX.....", "XXXXXXX"}},
    {'L', {"XX.....", "XX.....", "XX.....", "XX.....", "XX.....", "XX.....", "XX.....",
           "XX.....", "XXXXXXX"}},
};
// clang-format on

template <int N>
const Bitmap* Find(const Shape (&shapes)[N], char c) {
  // The returned pointers refer to this array, so it must outlive the call. There is one array for
  // each table size N, and the two tables keep apart because they have 10 and 5 entries. If both
  // had the same size they would share the array, and a lookup in one could change the letter
  // behind a pointer obtained from the other.
  static Bitmap bitmaps[N];
  for (int i = 0; i < N; ++i) {
    if (shapes[i].c != c) continue;
    // A repeated lookup writes the same values again, so pointers from earlier calls still show
    // their letter.
    bitmaps[i] = Bitmap{shapes[i].rows, 9};
    return &bitmaps[i];
  }
  return nullptr;
}

}  // namespace

// The numbers must follow the order of kFont: 'C' gives 10 + 2 = 12, the thirteenth glyph. Lower
// case letters give -1, so a caller that wants them drawn as capitals has to convert them first.
int FontIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  if (c == '=') return 36;
  if (c == '.') return 37;
  return -1;
}

// The index is not checked and must be 0..37. The rows hold four characters, so BitmapSet reports
// the fifth column as clear, which makes the gap between letters.
Bitmap FontGlyph(int index) { return Bitmap{kFont[index], kGlyphHeight}; }

// The height must equal the number of rows in kOkMark.
Bitmap OkMark() { return Bitmap{kOkMark, 10}; }

// Case matters: 'P' is found, while 'p' gives null.
const Bitmap* BoldGlyph(char c) { return Find(kBold, c); }

const Bitmap* LogoGlyph(char c) { return Find(kLogo, c); }

}  // namespace paint
