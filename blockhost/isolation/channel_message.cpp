#include "channel_message.h"

#include <stdexcept>

#include "shared_channel.h"

namespace blockhost {

void MessageOut::send(SharedChannel& channel) {
  const uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
  std::memcpy(&bytes_[0], &length, sizeof length);
  channel.write(bytes_.data(), bytes_.size());
}

bool MessageIn::take(const std::string& buffer, std::size_t* offset) {
  if (buffer.size() - *offset < 5) return false;
  uint32_t length;
  std::memcpy(&length, buffer.data() + *offset, sizeof length);
  if (buffer.size() - *offset - 4 < length) return false;
  kind_ = static_cast<MessageKind>(buffer[*offset + 4]);
  at_ = buffer.data() + *offset + 5;
  end_ = buffer.data() + *offset + 4 + length;
  *offset += 4 + length;
  return true;
}

int64_t MessageIn::number() {
  int64_t value = 0;
  raw(&value, sizeof value);
  return value;
}

std::string MessageIn::text() {
  const int64_t size = number();
  if (size < 0 || size > end_ - at_)
    throw std::runtime_error("a broken message of a block process");
  std::string value(at_, static_cast<std::size_t>(size));
  at_ += size;
  return value;
}

void MessageIn::raw(void* into, std::size_t size) {
  if (static_cast<std::size_t>(end_ - at_) < size)
    throw std::runtime_error("a broken message of a block process");
  std::memcpy(into, at_, size);
  at_ += size;
}

}  // namespace blockhost
