/*
 * Works on the bytes of a path alone and asks the file system nothing. One folding rule serves
 * both the comparisons and the lock hash, so two paths that same_file_name takes as equal get the
 * same lock name. The names of copies come in pairs of a writer and a reader: copy_suffix with
 * copy_of, temporary_copy_name with temporary_copy. The writers give lower-case hex digits, while
 * the readers take either case.
 */
#include "store_names.h"

#include <cstdint>
#include <cstring>

namespace kelvaro {
namespace {

// Bytes outside a to z pass unchanged whatever the locale, so names that differ in the case of an
// umlaut count as different.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool separator(char c) { return c == '\\' || c == '/'; }
// One byte of a path as the file system compares it: ASCII letters without case, "/" as "\".
char folded(char c) { return c == '/' ? '\\' : upper(c); }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

// Expects the name already cut to its stem. The numbered names match at exactly four bytes: "com1"
// is a device, "COM10" is not.
bool device_stem(std::string_view stem) {
  for (const std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equal_folded(stem, name)) return true;
  }
  if (stem.size() != 4) return false;
  if (!equal_folded(stem.substr(0, 3), "COM") && !equal_folded(stem.substr(0, 3), "LPT")) {
    return false;
  }
  const unsigned char number = static_cast<unsigned char>(stem[3]);
  // The digits, and the superscripts one to three (0xB9, 0xB2, 0xB3 in the ANSI code page),
  // which Windows takes as digits in these names.
  return (number >= '0' && number <= '9') || number == 0xB9 || number == 0xB2 || number == 0xB3;
}

}  // namespace

bool names_device(std::string_view path) {
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && path[2] == '.' &&
      separator(path[3])) {
    return true;
  }
  std::string_view name = path;
  for (std::size_t i = name.size(); i > 0; --i) {
    if (separator(name[i - 1])) {
      name.remove_prefix(i);
      break;
    }
  }
  // A drive without a folder ("C:NUL") names the device as well.
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  // The name up to its extension or a stream, without the blanks Windows drops before them.
  const std::size_t end = name.find_first_of(".:");
  // The drive has to be gone by now: cut at its own colon, "C:NUL" would leave only "C". A name
  // with several dots ends at the first, so "nul.tar.gz" is tested as "nul".
  if (end != std::string_view::npos) name = name.substr(0, end);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return device_stem(name);
}

void store_lock_name(std::string_view full_path, char (&name)[kStoreLockNameCapacity]) {
  // FNV-1a, 64 bits: the offset basis and the prime of its definition.
  uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : full_path) {
    // Without the cast a byte above 0x7F would be sign-extended where char is signed and flip the
    // upper bits of the hash as well.
    hash ^= static_cast<unsigned char>(folded(c));
    hash *= 0x100000001B3u;
  }
  constexpr std::string_view kPrefix = "Local\\kelvaro-store-";
  static_assert(kPrefix.size() + 16 < kStoreLockNameCapacity);
  std::memcpy(name, kPrefix.data(), kPrefix.size());
  for (int i = 0; i < 16; ++i) {
    name[kPrefix.size() + i] = "0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
  }
  name[kPrefix.size() + 16] = '\0';
}

bool same_file_name(std::string_view a, std::string_view b) { return equal_folded(a, b); }

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void hex8(uint32_t number, char* digits) {
  for (int i = 0; i < 8; ++i) digits[i] = kHexDigits[(number >> (28 - 4 * i)) & 0xF];
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// With 20 mark bits, 12 remain for the picked part: mark 0x12345 and picked 0xABCDE give
// 0x12345CDE. Higher bits of the mark are shifted out, which is why made_with_mark masks the mark
// before it compares.
uint32_t own_number(uint32_t mark, uint32_t picked) {
  constexpr uint32_t kPickedMask = (uint32_t{1} << (32 - kMarkBits)) - 1;
  return (mark << (32 - kMarkBits)) | (picked & kPickedMask);
}

bool made_with_mark(uint32_t number, uint32_t mark) {
  return number >> (32 - kMarkBits) == (mark & ((uint32_t{1} << kMarkBits) - 1));
}

void copy_suffix(uint32_t number, char (&suffix)[kCopySuffixSize + 1]) {
  suffix[0] = '~';
  hex8(number, suffix + 1);
  suffix[kCopySuffixSize] = '\0';
}

namespace {

// Eight hex digits as a number; false for anything else.
bool read_hex8(std::string_view digits, uint32_t* number) {
  if (digits.size() != 8) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    if (!hex_digit(c)) return false;
    // Only hex digits get this far, so anything above '9' is a letter; bit 0x20 makes it lower
    // case, and 'B' gives 11.
    value = value << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  *number = value;
  return true;
}

}  // namespace

LeftFile copy_of(std::string_view store_name, std::string_view entry) {
  LeftFile left;
  // The size test keeps the store itself from counting as its own copy and makes sure that
  // suffix[0] exists.
  if (entry.size() <= store_name.size() ||
      !equal_folded(std::string_view(entry.data(), store_name.size()), store_name)) {
    return left;
  }
  const std::string_view suffix(entry.data() + store_name.size(), entry.size() - store_name.size());
  if (suffix[0] != '~') return left;
  if (suffix.size() == 1) {
    left.ours = true;
    return left;
  }
  // For the store "a.ini", "a.ini~0000002a" is ours with number 42, while "a.ini~bak" is neither
  // ours nor numbered and keeps number 0.
  left.ours = left.numbered =
      read_hex8(std::string_view(suffix.data() + 1, suffix.size() - 1), &left.number);
  return left;
}

namespace {
constexpr std::string_view kTemporaryStart = kTemporaryCopyStart, kTemporaryEnd = ".ini";
static_assert(kTemporaryStart.size() + 8 + kTemporaryEnd.size() == kTemporaryCopyNameSize);
}  // namespace

void temporary_copy_name(uint32_t number, char (&name)[kTemporaryCopyNameSize + 1]) {
  std::memcpy(name, kTemporaryStart.data(), kTemporaryStart.size());
  hex8(number, name + kTemporaryStart.size());
  std::memcpy(name + kTemporaryStart.size() + 8, kTemporaryEnd.data(), kTemporaryEnd.size());
  name[kTemporaryCopyNameSize] = '\0';
}

LeftFile temporary_copy(std::string_view entry) {
  LeftFile left;
  // The exact size is tested first because the fixed offsets below rely on it.
  if (entry.size() != kTemporaryCopyNameSize ||
      !equal_folded(std::string_view(entry.data(), kTemporaryStart.size()), kTemporaryStart) ||
      !equal_folded(
          std::string_view(entry.data() + kTemporaryStart.size() + 8, kTemporaryEnd.size()),
          kTemporaryEnd)) {
    return left;
  }
  left.ours = left.numbered =
      read_hex8(std::string_view(entry.data() + kTemporaryStart.size(), 8), &left.number);
  return left;
}

}  // namespace kelvaro
