#include "Commands.h"

namespace {

const TCommand sCommands[] = {
    {"info", "[--chunk N] [--bundle PATH] FILE",
     "decode FILE and tell what the plug-in reports: data check, rectangle, mask, outcome", false,
     RunInfoCommand},
    {"frame", "[--chunk N] [--bundle PATH] FILE -o OUT.png",
     "decode FILE and write frame 0 as stored (5-bit channels widened, mask as alpha) to OUT.png", true,
     RunFrameCommand},
};

}  // namespace

std::span<const TCommand> Commands() {
  return sCommands;
}
