// orvane-net-check FILE: reads a network file as the engine reads one and says why it would
// be refused, so that the build stops before it builds in a network the engine cannot use.
#include <cstdio>
#include <memory>

#include "eval/nnue.h"

// The engine's built-in network, which this tool does not have.
extern "C" const unsigned char orvane_default_net[1] = {0};
extern "C" const orvane::u64 orvane_default_net_size = 0;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane-net-check FILE\n");
    return 2;
  }
  auto net = std::make_unique<orvane::nnue_net_t>();
  if (const char* reason = orvane::nnue_read_file(argv[1], net.get())) {
    std::fprintf(stderr, "network %s refused: %s\n", argv[1], reason);
    return 1;
  }
  std::printf("network %s: %s\n", argv[1], net->name);
  return 0;
}
