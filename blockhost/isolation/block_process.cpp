#include "block_process.h"

#include "child_process.h"
#include "run_position.h"

namespace blockhost {

BlockProcessEnd run_block_process(std::vector<std::string> args, const std::string& input,
                                  HANDLE output,
                                  const std::function<void(MessageIn& message)>& on_message) {
  constexpr uint32_t kRingBytes = 4u << 20;
  SharedChannel channel(input, kRingBytes);
  args.push_back("--channel");
  args.push_back(channel.handle());
  const ChildProcess child(args, output);
  BlockProcessEnd end;
  std::string pending;
  std::size_t offset = 0;
  const auto drain = [&] {
    if (!channel.take(&pending)) return false;
    MessageIn message;
    while (message.take(pending, &offset)) {
      if (message.kind() == MessageKind::kEnd) end.ended = true;
      on_message(message);
    }
    pending.erase(0, offset);
    offset = 0;
    return true;
  };
  for (;;) {
    const bool read = drain();
    if (child.wait(read ? 0 : 2)) break;
  }
  drain();  // what it wrote before it ended
  end.position = channel.position();
  if (!end.ended) end.how = child.ended_text();
  if (!end.ended && end.how.empty()) end.how = "an end without its report";
  return end;
}

std::string where_it_was(const ChannelPosition& position) {
  const CallPosition& call = position.call;
  const std::string name = call.export_name;
  if (call.context[0]) return std::string(call.context) + (name.empty() ? "" : ": " + name);
  if (call.run == 0 && name.empty()) return "loading the library";
  return where_text(call.run, call.cycle) + (name.empty() ? "" : ": " + name);
}

}  // namespace blockhost
