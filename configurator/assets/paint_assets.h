// The four assets of the configurator, painted into memory (the palette is
// shared with the unit panel: paint/paint_palette.h).
#pragma once

#include "paint/paint_canvas.h"
#include "paint/paint_palette.h"

namespace paint {

void PaintBackground(Canvas& c);
void PaintAtlas(Canvas& c);
void PaintHotspots(Canvas& c);

}  // namespace paint
