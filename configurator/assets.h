// The configurator's four pictures and its palette, carried in the program
// image after code and data. They are read only: copied from, never written.
#pragma once

#include "configurator/display.h"
#include "pc/pc.h"

// A block's address with the offset brought below 16, so that every byte of
// a 64000-byte frame is reached from one segment without wrapping.
inline pc::Far AssetAt(pc::Block block) {
  pc::Far at = pc::ProgramBlock(block);
  return pc::Far{static_cast<uint16_t>(at.segment + (at.offset >> 4)), static_cast<uint16_t>(at.offset & 0x0F)};
}

inline pc::Far ScreenPalette() { return AssetAt(pc::Block::Palette); }  // 768 bytes
inline Frame BackgroundPicture() { return AssetAt(pc::Block::Background); }
inline Frame SpriteAtlas() { return AssetAt(pc::Block::Atlas); }
inline Frame HotspotMap() { return AssetAt(pc::Block::Hotspots); }

// Places in the sprite atlas.
constexpr uint16_t kGlyphWidth = 5;
constexpr uint16_t kGlyphHeight = 6;
constexpr uint16_t kOkMarkX = 300, kOkMarkY = 0, kOkMarkWidth = 17, kOkMarkHeight = 10;
constexpr uint16_t kDialogPanelX = 0, kDialogPanelY = 10;
constexpr uint16_t kDialogPanelWidth = 282, kDialogPanelHeight = 70;
constexpr uint16_t kCreditsPanelX = 0, kCreditsPanelY = 80;
constexpr uint16_t kCreditsPanelWidth = 320, kCreditsPanelHeight = 120;

// Hot-spot codes of the controls that are not button cells (1..64).
enum class Hotspot : uint8_t {
  ValueBox = 0x00,
  BounceDown10 = 0x41,
  BounceDown1 = 0x42,
  BounceUp1 = 0x43,
  BounceUp10 = 0x44,
  Program = 0x45,
  Exit = 0x46,
};
constexpr uint8_t kFirstButtonCode = 1;
constexpr uint8_t kLastButtonCode = 64;
