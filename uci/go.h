// The "go" command's words as a limits record.
#pragma once

#include "search/limits.h"

namespace orvane {

// Reads the words after "go" (the text is split in place). The clock words read are
// those of side, the side to move. "ponder" and "infinite" count only as the first word.
search_limits_t parse_go(char* text, int side);

}  // namespace orvane
