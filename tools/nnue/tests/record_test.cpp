// The training record: its fixed layout on disk, the board it packs, its FEN and files.
#include "tools/nnue/record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "board/position.h"

namespace orvane::nnue {
namespace {

training_record_t record_of_fen(const char* fen, i16 score, u8 result, u16 fullmove) {
  position_t pos;
  EXPECT_TRUE(parse_position(&pos, fen)) << fen;
  training_record_t r;
  EXPECT_TRUE(set_record_board(&r, pos.board)) << fen;
  r.side = pos.side;
  r.score = score;
  r.result = result;
  r.fullmove = fullmove;
  return r;
}

bool same(const training_record_t& a, const training_record_t& b) {
  return encode_record(a) == encode_record(b);
}

TEST(TrainingRecord, BytesAreTheFixedLittleEndianLayout) {
  // White king a8 (square 0), black king h1 (square 63): the first piece in the low
  // nibble of byte 8, the second in its high nibble.
  training_record_t r = record_of_fen("K7/8/8/8/8/8/8/7k b - - 0 1", -2, RESULT_WIN, 0x1234);
  r.fifty = 99;
  const record_bytes_t b = encode_record(r);
  const record_bytes_t expected = {0x01, 0, 0, 0, 0, 0, 0, 0x80,        // occupancy
                                   0xd5, 0, 0, 0, 0, 0, 0, 0,           // pieces: K, then k
                                   0, 0, 0, 0, 0, 0, 0, 0,
                                   0xfe, 0xff,                          // score -2
                                   2, BLACK, 99, 0, 0x34, 0x12};        // result .. fullmove
  EXPECT_EQ(b, expected);
}

struct round_trip_case {
  const char* fen;
  i16 score;
  u8 result;
  u8 fifty;
  u16 fullmove;
};

TEST(TrainingRecord, RoundTripsEveryField) {
  const round_trip_case cases[] = {
      // all 32 pieces, black to move, castling rights that the record does not keep
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -19999, RESULT_LOSS, 0, 1},
      {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 17 45", 19999, RESULT_DRAW, 255, 65535},
      {"8/8/4k3/8/8/4K3/8/8 w - - 0 80", 0, RESULT_WIN, 3, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    training_record_t r = record_of_fen(c.fen, c.score, c.result, c.fullmove);
    r.fifty = c.fifty;
    const record_bytes_t bytes = encode_record(r);
    const training_record_t back = decode_record(bytes.data());
    EXPECT_TRUE(same(back, r));
    EXPECT_EQ(back.score, c.score);
    EXPECT_EQ(back.result, c.result);
    EXPECT_EQ(back.fifty, c.fifty);
    EXPECT_EQ(back.fullmove, c.fullmove);

    position_t pos;
    ASSERT_TRUE(parse_position(&pos, c.fen));
    EXPECT_EQ(back.side, pos.side);
    u8 board[64];
    record_board(back, board);
    for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(board[sq], pos.board[sq]) << "square " << sq;
  }
}

TEST(TrainingRecord, FenAndKeyAreThoseOfPiecesAndSide) {
  const training_record_t r =
      record_of_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 5, 1, 1);
  EXPECT_EQ(record_fen(r), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b - - 0 1");

  // The key ignores the labels and the counters, but not the side or a piece.
  training_record_t labels = r;
  labels.score = -300, labels.result = 2, labels.fifty = 40, labels.fullmove = 9;
  EXPECT_EQ(record_key(labels), record_key(r));
  training_record_t side = r;
  side.side = WHITE;
  EXPECT_NE(record_key(side), record_key(r));
  const training_record_t moved =
      record_of_fen("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1", 5, 1, 1);
  EXPECT_NE(record_key(moved), record_key(r));
}

TEST(TrainingRecord, RefusesBoardsItCannotHold) {
  u8 board[64];
  for (auto& sq : board) sq = u8(piece_code(WHITE, PAWN));  // 64 pieces
  training_record_t r;
  EXPECT_FALSE(set_record_board(&r, board));
  for (auto& sq : board) sq = EMPTY;
  board[10] = 6;  // no piece type 6
  EXPECT_FALSE(set_record_board(&r, board));
}

TEST(TrainingRecord, FilesHoldWholeRecords) {
  const std::string path = testing::TempDir() + "records_test.bin";
  std::vector<training_record_t> records;
  for (int i = 0; i < 20000; ++i)  // more than one read buffer
    records.push_back(record_of_fen("8/8/4k3/8/8/4K3/8/8 w - - 0 80", i16(i - 10000), 1, 80));
  ASSERT_TRUE(write_records(path, records));
  std::vector<training_record_t> back;
  std::string error;
  ASSERT_TRUE(read_records(path, &back, &error)) << error;
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_TRUE(same(back[i], records[i])) << i;

  std::ofstream(path, std::ios::app | std::ios::binary) << "x";  // a torn last record
  back.clear();
  EXPECT_FALSE(read_records(path, &back, &error));
  EXPECT_NE(error.find("whole number"), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_FALSE(read_records(path, &back, &error));
}

}  // namespace
}  // namespace orvane::nnue
