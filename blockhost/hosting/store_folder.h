// The folder a block keeps its files in under blockhost: DIR, with the block's store
// folder DIR\Data beside the host program DIR\blockhost.exe that the block is shown.
#pragma once

#include <string>

namespace blockhost {

// Creates DIR and DIR\Data. Returns DIR as a full path ending in "\", or "" when it cannot
// be made; DIR\blockhost.exe (store_host_program) is the host program the block is shown.
std::string use_store_folder(const std::string& dir);
inline std::string store_host_program(const std::string& folder) {
  return folder + "blockhost.exe";
}

// Deletes the plain files directly in FOLDER\Data (folders and everything outside stay).
// False, with the first file that would not go in `failed`, when one remains.
bool empty_store_data(const std::string& folder, std::string* failed);

}  // namespace blockhost
