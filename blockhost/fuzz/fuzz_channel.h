// What a fuzz in a child process tells blockhost on the channel: each finding as it is
// found, then the end (the tally, or the error that kept the library from being fuzzed).
#pragma once

#include <exception>
#include <string>

#include "channel_message.h"
#include "fuzz_report.h"
#include "fuzzer.h"
#include "shared_channel.h"

namespace blockhost {

class ChannelFindingSink : public FindingSink {
 public:
  explicit ChannelFindingSink(SharedChannel& channel) : channel_(channel) {}
  void found(long long call, uint16_t word, const std::string& where, const std::string& text,
             const std::string& key) override;

 private:
  SharedChannel& channel_;
};

// An error of the child, to be thrown again in blockhost as what it was.
struct FuzzError {
  enum Kind { kNone, kLibrary, kUser, kOther } kind = kNone;
  std::string text;

  static FuzzError of(const std::exception& e);
  [[noreturn]] void raise() const;
};

void send_fuzz_end(SharedChannel& channel, const FuzzTally& tally, const FuzzError& error);

// A finding message handed to `sink`.
void pass_finding(MessageIn& message, FindingSink& sink);
void read_fuzz_end(MessageIn& message, FuzzTally* tally, FuzzError* error);

}  // namespace blockhost
