/*
 * Finds, for each image of one icon group in a 32-bit PE image, the file offset of its RT_ICON
 * data and the bytes of an image from an .ico file with the same width, height, bit count and
 * size. IconPatches checks the PE headers, stores the section table's position and the resource
 * directory's RVA in a PeView, then asks PeView::Resource for the group and for each of its
 * images. Resource walks three levels of the resource directory (type, id, first language) through
 * Entry, reads each field through U16 or U32, and turns RVAs into file offsets with FileOffset.
 */
#include "icon_patch.h"

namespace satchel {

namespace {

// Numeric type ids, matched at the first level of the resource directory.
enum : uint32_t { RT_ICON_TYPE = 3, RT_GROUP_ICON_TYPE = 14 };

// Reads of the image, each bounded: a bad offset gives false.
struct PeView {
  const Bytes &pe;
  // All three stay zero until IconPatches fills them; with sectionCount zero, FileOffset fails for
  // every RVA.
  uint32_t sections = 0, sectionCount = 0, rsrcRva = 0;
  bool U16(uint64_t at, uint32_t &v) const {
    if (!InRange(at, 2, pe.size())) return false;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    v = (uint32_t)pe[at] | (uint32_t)pe[at + 1] << 8;
    return true;
  }
  bool U32(uint64_t at, uint32_t &v) const {
    if (!InRange(at, 4, pe.size())) return false;
    v = Le32(&pe[at]);
    return true;
  }
  // File offset of an RVA through the section table.
  bool FileOffset(uint32_t rva, uint32_t length, uint64_t &out) const {
    for (uint32_t i = 0; i < sectionCount; i++) {
      // Section headers are 40 bytes apart, with the virtual address at +12, the raw data's size
      // at +16 and its file offset at +20.
      uint64_t s = sections + 40ull * i;
      uint32_t size, va, raw, rawPointer;
      if (!U32(s + 8, size) || !U32(s + 12, va) || !U32(s + 16, raw) || !U32(s + 20, rawPointer)) return false;
      // The whole range must lie in the section's raw data, not just its start, and the 64-bit
      // sums cannot wrap. Example: va 0x1000, raw 0x200, rawPointer 0x400 map rva 0x1010 of length
      // 16 to file offset 0x410.
      if (rva >= va && (uint64_t)rva + length <= (uint64_t)va + raw) {
        out = (uint64_t)rawPointer + (rva - va);
        return InRange(out, length, pe.size());
      }
    }
    return false;
  }
  // The entry with this numeric id in the resource directory at dir (an
  // offset into the resource section); its offset field, or false.
  bool Entry(uint64_t dir, uint32_t id, uint32_t &field) const {
    uint32_t named, numbered;
    // The 16-byte directory header holds the count of named entries at +12 and of numbered ones at
    // +14, and 8-byte entries follow, named ones first; both kinds are scanned.
    if (!U16(dir + 12, named) || !U16(dir + 14, numbered)) return false;
    for (uint32_t i = 0; i < named + numbered; i++) {
      uint32_t name, value;
      if (!U32(dir + 16 + 8ull * i, name) || !U32(dir + 20 + 8ull * i, value)) return false;
      // The first entry whose name field equals id wins.
      if (name == id) {
        field = value;
        return true;
      }
    }
    return false;
  }
  // The data (file offset and size) of the first language of type/id.
  bool Resource(uint32_t type, uint32_t id, uint64_t &at, uint32_t &size) const {
    uint64_t root;
    // root is the root directory's file offset; the 16 asks only that its header be mapped.
    if (!FileOffset(rsrcRva, 16, root)) return false;
    uint32_t f;
    // Type and id entries must point to subdirectories (high bit set), and their low 31 bits are
    // offsets from root, not RVAs.
    if (!Entry(root, type, f) || !(f & 0x80000000u)) return false;
    if (!Entry(root + (f & 0x7FFFFFFF), id, f) || !(f & 0x80000000u)) return false;
    uint64_t languages = root + (f & 0x7FFFFFFF);
    uint32_t first;
    // The first language entry's offset field sits at +20, after the 16-byte header and its name
    // field; it must point to a data entry, so its high bit must be clear.
    if (!U32(languages + 20, first) || (first & 0x80000000u)) return false;
    uint32_t rva;
    // A data entry holds the data's RVA, then its size; only the RVA goes through the section
    // table.
    if (!U32(root + first, rva) || !U32(root + first + 4, size)) return false;
    return FileOffset(rva, size, at);
  }
};

}  // namespace

bool IconPatches(const Bytes &pe, uint32_t group, const Bytes &ico, std::vector<IconPatch> &out,
                 std::string &error) {
  PeView v{pe};
  uint32_t peAt, magic, count, optionalSize, optionalMagic, directories;
  // e_lfanew at 0x3C locates the signature. The section count is at +6 and the optional header's
  // size at +20, and the optional header starts at +24 with the directory count at +92 and the
  // directory array at +96. The RVA is read from entry 2 (8 bytes each), which is why at least 3
  // directories are required.
  if (!v.U32(0x3C, peAt) || !v.U32(peAt, magic) || magic != 0x4550 || !v.U16(peAt + 6, count) ||
      !v.U16(peAt + 20, optionalSize) || !v.U16(peAt + 24, optionalMagic) || optionalMagic != 0x10B ||
      !v.U32(peAt + 24 + 92, directories) || directories < 3 || !v.U32(peAt + 24 + 96 + 2 * 8, v.rsrcRva)) {
    error = "the runtime is not a 32-bit PE image with resources";
    return false;
  }
  // The section table follows the optional header at its declared size, not at a fixed size.
  v.sections = peAt + 24 + optionalSize;
  v.sectionCount = count;
  uint64_t groupAt;
  uint32_t groupSize;
  // A group shorter than its 6-byte header has no image count to read.
  if (!v.Resource(RT_GROUP_ICON_TYPE, group, groupAt, groupSize) || groupSize < 6) {
    error = "the runtime has no icon group " + std::to_string(group);
    return false;
  }
  uint32_t icoCount;
  // An .ico header has type 1 at +2 and the image count at +4, both little-endian words.
  if (ico.size() < 6 || ico[2] != 1 || ico[3] != 0) {
    error = "not an .ico file";
    return false;
  }
  icoCount = ico[4] | ico[5] << 8;
  // Within the mapped group data, which holds at least 6 bytes.
  uint32_t images = pe[groupAt + 4] | pe[groupAt + 5] << 8;
  for (uint32_t i = 0; i < images; i++) {
    uint64_t e = groupAt + 6 + 14ull * i;  // GRPICONDIRENTRY
    // A count larger than the data ends the loop without error, so only the entries present are
    // checked.
    if (e + 14 > groupAt + groupSize) break;
    uint32_t bitCount = 0, id = 0;
    // GRPICONDIRENTRY holds the bit count at +6 and the RT_ICON id at +12; width and height are
    // the bytes at +0 and +1, compared directly below.
    v.U16(e + 6, bitCount);
    v.U16(e + 12, id);
    uint64_t imageAt;
    uint32_t imageSize;
    if (!v.Resource(RT_ICON_TYPE, id, imageAt, imageSize)) {
      error = "icon image " + std::to_string(id) + " of the group is missing";
      return false;
    }
    bool matched = false;
    // The first .ico entry with the same width, height and bit count decides; a later entry of
    // that shape is never tried, even when this one's size differs.
    for (uint32_t k = 0; k < icoCount && !matched; k++) {
      uint64_t d = 6 + 16ull * k;  // ICONDIRENTRY
      // If the count exceeds the .ico's directory, the scan stops here and the image counts as
      // unmatched.
      if (!InRange(d, 16, ico.size())) break;
      uint32_t size = Le32(&ico[d + 8]), offset = Le32(&ico[d + 12]);
      uint32_t icoBits = ico[d + 6] | ico[d + 7] << 8;
      if (ico[d] != pe[e] || ico[d + 1] != pe[e + 1] || icoBits != bitCount) continue;
      // A patch overwrites the old image in place, so the sizes must be equal, and the new image
      // must lie inside the .ico.
      if (size != imageSize || !InRange(offset, size, ico.size())) {
        error = "icon image " + std::to_string(pe[e]) + "x" + std::to_string(pe[e + 1]) + " has " +
                std::to_string(size) + " bytes, the runtime's has " + std::to_string(imageSize) +
                ": a patch cannot change sizes";
        return false;
      }
      // Patches are appended as images match; those already added stay in out when a later image
      // fails.
      out.push_back({(uint32_t)imageAt, Bytes(ico.begin() + offset, ico.begin() + offset + size)});
      matched = true;
    }
    if (!matched) {
      error = "the .ico file has no " + std::to_string(pe[e]) + "x" + std::to_string(pe[e + 1]) + " image of " +
              std::to_string(bitCount) + " bits";
      return false;
    }
  }
  return true;
}

}  // namespace satchel
