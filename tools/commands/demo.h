// denoir demo: a light effect over black made in code, rendered through both
// modules, and a contact sheet that shows what became of the black.
#ifndef DENOIR_TOOLS_DEMO_H
#define DENOIR_TOOLS_DEMO_H

#include <cstdio>
#include <string>

#include "tools/pixels/pixel_map.h"

namespace denoir::cli {

// The flare's size, and the contact sheet's layout: one row per render
// (smart 8-bit, smart float, classic), three tiles a row (the source over a
// background, the result over the same background with its alpha, the alpha
// as grey), tiles the flare's size with a gutter around each, each tile
// captioned with its row and column in a band along its top.
constexpr int kDemoWidth = 480;
constexpr int kDemoHeight = 270;
constexpr int kSheetRows = 3;
constexpr int kSheetColumns = 3;
constexpr int kSheetGutter = 8;
constexpr int kSheetWidth = kSheetColumns * kDemoWidth + (kSheetColumns + 1) * kSheetGutter;
constexpr int kSheetHeight = kSheetRows * kDemoHeight + (kSheetRows + 1) * kSheetGutter;

// The synthetic flare: glow, streaks and coloured rings over black, straight
// float RGBA with full alpha.
FileImage MakeFlare(int width, int height);

// Writes the flare, renders it through both modules as denoir render does,
// and writes the contact sheet, all into dir (made when missing). Refuses,
// before writing anything, when one of the demo's files is there already,
// unless force; a folder that cannot be made or written in is refused with
// the operating system's reason. Prints where everything is to out. Returns
// the exit status.
int RunDemo(const std::string& dir, bool force, std::FILE* out);

}  // namespace denoir::cli

#endif
