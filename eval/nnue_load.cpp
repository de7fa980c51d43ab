// Reading a network file through the format's reader (eval/nnue_format.cpp), with the one
// thing the engine adds: whether it plays the width. Nothing of a refused file is used,
// and whatever the bytes, nothing is read past them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "eval/nnue.h"

namespace orvane {

// eval/nnue_embed.cpp: the bytes of eval/nets/default.nnue and their count.
extern "C" const unsigned char orvane_default_net[];
extern "C" const u64 orvane_default_net_size;

namespace {

// The longest file this build plays.
constexpr std::size_t MAX_EXPECTED_BYTES =
    NNUE_MAX_HEADER_BYTES + nnue_payload_bytes(NNUE_MAX_HIDDEN, NNUE_MAX_BUCKETS);

char reason_text[160];

}  // namespace

const char* nnue_read(const unsigned char* data, std::size_t size, nnue_net_t* net) {
  nnue_header_t h;
  if (const char* reason = nnue_parse_header(data, size, &h)) return reason;
  if (!nnue_playable_hidden(h.hidden)) {
    std::snprintf(reason_text, sizeof reason_text,
                  "hidden size %d, this engine plays multiples of %d from %d to %d", h.hidden,
                  NNUE_HIDDEN_STEP, NNUE_HIDDEN_STEP, NNUE_MAX_HIDDEN);
    return reason_text;
  }
  if (const char* reason = nnue_check_payload(data, size, h)) return reason;
  const nnue_weights_slots_t slots{net->ft_weight, net->ft_bias, net->out_weight, net->out_bias};
  if (const char* reason = nnue_read_payload(data, h, slots)) return reason;
  net->hidden = h.hidden;
  net->buckets = h.buckets;
  net->mirrored = h.mirrored;
  net->eval_scale = h.eval_scale;
  net->activation = h.activation;
  std::memcpy(net->name, h.name, sizeof net->name);
  if (net->name[0] == '\0') std::strcpy(net->name, "unnamed");
  return nullptr;
}

const char* nnue_read_file(const char* path, nnue_net_t* net) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::snprintf(reason_text, sizeof reason_text, "cannot open it (%s)", std::strerror(errno));
    return reason_text;
  }
  // One byte more than a valid file has tells a longer one without reading all of it.
  std::vector<unsigned char> bytes(MAX_EXPECTED_BYTES + 1);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return "cannot read it";
  return nnue_read(bytes.data(), size, net);
}

const char* nnue_read_embedded(nnue_net_t* net) {
  return nnue_read(orvane_default_net, std::size_t(orvane_default_net_size), net);
}

}  // namespace orvane
