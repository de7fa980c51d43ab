/*
 * Converts training records between their packed form, a board, a FEN and files of 32-byte
 * records. The k-th set bit of occupancy, counted from square 0, belongs to the k-th nibble of
 * pieces; set_record_board builds that pairing, record_board undoes it, and the FEN functions go
 * through these two. write_records and read_records work in blocks and leave the byte layout to
 * encode_record and decode_record, which must agree on every offset.
 */
#include "tools/nnue/record.h"

#include "board/fen.h"

#include <algorithm>
#include <bit>
#include <sstream>
#include <string_view>
#include <cstdio>
#include <memory>

namespace orvane::nnue {

namespace {

void put16(unsigned char* p, u16 v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

u16 get16(const unsigned char* p) { return static_cast<u16>(p[0] | p[1] << 8); }

// A code below 16 fits the nibble it is packed into; without that bound it would spill into its
// neighbour.
bool is_piece_code(int code) { return code != EMPTY && (code & 7) <= KING && code < 16; }

u64 mix(u64 x) {
  // The finaliser of splitmix64: every input bit moves about half the output bits.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

u64 load64(const unsigned char* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

record_bytes_t encode_record(const training_record_t& r) {
  record_bytes_t out{};
  for (int i = 0; i < 8; ++i) out[std::size_t(i)] = static_cast<unsigned char>(r.occupancy >> (8 * i));
  for (std::size_t i = 0; i < 16; ++i) out[8 + i] = r.pieces[i];
  put16(&out[24], static_cast<u16>(r.score));
  out[26] = r.result;
  out[27] = r.side;
  out[28] = r.fifty;
  out[29] = r.spare;
  put16(&out[30], r.fullmove);
  return out;
}

training_record_t decode_record(const unsigned char* bytes) {
  training_record_t r;
  r.occupancy = load64(bytes);
  for (std::size_t i = 0; i < 16; ++i) r.pieces[i] = bytes[8 + i];
  r.score = static_cast<i16>(get16(bytes + 24));
  r.result = bytes[26];
  r.side = bytes[27];
  r.fifty = bytes[28];
  r.spare = bytes[29];
  r.fullmove = get16(bytes + 30);
  return r;
}

bool set_record_board(training_record_t* r, const u8 board[64]) {
  u64 occupancy = 0;
  std::array<u8, 16> pieces{};
  int k = 0;
  for (int sq = 0; sq < 64; ++sq) {
    const int code = board[sq];
    if (code == EMPTY) continue;
    // A piece beyond the last allowed one is refused here, before the index k >> 1 could leave the
    // 16 bytes.
    if (!is_piece_code(code) || k == MAX_RECORD_PIECES) return false;
    occupancy |= bit(sq);
    // Even k goes to the low nibble, odd k to the high one: the third and fourth pieces, k = 2 and
    // 3, share pieces[1].
    pieces[std::size_t(k >> 1)] |= static_cast<u8>(code << ((k & 1) * 4));
    ++k;
  }
  r->occupancy = occupancy;
  r->pieces = pieces;
  return true;
}

void record_board(const training_record_t& r, u8 board[64]) {
  for (int sq = 0; sq < 64; ++sq) board[sq] = EMPTY;
  int k = 0;
  for (u64 occ = r.occupancy; occ != 0 && k < MAX_RECORD_PIECES; occ &= occ - 1, ++k)
    board[std::countr_zero(occ)] = static_cast<u8>(record_piece(r, k));
}

u64 record_key(const training_record_t& r) {
  const record_bytes_t b = encode_record(r);
  // The three words loaded cover bytes 0 to 23, occupancy and pieces. Score, result and counters
  // lie from byte 24 on and stay out, so one position with different labels keeps one key; side,
  // at byte 27, is mixed in by hand.
  u64 h = mix(load64(&b[0]) ^ (u64(r.side) << 63 | u64(r.side)));
  h = mix(h ^ load64(&b[8]));
  return mix(h + load64(&b[16]));
}

std::string record_fen(const training_record_t& r) {
  position_t pos{};
  record_board(r, pos.board);
  pos.side = r.side;
  pos.fifty_cnt = r.fifty;
  // Square 0 is a8, so the zeroed position needs its missing en-passant square set explicitly.
  pos.ep_square = NO_SQUARE;
  char fen[FEN_BYTES];
  write_fen(&pos, r.fullmove, fen);
  return fen;
}

bool record_from_fen(const std::string& fen, training_record_t* r) {
  static constexpr std::string_view letters = "PNBRQKpnbrqk";
  u8 board[64];
  for (auto& sq : board) sq = EMPTY;
  std::size_t i = 0;
  int sq = 0;
  for (; i < fen.size() && fen[i] != ' '; ++i) {
    const char c = fen[i];
    if (c == '/') {
      if (sq % 8 != 0) return false;
    } else if (c >= '1' && c <= '8') {
      sq += c - '0';
    } else {
      const std::size_t k = letters.find(c);
      if (k == std::string_view::npos || sq >= 64) return false;
      board[sq++] = static_cast<u8>(piece_code(k < 6 ? WHITE : BLACK, int(k % 6)));
    }
    if (sq > 64) return false;
  }
  if (sq != 64) return false;
  training_record_t out;
  if (!set_record_board(&out, board)) return false;
  std::istringstream rest(fen.substr(i));
  std::string side, castling, ep;
  int fifty = 0, fullmove = 1;
  if (!(rest >> side) || (side != "w" && side != "b")) return false;
  out.side = side == "w" ? WHITE : BLACK;
  // All four fields must parse: after "w - - 3" both counters keep their defaults of 0 and 1.
  if (rest >> castling >> ep >> fifty >> fullmove) {
    out.fifty = static_cast<u8>(std::clamp(fifty, 0, 255));
    out.fullmove = static_cast<u16>(std::clamp(fullmove, 0, 65535));
  }
  *r = out;
  return true;
}

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

constexpr std::size_t IO_RECORDS = 1 << 14;  // records per read or write call

}  // namespace

bool write_records(const std::string& path, const std::vector<training_record_t>& records) {
  file_ptr f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  std::vector<unsigned char> buffer;
  buffer.reserve(IO_RECORDS * RECORD_BYTES);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const record_bytes_t b = encode_record(records[i]);
    buffer.insert(buffer.end(), b.begin(), b.end());
    // Written when 16384 records are gathered or the last one is in; an empty list leaves an empty
    // file.
    if (buffer.size() == IO_RECORDS * RECORD_BYTES || i + 1 == records.size()) {
      if (std::fwrite(buffer.data(), 1, buffer.size(), f.get()) != buffer.size()) return false;
      buffer.clear();
    }
  }
  // Buffered bytes may be written only on closing, so its result counts too; release() keeps the
  // deleter from closing the file again.
  return std::fclose(f.release()) == 0;
}

bool read_records(const std::string& path, std::vector<training_record_t>* out,
                  std::string* error) {
  file_ptr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<unsigned char> buffer(IO_RECORDS * RECORD_BYTES);
  std::size_t pending = 0;  // bytes of a record cut by the end of a read
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + pending, 1, buffer.size() - pending, f.get());
    const std::size_t have = pending + got;
    const std::size_t whole = have / RECORD_BYTES;
    for (std::size_t i = 0; i < whole; ++i) out->push_back(decode_record(&buffer[i * RECORD_BYTES]));
    // After a read of 100 bytes, 3 records use 96 and the last 4 move to the front, where the next
    // read continues them. Fewer than 32 bytes are left pending, so the read above always asks for
    // some, and getting 0 means the end or an error.
    pending = have - whole * RECORD_BYTES;
    for (std::size_t i = 0; i < pending; ++i) buffer[i] = buffer[whole * RECORD_BYTES + i];
    if (got == 0) break;
  }
  if (std::ferror(f.get())) {
    *error = "reading " + path + " failed";
    return false;
  }
  if (pending != 0) {
    *error = path + " does not hold a whole number of " + std::to_string(RECORD_BYTES) +
             "-byte records";
    return false;
  }
  return true;
}

}  // namespace orvane::nnue
