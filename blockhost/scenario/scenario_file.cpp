#include "scenario_file.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <vector>

namespace blockhost {

ReadResult read_scenario(const std::string& path, std::string* text) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return ReadResult::kMissing;
    in = &file;
  }
  text->clear();
  if (in == &file) {
    // Room for the whole file at once: a text grown by doubling takes twice its size.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0)
      text->reserve(static_cast<std::size_t>(std::min<std::streamoff>(size, kScenarioLimit + 1)));
  }
  std::vector<char> buffer(1 << 16);
  while (text->size() <= kScenarioLimit) {
    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in->gcount() <= 0) break;
    text->append(buffer.data(), static_cast<std::size_t>(in->gcount()));
  }
  return text->size() > kScenarioLimit ? ReadResult::kTooLarge : ReadResult::kRead;
}

std::string scenario_read_error(const std::string& shown, ReadResult result) {
  if (result == ReadResult::kMissing) return "cannot read " + shown;
  return shown + " holds more than " + std::to_string(kScenarioLimitMiB) +
         " MiB, the most a scenario may hold";
}

}  // namespace blockhost
