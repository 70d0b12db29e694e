// What a store path's text alone tells: whether it names a device rather than a file, the
// name of the lock that saves and loads of one store share across processes, and whether
// two full paths name the same file.
#pragma once

#include <cstddef>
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

}  // namespace kelvaro
