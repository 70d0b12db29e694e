// The version resource of a Windows binary, as blockhost shows it.
#pragma once

#include <string>

namespace blockhost {

// "1.0.0 (kelvaro block: ...)" from the file's VERSIONINFO: the file version and the file
// description; "none" when the file has no version resource.
std::string file_version_text(const std::string& path);

}  // namespace blockhost
