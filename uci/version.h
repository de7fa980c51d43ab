// The engine's name with its version, and its author, as the start-up banner and the "id"
// lines print them (each followed by the build's tag, board/bitboard.h).
#pragma once

namespace orvane {

constexpr const char* engine_name = "Orvane 0.6.1";
constexpr const char* engine_author = "Quorrane";

}  // namespace orvane
