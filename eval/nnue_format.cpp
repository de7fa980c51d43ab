// The one reader and the one writer of the network file that eval/nnue_format.h describes.
// Every field is checked before it is used, and every size before a byte is read by it.
#include "eval/nnue_format.h"

#include <cstdio>
#include <cstring>

namespace orvane {

namespace {

// The reason of the last refusal on this thread, for the formatted ones.
thread_local char reason_text[160];

// The unsigned long parameters widen each int or u32 at the call, so the arguments match %lu and
// %lx. Text past 159 characters is cut, and the next call on the thread overwrites it.
const char* _reason(const char* format, unsigned long a, unsigned long b = 0) {
  std::snprintf(reason_text, sizeof reason_text, format, a, b);
  return reason_text;
}

// Assembling by bytes makes the result independent of the host's byte order and of p's alignment.
// Each byte is widened to u32 first, as a top byte of 0x80 or more would not fit a shifted int.
u32 _u32(const unsigned char* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
// Goes through u16 so that the bits are kept as two's complement: bytes FE FF give 0xFFFE, then
// -2.
i16 _i16(const unsigned char* p) { return i16(u16(u16(p[0]) | u16(p[1]) << 8)); }

void _put_u32(std::vector<unsigned char>* out, u32 v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void _put_i16s(std::vector<unsigned char>* out, const i16* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const u16 u = static_cast<u16>(v[i]);
    out->push_back(static_cast<unsigned char>(u));
    out->push_back(static_cast<unsigned char>(u >> 8));
  }
}

// Reads n int16 values, refusing any beyond +-limit.
bool _read_i16(const unsigned char** at, i16* out, std::size_t n, int limit) {
  // Works on a copy, so *at moves past the array only on success. A refusal leaves out filled up
  // to the offending value. The caller must already know that 2 * n bytes are there.
  const unsigned char* p = *at;
  for (std::size_t i = 0; i < n; ++i, p += 2) {
    const i16 v = _i16(p);
    if (v > limit || v < -limit) return false;
    out[i] = v;
  }
  *at = p;
  return true;
}

// Field offsets after the magic.
constexpr std::size_t VERSION_AT = 8, INPUTS_AT = 12, HIDDEN_AT = 16, QA_AT = 20, QB_AT = 24,
                      SCALE_AT = 28, PAYLOAD_AT = 32, CHECKSUM_AT = 36, NAME_AT = 40,
                      ACTIVATION_AT = NNUE_HEADER_BYTES, BUCKETS_AT = NNUE_HEADER_BYTES + 4,
                      FLAGS_AT = NNUE_HEADER_BYTES + 8;

}  // namespace

// *h is written only after the last check has passed, so a refusal leaves it as it was.
const char* nnue_parse_header(const unsigned char* data, std::size_t size, nnue_header_t* h) {
  if (size == 0) return "empty file";
  // The version 1 header, 72 bytes, is the shortest. Once that many are present, every field up to
  // the end of the name can be read whatever the version.
  if (size < NNUE_HEADER_BYTES)
    return _reason("truncated: %lu bytes, shorter than the %lu-byte header", size,
                   NNUE_HEADER_BYTES);
  if (std::memcmp(data, NNUE_MAGIC, sizeof NNUE_MAGIC) != 0) return "not a network file (magic)";
  const u32 version = _u32(data + VERSION_AT);
  if (version < NNUE_VERSION_CRELU || version > NNUE_VERSION_LAYOUT)
    return _reason("format version %lu, this engine reads 1 to %lu", version, NNUE_VERSION_LAYOUT);
  const std::size_t header_bytes = nnue_header_bytes(version);
  // Versions 2 and 3 need 76 and 84 bytes, so the size is tested again before the fields after the
  // name are read.
  if (size < header_bytes)
    return _reason("truncated: %lu bytes, shorter than the %lu-byte header", size, header_bytes);

  // In a version 1 file these bytes already belong to the payload, so the field is not read there
  // and CReLU is implied.
  const u32 activation =
      version >= NNUE_VERSION_ACTIVATION ? _u32(data + ACTIVATION_AT) : u32(nnue_activation::crelu);
  if (activation >= NNUE_ACTIVATION_COUNT)
    return _reason("activation %lu unknown (this engine has 0 to %lu)", activation,
                   NNUE_ACTIVATION_COUNT - 1);
  const u32 buckets = version >= NNUE_VERSION_LAYOUT ? _u32(data + BUCKETS_AT) : 1;
  if (buckets != 1 && buckets != u32(NNUE_MAX_BUCKETS))
    return _reason("%lu output buckets, the format has 1 or %lu", buckets, NNUE_MAX_BUCKETS);
  const u32 flags = version >= NNUE_VERSION_LAYOUT ? _u32(data + FLAGS_AT) : 0;
  // A set bit outside the known ones refuses the file: flags 3 leaves 3 & ~1 = 2.
  if ((flags & ~NNUE_KNOWN_FLAGS) != 0)
    return _reason("unknown flags 0x%lx (this engine knows 0x%lx)", flags, NNUE_KNOWN_FLAGS);

  const u32 inputs = _u32(data + INPUTS_AT), hidden = _u32(data + HIDDEN_AT);
  if (inputs != u32(NNUE_INPUTS))
    return _reason("%lu inputs, this engine has %lu", inputs, NNUE_INPUTS);
  // The bound also keeps the conversion to int and the payload size small: 4096 units with 8
  // buckets take 6430752 bytes, well within the u32 field.
  if (hidden == 0 || hidden > u32(NNUE_FORMAT_MAX_HIDDEN))
    return _reason("hidden size %lu outside the format's 1 to %lu", hidden, NNUE_FORMAT_MAX_HIDDEN);
  if (_u32(data + QA_AT) != u32(NNUE_QA) || _u32(data + QB_AT) != u32(NNUE_QB))
    return _reason("scales qa %lu qb %lu differ from the engine's", _u32(data + QA_AT),
                   _u32(data + QB_AT));
  // Read as signed, so a stored value of 0x80000000 or more turns negative and is refused along
  // with zero.
  const i32 eval_scale = i32(_u32(data + SCALE_AT));
  if (eval_scale <= 0) return "eval_scale is not positive";

  h->version = version;
  h->hidden = int(hidden);
  h->eval_scale = eval_scale;
  h->activation = nnue_activation(activation);
  h->buckets = int(buckets);
  h->mirrored = (flags & NNUE_FLAG_MIRRORED) != 0;
  h->payload_bytes = _u32(data + PAYLOAD_AT);
  h->checksum = _u32(data + CHECKSUM_AT);
  // The name goes into protocol lines: anything but printable ASCII would break them.
  const unsigned char* name = data + NAME_AT;
  std::size_t n = 0;
  // Stops at the first zero or after 32 bytes. A name that fills the field has no zero in the
  // file, and its terminator then goes into the extra 33rd char of h->name.
  for (; n < NNUE_NAME_BYTES && name[n] != 0; ++n)
    h->name[n] = name[n] >= 0x20 && name[n] < 0x7f ? char(name[n]) : '?';
  h->name[n] = '\0';
  return nullptr;
}

// Expects h as nnue_parse_header filled it from the same image.
const char* nnue_check_payload(const unsigned char* data, std::size_t size, const nnue_header_t& h) {
  const std::size_t payload_bytes = nnue_payload_bytes(h.hidden, h.buckets);
  // With H = 16 and one bucket the payload is 24576 + 32 + 68 = 24676 bytes, so a version 1 image
  // must be exactly 24748 long.
  if (h.payload_bytes != payload_bytes)
    return _reason("payload of %lu bytes, expected %lu", h.payload_bytes, payload_bytes);
  const std::size_t expected = nnue_header_bytes(h.version) + h.payload_bytes;
  if (size < expected) return _reason("truncated: %lu bytes, expected %lu", size, expected);
  if (size > expected) return _reason("%lu bytes, longer than the %lu expected", size, expected);
  // Comes last because it reads payload_bytes bytes, which the size tests above have shown to be
  // present. The header itself is not covered by the checksum.
  if (nnue_checksum(data + nnue_header_bytes(h.version), h.payload_bytes) != h.checksum)
    return "checksum mismatch (corrupt file)";
  return nullptr;
}

// Takes no size, so nnue_check_payload must have passed first. The slots must have room for h's
// width and buckets, and may be partly filled after a refusal.
const char* nnue_read_payload(const unsigned char* data, const nnue_header_t& h,
                              const nnue_weights_slots_t& out) {
  const std::size_t hidden = std::size_t(h.hidden), buckets = std::size_t(h.buckets);
  const unsigned char* at = data + nnue_header_bytes(h.version);
  // The reads must follow the payload's order, since each one leaves at where the next array
  // starts. The limit is int(504.9) + 1 = 505 here and int(126.72) + 1 = 127 for the output
  // weights.
  if (!_read_i16(&at, out.ft_weight, std::size_t(NNUE_INPUTS) * hidden, NNUE_FT_MAX) ||
      !_read_i16(&at, out.ft_bias, hidden, NNUE_FT_MAX))
    return _reason("first-layer weights beyond +-%lu", NNUE_FT_MAX);
  if (!_read_i16(&at, out.out_weight, buckets * 2 * hidden, NNUE_OUT_MAX))
    return _reason("output weights beyond +-%lu", NNUE_OUT_MAX);
  // Biases have no range limit; any i32 is accepted.
  for (std::size_t b = 0; b < buckets; ++b, at += 4) out.out_bias[b] = i32(_u32(at));
  return nullptr;
}

// The payload is built first because its size and checksum stand in the header before it. Buckets
// and the mirrored flag are stored only from version 3, so h.version must be high enough for the
// net.
std::vector<unsigned char> nnue_image(const nnue_header_t& h, const nnue_weights_view_t& w) {
  const std::size_t hidden = std::size_t(h.hidden), buckets = std::size_t(h.buckets);
  std::vector<unsigned char> payload;
  payload.reserve(nnue_payload_bytes(h.hidden, h.buckets));
  _put_i16s(&payload, w.ft_weight, std::size_t(NNUE_INPUTS) * hidden);
  _put_i16s(&payload, w.ft_bias, hidden);
  _put_i16s(&payload, w.out_weight, buckets * 2 * hidden);
  for (std::size_t b = 0; b < buckets; ++b) _put_u32(&payload, static_cast<u32>(w.out_bias[b]));

  std::vector<unsigned char> out(std::begin(NNUE_MAGIC), std::end(NNUE_MAGIC));
  _put_u32(&out, h.version);
  _put_u32(&out, u32(NNUE_INPUTS));
  _put_u32(&out, u32(h.hidden));
  _put_u32(&out, u32(NNUE_QA));
  _put_u32(&out, u32(NNUE_QB));
  _put_u32(&out, static_cast<u32>(h.eval_scale));
  _put_u32(&out, u32(payload.size()));
  _put_u32(&out, nnue_checksum(payload.data(), payload.size()));
  // Bounded, so at most 32 characters are written; shorter names are padded with zeros to keep the
  // later fields at their fixed offsets.
  const std::size_t name_length = strnlen(h.name, NNUE_NAME_BYTES);
  for (std::size_t i = 0; i < NNUE_NAME_BYTES; ++i)
    out.push_back(i < name_length ? static_cast<unsigned char>(h.name[i]) : 0);
  if (h.version >= NNUE_VERSION_ACTIVATION) _put_u32(&out, static_cast<u32>(h.activation));
  if (h.version >= NNUE_VERSION_LAYOUT) {
    _put_u32(&out, u32(h.buckets));
    _put_u32(&out, h.mirrored ? NNUE_FLAG_MIRRORED : 0);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace orvane
