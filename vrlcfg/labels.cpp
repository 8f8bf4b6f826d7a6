/*
 * Draws the sheet of button labels with cairo and writes it to a file. LabelsWrite opens a surface
 * for the wanted format on a temporary path, DrawSheet draws the same picture on it in points
 * whatever the format, Finish closes the surface and picks up its error, and only then is the
 * temporary committed. Text is measured in the font and size last set on the cairo context, so
 * DrawSheet selects the face before FitName tries sizes, and sets the size again before drawing.
 */
#include "vrlcfg/labels.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "host/output_file.h"
#include "vrlcfg/settings_view.h"
#include "link/keys.h"

namespace vrlcfg {

namespace {

// Cairo's PDF and SVG surfaces are measured in points, 72 to the inch of 25.4 mm; a 20 mm cell is
// about 56.7 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMarginMm = 10;
constexpr double kTitleMm = 12;  // the title line and the space under it
constexpr double kFooterMm = 8;
constexpr char kFont[] = "DejaVu Sans";
constexpr double kTitlePt = 11;
constexpr double kNotePt = 7;
constexpr double kSmallestNamePt = 3;
constexpr double kLineSpacing = 1.15;
constexpr double kCutLinePt = 0.4;
constexpr double kCutGrey = 0.55;
constexpr double kFaintGrey = 0.45;

double Mm(double mm) { return mm * kPointsPerMm; }

// A name broken into lines, with the size they were measured at; drawn at a larger size the lines
// could overrun the box.
struct Fitted {
  std::vector<std::string> lines;
  double size;
};

double TextWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // The advance, not the inked width, so blanks count too.
  return e.x_advance;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    // Runs of blanks give no empty words.
    if (end > start) words.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The largest size at which the name, wrapped at its blanks, fits the box.
Fitted FitName(cairo_t* cr, const std::string& name, double width, double height, double largest) {
  const std::vector<std::string> words = Words(name);
  // Each step down wraps the name afresh, since a smaller size may put more words on a line. The
  // loop ends at kSmallestNamePt or just under it even if the name still does not fit, so a very
  // long name can overrun its cell.
  for (double size = largest;; size -= 0.25) {
    cairo_set_font_size(cr, size);
    Fitted f{{}, size};
    bool fits = true;
    for (const std::string& w : words) {
      // Wrapping happens only at blanks, so one word wider than the box rules out this size.
      if (TextWidth(cr, w) > width) fits = false;
      if (!f.lines.empty() && TextWidth(cr, f.lines.back() + " " + w) <= width) {
        f.lines.back() += " " + w;
      } else {
        f.lines.push_back(w);
      }
    }
    // Three lines at 10 points need 3 * 10 * 1.15 = 34.5 points of height.
    fits = fits && double(f.lines.size()) * size * kLineSpacing <= height;
    if (fits || size <= kSmallestNamePt) return f;
  }
}

void DrawCentred(cairo_t* cr, const std::string& s, double cx, double baseline) {
  cairo_move_to(cr, cx - TextWidth(cr, s) / 2, baseline);
  cairo_show_text(cr, s.c_str());
}

void DrawSheet(cairo_t* cr, const ButtonConfig& config, const LabelOptions& o, double pageW) {
  const double cell = Mm(o.cellMm);
  const double gridW = cell * kGridSide;
  // Centres the grid across the page: on A4 with 20 mm cells, (210 - 160) / 2 = 25 mm on each
  // side.
  const double left = (pageW - gridW) / 2;
  const double top = Mm(kMarginMm + kTitleMm);

  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kTitlePt);
  cairo_move_to(cr, left, Mm(kMarginMm) + kTitlePt);
  cairo_show_text(cr, o.title.c_str());

  const auto shared = SharedKeys(config);
  const double pad = cell * 0.07;
  // The paddings and text sizes follow the cell, but the small numbers stop at 4 points: a 10 mm
  // cell would give 3.7, a 20 mm cell gives 7.4.
  const double smallPt = std::max(4.0, cell * 0.13);
  for (int row = 0; row < kGridSide; ++row) {
    for (int col = 0; col < kGridSide; ++col) {
      // Buttons count from 1 along the rows, so with 8 to a row the second row starts at button 9.
      const int b = row * kGridSide + col + 1;
      const uint8_t k = config[b];
      const double x = left + col * cell;
      const double y = top + row * cell;

      // Button number at the top left, key number at the top right.
      cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, smallPt);
      cairo_set_source_rgb(cr, kFaintGrey, kFaintGrey, kFaintGrey);
      cairo_move_to(cr, x + pad, y + pad + smallPt * 0.8);
      cairo_show_text(cr, std::to_string(b).c_str());
      // Key 0 means no key and prints no number; a key that several buttons send gets "= " before
      // it.
      const std::string keyText = k == 0 ? "" : (shared.count(k) ? "= " : "") + std::to_string(k);
      cairo_move_to(cr, x + cell - pad - TextWidth(cr, keyText), y + pad + smallPt * 0.8);
      cairo_show_text(cr, keyText.c_str());

      // The key's name, as large as the cell allows, centred below.
      const double boxTop = y + pad + smallPt * 1.2;
      // What is left between the line of small numbers and the cell's lower padding.
      const double boxH = y + cell - pad - boxTop;
      const double boxW = cell - 2 * pad;
      cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                             k == 0 ? CAIRO_FONT_WEIGHT_NORMAL : CAIRO_FONT_WEIGHT_BOLD);
      const std::string name = k == 0 ? "no key" : KeyName(k);
      const Fitted f = FitName(cr, name, boxW, boxH, cell * 0.3);
      cairo_set_font_size(cr, f.size);
      if (k == 0) {
        cairo_set_source_rgb(cr, kFaintGrey, kFaintGrey, kFaintGrey);
      } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
      }
      const double lineH = f.size * kLineSpacing;
      const double textH = lineH * double(f.lines.size());
      // The block of lines is centred in the box. Cairo places text by its baseline, so the first
      // one lies 0.9 of the size below the block's top.
      double baseline = boxTop + (boxH - textH) / 2 + f.size * 0.9;
      for (const std::string& line : f.lines) {
        DrawCentred(cr, line, x + cell / 2, baseline);
        baseline += lineH;
      }
    }
  }

  // Cut lines between and around the cells.
  cairo_set_source_rgb(cr, kCutGrey, kCutGrey, kCutGrey);
  cairo_set_line_width(cr, kCutLinePt);
  // One line more than there are cells each way, which closes the right and bottom edges. The
  // lines collect in one path that a single stroke draws.
  for (int i = 0; i <= kGridSide; ++i) {
    cairo_move_to(cr, left + i * cell, top);
    cairo_line_to(cr, left + i * cell, top + gridW);
    cairo_move_to(cr, left, top + i * cell);
    cairo_line_to(cr, left + gridW, top + i * cell);
  }
  cairo_stroke(cr);

  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kNotePt);
  cairo_set_source_rgb(cr, kFaintGrey, kFaintGrey, kFaintGrey);
  cairo_move_to(cr, left, top + gridW + Mm(4));
  char note[160];
  snprintf(note, sizeof note,
           "Cells of %.1f mm; top left: button number, top right: key number (= shared with another "
           "button). Cut along the lines.",
           o.cellMm);
  cairo_show_text(cr, note);
}

// Takes over both objects and destroys them whatever the result. PDF and SVG output is completed
// by cairo_surface_finish, so the status is read after it, to catch write errors, and before the
// surface is destroyed.
bool Finish(cairo_surface_t* surface, cairo_t* cr, std::string& error) {
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot draw the sheet: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace

void PageSizeMm(PageSize page, double& width, double& height) {
  if (page == PageSize::Letter) {
    width = 215.9;
    height = 279.4;
  } else {
    width = 210;
    height = 297;
  }
}

double LargestCellMm(PageSize page) {
  double w, h;
  PageSizeMm(page, w, h);
  // The tighter direction decides: on A4 the width gives (210 - 20) / 8 = 23.75 mm and the height
  // (297 - 20 - 12 - 8) / 8 = 32.1 mm, so 23.75.
  return std::min((w - 2 * kMarginMm) / kGridSide, (h - 2 * kMarginMm - kTitleMm - kFooterMm) / kGridSide);
}

bool LabelFormatOf(const std::string& path, LabelFormat& format) {
  const size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a folder name, as in "v1.pdf/sheet", and is no ending.
  // When the result is false, format keeps its old value.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "pdf") format = LabelFormat::Pdf;
  else if (ext == "svg") format = LabelFormat::Svg;
  else if (ext == "png") format = LabelFormat::Png;
  else return false;
  return true;
}

bool LabelsWrite(const std::string& path, LabelFormat format, const ButtonConfig& config, const LabelOptions& options,
                 std::string& error) {
  double wMm, hMm;
  PageSizeMm(options.page, wMm, hMm);
  const double w = Mm(wMm), h = Mm(hMm);
  host::OutputTemp temp(path);
  if (temp.Path().empty()) {
    error = temp.Error();
    return false;
  }
  cairo_surface_t* surface = nullptr;
  if (format == LabelFormat::Pdf) {
    surface = cairo_pdf_surface_create(temp.Path().c_str(), w, h);
  } else if (format == LabelFormat::Svg) {
    surface = cairo_svg_surface_create(temp.Path().c_str(), w, h);
    cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
  } else {
    const double scale = options.dpi / 72.0;
    // Here the size is in whole pixels: A4 at 150 dpi becomes 1240 by 1754.
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::lround(w * scale)), int(std::lround(h * scale)));
  }
  cairo_t* cr = cairo_create(surface);
  // A new image surface starts out black, so the paper is painted white first. The scale then maps
  // points to pixels, which lets DrawSheet work in points here as well.
  if (format == LabelFormat::Png) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, options.dpi / 72.0, options.dpi / 72.0);
  }
  DrawSheet(cr, config, options, w);
  cairo_show_page(cr);
  if (format == LabelFormat::Png) {
    cairo_surface_flush(surface);
    // An image surface lives only in memory, so its file is written by this call rather than by
    // Finish.
    const cairo_status_t written = cairo_surface_write_to_png(surface, temp.Path().c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      error = "cannot write \"" + path + "\": " + cairo_status_to_string(written);
      return false;
    }
  }
  // Has to come before Commit, as a PDF or SVG is not complete on disk until its surface is
  // finished.
  if (!Finish(surface, cr, error)) return false;
  return temp.Commit(error);
}

}  // namespace vrlcfg
