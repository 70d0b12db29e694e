#include "version_info.h"

#include <windows.h>

#include <vector>

namespace blockhost {

std::string file_version_text(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "none";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "none";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
    return "none";
  }
  std::string text = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                     std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                     std::to_string(HIWORD(fixed->dwFileVersionLS));
  char* description = nullptr;
  if (VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                     reinterpret_cast<void**>(&description), &length) &&
      description && length > 1) {
    text += " (" + std::string(description) + ")";
  }
  return text;
}

}  // namespace blockhost
