#include "store_folder.h"

#include <windows.h>

namespace blockhost {

std::string use_store_folder(const std::string& dir) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(dir.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  std::string folder(full, length);
  if (folder.back() != '\\') folder += '\\';
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "Data").c_str(), nullptr);
  if (GetFileAttributesA((folder + "Data").c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  return folder;
}

bool empty_store_data(const std::string& folder, std::string* failed) {
  const std::string data = folder + "Data\\";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((data + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = data + found.cFileName;
    if (!DeleteFileA(path.c_str()) && all) {
      *failed = path;
      all = false;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return all;
}

}  // namespace blockhost
