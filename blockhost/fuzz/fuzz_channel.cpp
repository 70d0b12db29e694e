#include "fuzz_channel.h"

#include <stdexcept>

#include "exit_status.h"
#include "watched_library.h"

namespace blockhost {

void ChannelFindingSink::found(long long call, uint16_t word, const std::string& where,
                               const std::string& text, const std::string& key) {
  MessageOut message;
  message.start(MessageKind::kFinding).number(call).number(word).text(where).text(text).text(key);
  message.send(channel_);
}

FuzzError FuzzError::of(const std::exception& e) {
  const Kind kind = dynamic_cast<const LibraryError*>(&e) ? kLibrary
                    : dynamic_cast<const UserError*>(&e)  ? kUser
                                                          : kOther;
  return {kind, e.what()};
}

void FuzzError::raise() const {
  if (kind == kLibrary) throw LibraryError(text);
  if (kind == kUser) throw UserError(text);
  throw std::runtime_error(text);
}

void send_fuzz_end(SharedChannel& channel, const FuzzTally& tally, const FuzzError& error) {
  MessageOut message;
  message.start(MessageKind::kEnd)
      .number(tally.calls)
      .number(tally.findings)
      .number(tally.reproduced)
      .number(tally.reproduced_findings)
      .number(tally.unwritten)
      .number(tally.timed_out)
      .number(error.kind)
      .text(error.text)
      .send(channel);
}

void pass_finding(MessageIn& message, FindingSink& sink) {
  const long long call = message.number();
  const auto word = static_cast<uint16_t>(message.number());
  const std::string where = message.text();
  const std::string text = message.text();
  const std::string key = message.text();
  sink.found(call, word, where, text, key);
}

void read_fuzz_end(MessageIn& message, FuzzTally* tally, FuzzError* error) {
  tally->calls = message.number();
  tally->findings = message.number();
  tally->reproduced = message.number() != 0;
  tally->reproduced_findings = message.number();
  tally->unwritten = message.number() != 0;
  tally->timed_out = message.number() != 0;
  error->kind = static_cast<FuzzError::Kind>(message.number());
  error->text = message.text();
}

}  // namespace blockhost
