// What a store path's text alone tells: whether it names a device rather than a file, the
// name of the lock that saves and loads of one store share across processes, whether two
// full paths name the same file, and the names of the copies beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaro {

// True when `path` names a device: its last component is a DOS device name (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9 with the superscript digits of the ANSI code page, CONIN$, CONOUT$),
// with or without an extension and in any folder, or the path is in the device namespace
// (\\.\). Windows opens the device for such a path whatever folder it names.
bool names_device(std::string_view path);

// "Local\kelvaro-store-" and 16 hex digits: a hash of the full path with ASCII letters in
// upper case and "/" read as "\", so that spellings the file system takes as one file share
// one name. Two paths that hash alike only share a lock.
inline constexpr std::size_t kStoreLockNameCapacity = 40;
void store_lock_name(std::string_view full_path, char (&name)[kStoreLockNameCapacity]);

// True when the two full paths differ at most in the case of ASCII letters and in "/"
// against "\".
bool same_file_name(std::string_view a, std::string_view b);

// The number in the name of a file a load or save makes for itself: its upper kMarkBits bits
// are the mark of the machine or Wine prefix that made it (platform::maker_mark), the rest
// are picked by the load or save. A file that carries this machine's mark was made where its
// maker's hold is seen; one that carries another mark may come from a host whose hold is not.
inline constexpr unsigned kMarkBits = 20;
uint32_t own_number(uint32_t mark, uint32_t picked);
bool made_with_mark(uint32_t number, uint32_t mark);

// A save's own copy of a store is the store's path followed by "~" and eight hex digits of its
// number: no two saves at one moment write one copy. The suffix, NUL ended.
inline constexpr std::size_t kCopySuffixSize = 9;
void copy_suffix(uint32_t number, char (&suffix)[kCopySuffixSize + 1]);

// What a file's name tells of the load or save that left it.
struct LeftFile {
  bool ours = false;      // named as a copy (or temporary copy) of ours is named
  bool numbered = false;  // with a number; the one copy of an earlier version has none
  uint32_t number = 0;
};

// The file name `entry` (without folder) as a copy of the store whose file name is
// `store_name`: the name and "~", followed by eight hex digits or, as an earlier version
// named its one copy, by nothing.
LeftFile copy_of(std::string_view store_name, std::string_view entry);

// A copy of a store in the temporary folder (a load's snapshot, or a save's new file where
// none can be made beside the store): "kelvaro-", eight hex digits of its number and ".ini",
// NUL ended.
inline constexpr std::size_t kTemporaryCopyNameSize = 20;
inline constexpr std::string_view kTemporaryCopyStart = "kelvaro-";
void temporary_copy_name(uint32_t number, char (&name)[kTemporaryCopyNameSize + 1]);
// The file name `entry` (without folder) as a temporary copy.
LeftFile temporary_copy(std::string_view entry);

}  // namespace kelvaro
