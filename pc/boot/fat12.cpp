// The disk's FAT12 file system, root directory only, through the BIOS.
//
// The FAT and the root directory stay in memory; every change goes to the
// disk before the call that made it returns, in an order in which a stop
// between any two sector writes leaves each file whole as its entry on the
// disk describes it, and no cluster in two places:
//  - a file grows into clusters the FAT on the disk still calls free: their
//    data first (nothing points at them yet), then the FAT, then the entry
//    with the new size and first cluster. Stopped before the entry, the file
//    is as it was, beside clusters that no entry claims.
//  - a file shrinks or goes the other way round: the entry first (the
//    smaller size, the empty chain, the deleted mark), then the FAT. Stopped
//    between, the file is whole at its new size and the rest of its old chain
//    is claimed by nothing, or only by the tail of its own chain.
//  - the FAT's copies in turn, the first (which a checker believes) whole
//    before the second; within a copy, the sector that links a grown chain
//    to its new clusters after theirs, and the sector that cuts a shrunk
//    chain before the ones that free its tail.
// The wrong order would be worse than untidy: an entry whose chain runs into
// a cluster the FAT calls free lets the next allocation give that cluster to
// a second file. What no order avoids: a cluster changes hands in a FAT
// sector and in a directory sector, two writes, and the FAT has two copies,
// so between the writes of one change a checker such as fsck.fat reports
// lost clusters, or copies that differ; it reports nothing in between two
// changes. Each of those findings is free space to give back; no file's
// data is in doubt.
#include <stdint.h>

#include "pc/boot/system.h"

namespace {

constexpr uint16_t kMaxFatSectors = 12;
constexpr uint16_t kMaxRootEntries = 512;
constexpr uint8_t kFreeMark = 0xE5;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint16_t kEndOfChain = 0xFFF;
constexpr uint16_t kFirstCluster = 2;

struct Geometry {
  uint16_t sectorsPerCluster, reserved, fats, rootEntries, totalSectors, sectorsPerFat;
  uint16_t rootStart, dataStart, clusters;
} g;

uint8_t fat[kMaxFatSectors * boot::kSectorBytes];
boot::DirEntry root[kMaxRootEntries];
uint8_t sector[boot::kSectorBytes];
uint32_t dirtyFat;  // a bit per FAT sector
uint32_t linkFat;   // of those, the sectors that join a chain to new clusters: written last
uint32_t cutFat;    // the sectors that end a shrunk chain: written first

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint16_t Next(uint16_t cluster) {
  uint16_t at = static_cast<uint16_t>(cluster + cluster / 2);
  uint16_t v = Word(fat + at);
  return cluster & 1 ? v >> 4 : v & 0xFFF;
}

uint32_t SectorsOf(uint16_t cluster) {
  uint16_t at = static_cast<uint16_t>(cluster + cluster / 2);
  return 1u << (at / boot::kSectorBytes) | 1u << ((at + 1) / boot::kSectorBytes);
}

void SetNext(uint16_t cluster, uint16_t value) {
  uint16_t at = static_cast<uint16_t>(cluster + cluster / 2);
  if (cluster & 1) {
    fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | (value << 4 & 0xF0));
    fat[at + 1] = static_cast<uint8_t>(value >> 4);
  } else {
    fat[at] = static_cast<uint8_t>(value);
    fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | (value >> 8 & 0x0F));
  }
  dirtyFat |= SectorsOf(cluster);
}

bool IsEnd(uint16_t cluster) { return cluster < kFirstCluster || cluster >= 0xFF8; }

uint16_t ClusterSector(uint16_t cluster) {
  return static_cast<uint16_t>(g.dataStart + (cluster - kFirstCluster) * g.sectorsPerCluster);
}

uint16_t ClusterBytes() { return static_cast<uint16_t>(g.sectorsPerCluster * boot::kSectorBytes); }

uint16_t FindFree() {
  for (uint16_t c = kFirstCluster; c < g.clusters + kFirstCluster; ++c)
    if (Next(c) == 0) return c;
  return 0;
}

// The cluster that holds byte `position` of the file, growing the chain by
// zero-filled clusters when `grow` (0 when there is none or the disk is full).
uint16_t ClusterAt(boot::DirEntry& e, uint32_t position, bool grow) {
  uint16_t index = static_cast<uint16_t>(position / ClusterBytes());
  uint16_t c = e.firstCluster;
  uint16_t previous = 0;
  for (uint16_t i = 0;; ++i) {
    if (IsEnd(c)) {
      if (!grow) return 0;
      uint16_t fresh = FindFree();
      if (fresh == 0) return 0;
      SetNext(fresh, kEndOfChain);
      for (uint8_t& b : sector) b = 0;
      for (uint16_t s = 0; s < g.sectorsPerCluster; ++s)
        if (!boot::DiskWrite(static_cast<uint16_t>(ClusterSector(fresh) + s), sector, boot::DiskArea::Data)) return 0;
      if (previous == 0) {
        e.firstCluster = fresh;
      } else {
        SetNext(previous, fresh);
        linkFat |= SectorsOf(previous);
      }
      c = fresh;
    }
    if (i == index) return c;
    previous = c;
    c = Next(c);
  }
}

void FreeChain(uint16_t cluster) {
  while (!IsEnd(cluster)) {
    uint16_t next = Next(cluster);
    SetNext(cluster, 0);
    cluster = next;
  }
}

// Where a file's next sector is: its cluster and the sector within it.
struct Place {
  uint16_t cluster, sector;
};

void Step(Place& at, uint16_t sectors) {
  at.sector = static_cast<uint16_t>(at.sector + sectors);
  while (at.sector >= g.sectorsPerCluster && !IsEnd(at.cluster)) {
    at.sector = static_cast<uint16_t>(at.sector - g.sectorsPerCluster);
    at.cluster = Next(at.cluster);
  }
}

// Sectors that follow one another on the disk, from lba on, to the linear
// address `to`: a BIOS call a track, none across a 64 KB boundary of memory
// (the DMA's limit): a sector that would cross one comes through the sector
// buffer. The sectors read, fewer when the disk failed.
uint16_t ReadStretch(uint16_t lba, uint16_t count, uint32_t to, boot::DiskArea area) {
  uint16_t done = 0;
  while (done < count) {
    uint16_t n = boot::SectorsToTrackEnd(lba);
    uint16_t toBoundary = static_cast<uint16_t>((0x10000u - static_cast<uint16_t>(to)) / boot::kSectorBytes);
    if (n > toBoundary) n = toBoundary;
    if (n > count - done) n = static_cast<uint16_t>(count - done);
    uint16_t segment = static_cast<uint16_t>(to >> 4);
    uint16_t offset = static_cast<uint16_t>(to & 0xF);
    if (n == 0) {
      if (!boot::DiskRead(lba, sector, area)) break;
      boot::FarCopy(segment, offset, boot::SystemSegment(), boot::Offset(sector), boot::kSectorBytes);
      n = 1;
    } else if (!boot::DiskReadFar(lba, static_cast<uint8_t>(n), segment, offset, area)) {
      break;
    }
    done = static_cast<uint16_t>(done + n);
    lba = static_cast<uint16_t>(lba + n);
    to += static_cast<uint32_t>(n) * boot::kSectorBytes;
  }
  return done;
}

// Sectors of the system's own memory (the FAT, the directory).
bool ReadSystemSectors(uint16_t lba, uint16_t count, void* into, boot::DiskArea area) {
  uint32_t to = static_cast<uint32_t>(boot::SystemSegment()) * 16 + boot::Offset(into);
  return ReadStretch(lba, count, to, area) == count;
}

// count whole sectors of a chain from `at` on, straight from the disk to the
// linear address `to`: the chain's clusters that follow one another on the
// disk are one stretch (on a floppy a call a track, where calls of a sector
// each miss the next sector and wait a revolution for it). The sectors read,
// fewer when the chain ends or the disk fails.
uint16_t ReadRun(Place& at, uint16_t count, uint32_t to) {
  uint16_t done = 0;
  while (done < count && !IsEnd(at.cluster)) {
    uint16_t along = static_cast<uint16_t>(g.sectorsPerCluster - at.sector);
    for (uint16_t c = at.cluster; along < count - done && Next(c) == c + 1 && !IsEnd(c + 1); ++c)
      along = static_cast<uint16_t>(along + g.sectorsPerCluster);
    if (along > count - done) along = static_cast<uint16_t>(count - done);
    uint16_t lba = static_cast<uint16_t>(ClusterSector(at.cluster) + at.sector);
    uint16_t n = ReadStretch(lba, along, to, boot::DiskArea::Data);
    done = static_cast<uint16_t>(done + n);
    if (n < along) break;
    to += static_cast<uint32_t>(n) * boot::kSectorBytes;
    Step(at, n);
  }
  return done;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NameCharacter(char c) {
  if (static_cast<uint8_t>(c) <= ' ') return false;
  for (const char* bad = "\"*+,./:;<=>?[\\]|"; *bad; ++bad)
    if (c == *bad) return false;
  return true;
}

}  // namespace

namespace boot {

bool Mount() {
  if (!DiskRead(0, sector, DiskArea::System)) return false;
  if (Word(sector + 0x0B) != kSectorBytes) return false;
  g.sectorsPerCluster = sector[0x0D];
  g.reserved = Word(sector + 0x0E);
  g.fats = sector[0x10];
  g.rootEntries = Word(sector + 0x11);
  g.totalSectors = Word(sector + 0x13);
  g.sectorsPerFat = Word(sector + 0x16);
  SetBootDrive(sector[0x24], Word(sector + 0x18), Word(sector + 0x1A));
  if (g.sectorsPerCluster == 0 || g.sectorsPerFat > kMaxFatSectors || g.rootEntries > kMaxRootEntries) return false;
  g.rootStart = static_cast<uint16_t>(g.reserved + g.fats * g.sectorsPerFat);
  uint16_t rootSectors = static_cast<uint16_t>(g.rootEntries * sizeof(DirEntry) / kSectorBytes);
  g.dataStart = static_cast<uint16_t>(g.rootStart + rootSectors);
  g.clusters = static_cast<uint16_t>((g.totalSectors - g.dataStart) / g.sectorsPerCluster);
  if (!ReadSystemSectors(g.reserved, g.sectorsPerFat, fat, DiskArea::Fat)) return false;
  if (!ReadSystemSectors(g.rootStart, rootSectors, root, DiskArea::Directory)) return false;
  dirtyFat = linkFat = cutFat = 0;
  return true;
}

NameIs ToDirName(const char* path, char out[kNameBytes]) {
  if (path[0] != '\0' && path[1] == ':') {
    if (Upper(path[0]) != 'A') return NameIs::InADirectory;  // no such drive: no such path
    path += 2;
  }
  if (*path == '\\' || *path == '/') ++path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') return NameIs::InADirectory;
  for (uint16_t i = 0; i < kNameBytes; ++i) out[i] = ' ';
  uint16_t i = 0;
  while (NameCharacter(*path) && i < 8) out[i++] = Upper(*path++);
  if (i == 0) return NameIs::NotAName;
  if (*path == '.') {
    ++path;
    i = 8;
    while (NameCharacter(*path) && i < kNameBytes) out[i++] = Upper(*path++);
  }
  return *path == '\0' ? NameIs::Plain : NameIs::NotAName;
}

int FindEntry(const char name[kNameBytes]) {
  for (uint16_t i = 0; i < g.rootEntries; ++i) {
    const DirEntry& e = root[i];
    if (e.name[0] == 0) break;
    if (static_cast<uint8_t>(e.name[0]) == kFreeMark || (e.attributes & kVolumeLabel)) continue;
    bool same = true;
    for (uint16_t k = 0; k < kNameBytes; ++k) same = same && e.name[k] == name[k];
    if (same) return i;
  }
  return -1;
}

DirEntry& Entry(int index) { return root[index]; }

uint16_t EntryCount() { return g.rootEntries; }

int NewEntry(const char name[kNameBytes]) {
  for (uint16_t i = 0; i < g.rootEntries; ++i) {
    DirEntry& e = root[i];
    if (e.name[0] != 0 && static_cast<uint8_t>(e.name[0]) != kFreeMark) continue;
    uint8_t* raw = reinterpret_cast<uint8_t*>(&e);
    for (unsigned k = 0; k < sizeof e; ++k) raw[k] = 0;
    for (uint16_t k = 0; k < kNameBytes; ++k) e.name[k] = name[k];
    e.attributes = 0x20;  // archive
    e.date = static_cast<uint16_t>((2024 - 1980) << 9 | 1 << 5 | 1);
    return i;
  }
  return -1;
}

bool SaveEntry(int index) {
  uint16_t perSector = kSectorBytes / sizeof(DirEntry);
  uint16_t s = static_cast<uint16_t>(index / perSector);
  return DiskWrite(static_cast<uint16_t>(g.rootStart + s), root + s * perSector, DiskArea::Directory);
}

bool SaveFat() {
  uint32_t rest = dirtyFat & ~(cutFat | linkFat);
  const uint32_t turns[] = {cutFat & ~linkFat, rest, linkFat};
  for (uint16_t copy = 0; copy < g.fats; ++copy) {
    for (uint32_t turn : turns) {
      for (uint16_t s = 0; s < g.sectorsPerFat; ++s) {
        if (!(turn & 1u << s)) continue;
        uint16_t lba = static_cast<uint16_t>(g.reserved + copy * g.sectorsPerFat + s);
        if (!DiskWrite(lba, fat + s * kSectorBytes, DiskArea::Fat)) return false;
      }
    }
  }
  dirtyFat = linkFat = cutFat = 0;
  return true;
}

bool SetSize(int index, uint32_t size) {
  DirEntry& e = root[index];
  uint16_t keep = static_cast<uint16_t>((size + ClusterBytes() - 1) / ClusterBytes());
  if (size >= e.size) {
    // Grown through ClusterAt: zero-filled clusters that are free on the disk.
    // A disk too full for the size keeps the file as it was: the clusters
    // taken in memory meanwhile are dropped with a fresh read of the FAT.
    if (keep > 0 && ClusterAt(e, size - 1, true) == 0) {
      Mount();
      return false;
    }
    e.size = size;
    return SaveFat() && SaveEntry(index);
  }
  uint16_t last = keep > 0 ? ClusterAt(e, size - 1, false) : 0;
  if (keep > 0 && last == 0) return false;  // a chain shorter than its size: left as it is
  uint16_t rest = last != 0 ? Next(last) : e.firstCluster;
  e.size = size;
  if (keep == 0) e.firstCluster = 0;
  if (!SaveEntry(index)) return false;
  if (last != 0) {
    SetNext(last, kEndOfChain);
    cutFat |= SectorsOf(last);
  }
  FreeChain(rest);
  return SaveFat();
}

bool EmptyEntry(int index) { return SetSize(index, 0); }

bool DeleteEntry(int index) {
  DirEntry& e = root[index];
  e.name[0] = static_cast<char>(kFreeMark);
  if (!SaveEntry(index)) return false;
  FreeChain(e.firstCluster);
  return SaveFat();
}

// Whole sectors at a sector's start go straight to the caller's memory (as
// long as they stay within its segment, as the bytes one by one would);
// the rest comes through the sector buffer.
uint16_t ReadAt(DirEntry& e, uint32_t position, uint16_t segment, uint16_t offset, uint16_t count) {
  if (position >= e.size) return 0;
  if (count > e.size - position) count = static_cast<uint16_t>(e.size - position);
  uint16_t cluster = ClusterAt(e, position, false);
  if (cluster == 0) return 0;
  Place at = {cluster, static_cast<uint16_t>(position % ClusterBytes() / kSectorBytes)};
  uint16_t done = 0;
  while (done < count && !IsEnd(at.cluster)) {
    uint16_t from = static_cast<uint16_t>(position % kSectorBytes);
    uint16_t to = static_cast<uint16_t>(offset + done);
    uint32_t whole = from == 0 ? (count - done) / kSectorBytes : 0;
    uint32_t room = (0x10000u - to) / kSectorBytes;
    if (whole > room) whole = room;
    uint16_t n;
    if (whole > 0) {
      uint16_t got = ReadRun(at, static_cast<uint16_t>(whole), static_cast<uint32_t>(segment) * 16 + to);
      n = static_cast<uint16_t>(got * kSectorBytes);
      if (got < whole) {
        done = static_cast<uint16_t>(done + n);
        break;
      }
    } else {
      uint16_t lba = static_cast<uint16_t>(ClusterSector(at.cluster) + at.sector);
      if (!DiskRead(lba, sector, DiskArea::Data)) break;
      n = static_cast<uint16_t>(kSectorBytes - from);
      if (n > count - done) n = static_cast<uint16_t>(count - done);
      FarCopy(segment, to, SystemSegment(), static_cast<uint16_t>(Offset(sector) + from), n);
      if (from + n == kSectorBytes) Step(at, 1);
    }
    done = static_cast<uint16_t>(done + n);
    position += n;
  }
  return done;
}

uint16_t ReadSectors(DirEntry& e, uint16_t first, uint16_t count, uint32_t to) {
  if (count == 0) return 0;
  uint16_t cluster = ClusterAt(e, static_cast<uint32_t>(first) * kSectorBytes, false);
  if (cluster == 0) return 0;
  Place at = {cluster, static_cast<uint16_t>(first % g.sectorsPerCluster)};
  return ReadRun(at, count, to);
}

uint16_t WriteAt(DirEntry& e, uint32_t position, uint16_t segment, uint16_t offset, uint16_t count) {
  uint16_t done = 0;
  while (done < count) {
    uint16_t cluster = ClusterAt(e, position, true);
    if (cluster == 0) break;  // the disk is full
    uint16_t inCluster = static_cast<uint16_t>(position % ClusterBytes());
    uint16_t lba = static_cast<uint16_t>(ClusterSector(cluster) + inCluster / kSectorBytes);
    uint16_t at = inCluster % kSectorBytes;
    uint16_t n = static_cast<uint16_t>(kSectorBytes - at);
    if (n > count - done) n = static_cast<uint16_t>(count - done);
    if (n != kSectorBytes && !DiskRead(lba, sector, DiskArea::Data)) break;
    FarCopy(SystemSegment(), static_cast<uint16_t>(Offset(sector) + at), segment, static_cast<uint16_t>(offset + done),
            n);
    if (!DiskWrite(lba, sector, DiskArea::Data)) break;
    done = static_cast<uint16_t>(done + n);
    position += n;
    if (position > e.size) e.size = position;
  }
  return done;
}

uint32_t FreeBytes() {
  uint32_t free = 0;
  for (uint16_t c = kFirstCluster; c < g.clusters + kFirstCluster; ++c)
    if (Next(c) == 0) free += ClusterBytes();
  return free;
}

}  // namespace boot
