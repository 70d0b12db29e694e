// Pin-name answers: a PinName buffer receives the length byte and the characters of the
// name, exactly n + 1 bytes; an index that names no pin writes nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace block {

template <std::size_t N>
inline void write_pin_name(const std::string_view (&names)[N], uint32_t index, uint8_t* buffer) {
  const uint32_t pin = index & 0xFF;  // the index travels in AL; the rest of EAX is garbage
  if (pin >= N) return;
  const std::string_view name = names[pin];
  buffer[0] = static_cast<uint8_t>(name.size());
  std::memcpy(buffer + 1, name.data(), name.size());
}

}  // namespace block
