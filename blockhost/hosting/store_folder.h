// The folder a block keeps its files in under blockhost: DIR, with the block's store
// folder DIR\Data beside the host program DIR\blockhost.exe that the block is shown.
#pragma once

#include <string>

namespace blockhost {

// Creates DIR and DIR\Data and makes DIR\blockhost.exe the host program the block sees
// (importer::ProgramPathStandIn). Returns DIR as a full path ending in "\", or "" when it
// cannot be made.
std::string use_store_folder(const std::string& dir);

// Deletes the plain files directly in FOLDER\Data (folders and everything outside stay).
// False, with the first file that would not go in `failed`, when one remains.
bool empty_store_data(const std::string& folder, std::string* failed);

}  // namespace blockhost
