// Proof of a mate found by the search. The search's mate scores are not proofs: below the
// root it prunes late quiet moves of either side once one move has been searched, so a
// defence it never looked at can refute a "mate" it reports. "go mate" promises a mate.
#pragma once

#include "search/records.h"

namespace orvane {

enum mate_proof_t : int { MATE_REFUTED = 0, MATE_PROVEN = 1, MATE_UNDECIDED = 2 };

// Whether move, played in sd's position, mates in at most moves moves (the move included)
// against every defence, by a search that leaves nothing out. MATE_UNDECIDED when the
// proof would take more than node_budget nodes, or the search is stopped meanwhile. Draws
// by rule and stalemates are no mates. sd is left as it was.
mate_proof_t prove_mate(search_data_t* sd, move_t move, int moves, u64 node_budget);

}  // namespace orvane
