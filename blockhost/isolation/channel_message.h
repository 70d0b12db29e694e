// The messages of a block process to blockhost, as bytes on the shared channel: a length,
// a kind, then whole numbers (8 bytes) and texts (a length and the bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace blockhost {

class SharedChannel;

enum class MessageKind : uint8_t {
  kColumns = 1,  // run: the trace's columns
  kRow,          // run: a printed row
  kBreak,        // run: a contract break as it happens
  kFinding,      // fuzz: a finding
  kEnd,          // the command's end in the child: its status and what goes with it
};

class MessageOut {
 public:
  // Starts a message of `kind`, reusing the storage of the last one.
  MessageOut& start(MessageKind kind) {
    bytes_.assign(4, '\0');
    bytes_ += static_cast<char>(kind);
    return *this;
  }
  MessageOut& number(int64_t value) {
    char raw[8];
    std::memcpy(raw, &value, sizeof raw);
    bytes_.append(raw, sizeof raw);
    return *this;
  }
  MessageOut& text(const char* text, std::size_t size) {
    number(static_cast<int64_t>(size));
    bytes_.append(text, size);
    return *this;
  }
  MessageOut& text(const std::string& value) { return text(value.data(), value.size()); }
  MessageOut& raw(const void* bytes, std::size_t size) {
    bytes_.append(static_cast<const char*>(bytes), size);
    return *this;
  }
  // Writes it to the channel as one piece.
  void send(SharedChannel& channel);

 private:
  std::string bytes_;
};

class MessageIn {
 public:
  // Takes the first whole message off `buffer` from `*offset` on and moves the offset past
  // it; false when the buffer holds no whole message there.
  bool take(const std::string& buffer, std::size_t* offset);

  MessageKind kind() const { return kind_; }
  int64_t number();
  std::string text();
  void raw(void* into, std::size_t size);

 private:
  MessageKind kind_ = MessageKind::kEnd;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace blockhost
