// The "go" command's words as a limits record.
#pragma once

#include "board/position.h"
#include "search/limits.h"

namespace orvane {

// Reads the words after "go" (the text is split in place) for the root position pos: the
// clock words read are those of the side to move, and "searchmoves" takes the words after
// it while they are legal moves there. A go keyword ends that list silently; any other word
// ends it with an "info string" naming the word, and a list without a legal move leaves
// every move to the search, saying so. Every keyword counts wherever it stands; one whose
// value is missing or not a number is ignored with an "info string". Other words are
// ignored without a word, as the protocol asks.
search_limits_t parse_go(char* text, const position_t* pos);

}  // namespace orvane
