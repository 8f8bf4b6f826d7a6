// DOS's memory functions: blocks of paragraphs between the system and the
// top of conventional memory. A program starts owning the largest free
// block, as under DOS, and shrinks it with function 4Ah.
#include <stdint.h>

#include "pc/boot/system.h"

namespace {

enum class Function : uint8_t { Allocate = 0x48, Free = 0x49, Resize = 0x4A };

constexpr int kBlocks = 16;
struct Block {
  uint16_t segment, paragraphs;  // paragraphs 0: the slot is unused
};
Block blocks[kBlocks];  // in no particular order
uint16_t arenaFirst, arenaEnd;
// A program starts with all free memory; what it needs shows from its own
// first resize on, so the peak is kept from then.
bool counting;
uint16_t peakHeld;

void CountHeld() {
  if (!counting) return;
  uint16_t held = 0;
  for (const Block& b : blocks) held = static_cast<uint16_t>(held + b.paragraphs);
  if (held > peakHeld) peakHeld = held;
}

// The free gap that starts at `from`: up to the next block or the end.
uint16_t GapFrom(uint16_t from, int except) {
  uint16_t end = arenaEnd;
  for (int i = 0; i < kBlocks; ++i)
    if (i != except && blocks[i].paragraphs != 0 && blocks[i].segment >= from && blocks[i].segment < end)
      end = blocks[i].segment;
  return static_cast<uint16_t>(end - from);
}

int Find(uint16_t segment) {
  for (int i = 0; i < kBlocks; ++i)
    if (blocks[i].paragraphs != 0 && blocks[i].segment == segment) return i;
  return -1;
}

// Every gap's start: the arena's start and each block's end.
template <typename Visit>
void ForEachGap(Visit visit) {
  if (Find(arenaFirst) < 0) visit(arenaFirst, GapFrom(arenaFirst, -1));
  for (const Block& b : blocks) {
    if (b.paragraphs == 0) continue;
    uint16_t from = static_cast<uint16_t>(b.segment + b.paragraphs);
    if (from < arenaEnd && Find(from) < 0) visit(from, GapFrom(from, -1));
  }
}

}  // namespace

namespace boot {

void ResetArena(uint16_t first, uint16_t end) {
  for (Block& b : blocks) b = {0, 0};
  arenaFirst = first;
  arenaEnd = end;
  counting = false;
  peakHeld = 0;
}

uint16_t PeakHeld() { return peakHeld; }

uint16_t LargestFree() {
  uint16_t largest = 0;
  ForEachGap([&](uint16_t, uint16_t size) {
    if (size > largest) largest = size;
  });
  return largest;
}

uint16_t AllocateBlock(uint16_t paragraphs, uint16_t& largest) {
  largest = LargestFree();
  if (paragraphs == 0 || paragraphs > largest) return 0;
  int slot = Find(0);
  for (int i = 0; i < kBlocks && slot < 0; ++i)
    if (blocks[i].paragraphs == 0) slot = i;
  if (slot < 0) return 0;
  uint16_t at = 0;
  uint16_t best = 0xFFFF;
  ForEachGap([&](uint16_t from, uint16_t size) {
    if (size >= paragraphs && size <= best) {
      at = from;
      best = size;
    }
  });
  blocks[slot] = {at, paragraphs};
  CountHeld();
  return at;
}

bool ResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  int i = Find(segment);
  if (i < 0) return false;
  largest = GapFrom(segment, i);
  if (paragraphs > largest) return false;
  blocks[i].paragraphs = paragraphs;
  counting = true;
  CountHeld();
  return true;
}

bool FreeBlock(uint16_t segment) {
  int i = Find(segment);
  if (i < 0) return false;
  blocks[i] = {0, 0};
  return true;
}

void MemoryService() {
  uint16_t largest = 0;
  switch (static_cast<Function>(Ah())) {
    case Function::Allocate: {
      uint16_t segment = AllocateBlock(Bx(), largest);
      if (segment == 0) {
        SetBx(largest);
        return Fail(kErrorNoMemory);
      }
      return Succeed(segment);
    }
    case Function::Free:
      if (!FreeBlock(vrl_frame.es)) return Fail(kErrorBadBlock);
      return Succeed(vrl_frame.es);
    case Function::Resize:
      if (Find(vrl_frame.es) < 0) return Fail(kErrorBadBlock);
      if (!ResizeBlock(vrl_frame.es, Bx(), largest)) {
        SetBx(largest);
        return Fail(kErrorNoMemory);
      }
      return Succeed(vrl_frame.es);
  }
  Fail(kErrorBadFunction);
}

}  // namespace boot
