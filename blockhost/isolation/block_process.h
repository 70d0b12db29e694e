// A block hosted in a child blockhost process: started with the channel, its messages
// handed on as they come, and how it ended. A child that dies leaves what it wrote to the
// channel and where it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "channel_message.h"
#include "shared_channel.h"

namespace blockhost {

struct BlockProcessEnd {
  bool ended = false;  // the child sent its end message
  std::string how;     // when it ended otherwise: "access violation (0xC0000005)"
  ChannelPosition position{};
};

// Starts blockhost with `args` and "--channel HANDLE" (its stdout to `output`, blockhost's
// stderr when null), `input` on the channel; calls `on_message` for each message until
// the child has ended. Throws std::runtime_error when it cannot be started.
BlockProcessEnd run_block_process(std::vector<std::string> args, const std::string& input,
                                  HANDLE output,
                                  const std::function<void(MessageIn& message)>& on_message);

// "run 1, cycle 5: CalculateEx", "fuzz call 12: Calculate": where the child was.
std::string where_it_was(const ChannelPosition& position);

}  // namespace blockhost
