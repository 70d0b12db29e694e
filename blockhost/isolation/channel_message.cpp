#include "channel_message.h"

#include <stdexcept>

namespace blockhost {

bool MessageIn::take(const char* bytes, std::size_t size, std::size_t* offset) {
  if (size - *offset < 5) return false;
  uint32_t length;
  std::memcpy(&length, bytes + *offset, sizeof length);
  if (size - *offset - 4 < length || length == 0) return false;
  kind_ = static_cast<MessageKind>(bytes[*offset + 4]);
  at_ = bytes + *offset + 5;
  end_ = bytes + *offset + 4 + length;
  *offset += 4 + length;
  return true;
}

int64_t MessageIn::number() {
  int64_t value = 0;
  raw(&value, sizeof value);
  return value;
}

std::string MessageIn::text() { return std::string(text_view()); }

std::string_view MessageIn::text_view() {
  const int64_t size = number();
  if (size < 0 || size > end_ - at_)
    throw std::runtime_error("a broken message of a block session");
  const std::string_view value(at_, static_cast<std::size_t>(size));
  at_ += size;
  return value;
}

void MessageIn::raw(void* into, std::size_t size) { std::memcpy(into, view(size), size); }

const char* MessageIn::view(std::size_t size) {
  if (static_cast<std::size_t>(end_ - at_) < size)
    throw std::runtime_error("a broken message of a block session");
  const char* at = at_;
  at_ += size;
  return at;
}

}  // namespace blockhost
