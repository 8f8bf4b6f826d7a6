// The label sheet: the 64 buttons in the unit's 8x8 layout (button 1 at the
// top left, as the configurator shows them), each cell with its key's name,
// the button number and the key number, with cut lines between the cells.
// Drawn with cairo in DejaVu Sans (fontconfig) as PDF, SVG or PNG.
#pragma once

#include <string>
#include "configurator/config.h"

namespace vrlcfg {

enum class LabelFormat { Pdf, Svg, Png };
enum class PageSize { A4, Letter };

struct LabelOptions {
  PageSize page = PageSize::A4;
  double cellMm = 20;  // the side of one button's label
  int dpi = 150;       // PNG only
  std::string title;   // the first line above the grid
};

constexpr double kSmallestCellMm = 10;
constexpr int kLowestDpi = 72;
constexpr int kHighestDpi = 600;

// Page width and height in millimetres.
void PageSizeMm(PageSize page, double& width, double& height);
// The largest cell that fits the page with its margins and title.
double LargestCellMm(PageSize page);

// The format by the name's ending (.pdf, .svg, .png, any case); false if none.
bool LabelFormatOf(const std::string& path, LabelFormat& format);

bool LabelsWrite(const std::string& path, LabelFormat format, const ButtonConfig& config, const LabelOptions& options,
                 std::string& error);

}  // namespace vrlcfg
