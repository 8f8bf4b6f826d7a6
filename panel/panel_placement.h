// Where the unit panel's window goes beside the PC's own window (VRLGUI
// --unit-panel): both in the display's usable area, neither covering the
// other. The panel stands to the right of the PC's window where both fit side
// by side, else below it. The PC's window keeps the largest scale at which
// the panel fits beside or below it at some scale, and the panel then takes
// the largest that fits there; side by side is taken before one above the
// other at the same scales. Where not even both at scale 1 fit, the panel
// goes below all the same, as far up as leaves the PC's window uncovered.
// The pair is centred in the area.
//
// No SDL here: the window code asks the display for the area and moves the
// windows to these places.
#pragma once

namespace hosted {

struct ScreenArea {
  int x, y, width, height;
};

// A window's top left corner (of what the program draws, without the frame
// the window manager puts around it) and the whole scale of its picture.
struct WindowSpot {
  int x, y, scale;
};

struct PanelPlacement {
  WindowSpot main, panel;
  bool beside;  // the panel to the right of the PC's window, else below it
  bool fits;    // both inside the area
};

// The PC's picture is mainWidth x mainHeight at scale 1 and is shown at most
// at mainScale; the panel's is panelWidth x panelHeight, at most panelScale.
// gapX and gapY: the room left between the windows side by side and one
// above the other (their frames, and a little air).
constexpr PanelPlacement PlacePanel(const ScreenArea& area, int mainWidth, int mainHeight, int mainScale,
                                    int panelWidth, int panelHeight, int panelScale, int gapX, int gapY) {
  for (int s = mainScale < 1 ? 1 : mainScale; s >= 1; --s) {
    const int mw = mainWidth * s, mh = mainHeight * s;
    for (int p = panelScale < 1 ? 1 : panelScale; p >= 1; --p) {
      const int pw = panelWidth * p, ph = panelHeight * p;
      const int besideWidth = mw + gapX + pw, besideHeight = mh > ph ? mh : ph;
      if (besideWidth <= area.width && besideHeight <= area.height) {
        const int left = area.x + (area.width - besideWidth) / 2, top = area.y + (area.height - besideHeight) / 2;
        return PanelPlacement{{left, top, s}, {left + mw + gapX, top, p}, true, true};
      }
      const int belowWidth = mw > pw ? mw : pw, belowHeight = mh + gapY + ph;
      if (belowWidth <= area.width && belowHeight <= area.height) {
        const int top = area.y + (area.height - belowHeight) / 2;
        return PanelPlacement{{area.x + (area.width - mw) / 2, top, s},
                              {area.x + (area.width - pw) / 2, top + mh + gapY, p},
                              false,
                              true};
      }
    }
  }
  const int mainLeft = area.width > mainWidth ? (area.width - mainWidth) / 2 : 0;
  const int panelLeft = area.width > panelWidth ? (area.width - panelWidth) / 2 : 0;
  return PanelPlacement{
      {area.x + mainLeft, area.y, 1}, {area.x + panelLeft, area.y + mainHeight + gapY, 1}, false, false};
}

}  // namespace hosted
