// No probing library is wired in yet: no tables are ever loaded, so every probe fails and
// the search never asks.
#include "search/tablebases.h"

namespace orvane {

int tb_largest() { return 0; }

int tablebases_probe_wdl(const position_t*) { return -1; }

u32 tablebases_probe_root(const position_t*) { return 0; }

}  // namespace orvane
