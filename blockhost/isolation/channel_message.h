// The one message set of a block session, as bytes: a length, a kind, then whole numbers
// (8 bytes), texts (a length and the bytes) and raw bytes. blockhost sends a job to the
// block's side; the block's side sends its results back as they come, then the job's end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace blockhost {

enum class MessageKind : uint8_t {
  // Jobs, from blockhost to the block's side.
  kCheckPart = 1,  // check: one part of the checks
  kRunJob,         // run: the scenario's runs
  kFuzzJob,        // fuzz: the calls under some control words
  kQuit,           // the session ends: the block's process ends with it

  // The results of a check part.
  kPlan = 16,       // a check that is to run
  kItem,            // a check's result
  kCalling,         // the export call about to be made, for a process that ends in it
  kNamesPart,       // a set of pin names to check
  kLibraryVersion,  // the library's version resource

  // The results of a run.
  kColumns = 32,    // the trace's columns
  kRow,             // a printed row
  kBreak,           // a contract break as it happens
  kOutsideFailure,  // a failure outside the cycles (SimStart, SimStop, Configure)
  kEvent,           // a line of the run's events, failures or progress
  kRunEnd,          // the run's status

  // The results of a fuzz.
  kFinding = 48,  // a finding
  kTimed,         // what the calls under a control word took
  kFuzzEnd,       // the fuzz's tally

  // Every job's.
  kError = 64,  // the job could not go on: the library cannot be loaded, a bad input, ...
  kTimeout,     // a call did not return within the limit: the block's process ends
  kJobDone,     // the job has ended; the block's side waits for the next
};

class MessageOut {
 public:
  MessageOut() = default;
  explicit MessageOut(MessageKind kind) { start(kind); }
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
  // A text that `fill(std::string&)` appends to the message itself, without a copy of its
  // own.
  template <typename Fill>
  MessageOut& text_made_by(Fill fill) {
    const std::size_t at = bytes_.size();
    number(0);
    fill(bytes_);
    const int64_t size = static_cast<int64_t>(bytes_.size() - at - 8);
    std::memcpy(&bytes_[at], &size, sizeof size);
    return *this;
  }
  MessageOut& raw(const void* bytes, std::size_t size) {
    bytes_.append(static_cast<const char*>(bytes), size);
    return *this;
  }
  // Room for `more` bytes beyond what the message holds, so that a large one grows once.
  MessageOut& reserve(std::size_t more) {
    bytes_.reserve(bytes_.size() + more);
    return *this;
  }
  MessageKind kind() const { return static_cast<MessageKind>(bytes_.size() > 4 ? bytes_[4] : 0); }
  // Lets go of the message's storage.
  void release() { std::string().swap(bytes_); }
  // The whole message, its length filled in.
  const std::string& bytes() {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
    std::memcpy(&bytes_[0], &length, sizeof length);
    return bytes_;
  }

 private:
  std::string bytes_;
};

class MessageIn {
 public:
  MessageIn() = default;
  // Takes the first whole message off `size` bytes at `bytes` from `*offset` on and moves
  // the offset past it; false when they hold no whole message there. The bytes must stay
  // while the message is read.
  bool take(const char* bytes, std::size_t size, std::size_t* offset);
  bool take(const std::string& buffer, std::size_t* offset) {
    return take(buffer.data(), buffer.size(), offset);
  }

  MessageKind kind() const { return kind_; }
  int64_t number();
  std::string text();
  // The next text in place, valid while the message's bytes are: nothing allocated.
  std::string_view text_view();
  void raw(void* into, std::size_t size);
  // The next `size` bytes in place, valid while the message's bytes are.
  const char* view(std::size_t size);
  bool at_end() const { return at_ == end_; }

 private:
  MessageKind kind_ = MessageKind::kJobDone;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace blockhost
