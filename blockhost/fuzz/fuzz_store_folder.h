// The folder for the files a fuzzed block writes: a temporary one, removed afterwards, or
// the one the user gave, emptied first and kept. A child process that fuzzes is given the
// folder blockhost made, and uses it as it is.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "command_line.h"
#include "store_folder.h"

namespace blockhost {

class FuzzStoreFolder {
 public:
  explicit FuzzStoreFolder(const std::string& given) : temporary_(given.empty()) {
    std::string dir = given;
    if (temporary_) {
      char temp[MAX_PATH];
      GetTempPathA(MAX_PATH, temp);
      dir = std::string(temp) + "blockhost-fuzz-" + std::to_string(GetCurrentProcessId());
    }
    dir_ = dir;
    folder_ = use_store_folder(dir);
    if (folder_.empty()) throw std::runtime_error("cannot create " + shown_path(dir + "\\Data"));
    std::string failed;
    if (!empty_store_data(folder_, &failed))
      throw std::runtime_error("cannot delete " + shown_path(failed));
  }
  ~FuzzStoreFolder() { remove(); }
  const std::string& folder() const { return folder_; }
  // As it was given (or made): what a child process is given as its store folder.
  const std::string& dir() const { return dir_; }
  // Also for a process that must end in the middle of a call, before it ends.
  void remove() const {
    if (!temporary_) return;
    std::string failed;
    empty_store_data(folder_, &failed);
    RemoveDirectoryA((folder_ + "Data").c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  FuzzStoreFolder(const FuzzStoreFolder&) = delete;
  FuzzStoreFolder& operator=(const FuzzStoreFolder&) = delete;

 private:
  bool temporary_;
  std::string dir_, folder_;
};

}  // namespace blockhost
