// The tree search of every worker: the principal variation search over the main moves and
// the quiescence search that resolves captures below it, with the draw test, the reduction
// table and the principal variation they share.
//
// Stack depth: a node at ply MAX_SEARCH_PLY or deeper returns its static evaluation before
// it makes any move, null move included, so the deepest position ever pushed sits in slot
// MAX_SEARCH_PLY of the position stack (ply p always lives in slot p: a singular or internal
// search runs at the node's own ply without pushing). Every per-ply table indexed with
// ply + 1 is therefore read at MAX_SEARCH_PLY at most, well inside MAX_PLY.
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "board/bitboard.h"
#include "board/make.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "movegen/gen.h"
#include "movegen/history.h"
#include "movegen/move_eval.h"
#include "movegen/move_list.h"
#include "search/correction.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/root_lines.h"
#include "search/tablebases.h"
#include "search/time.h"
#include "search/tune.h"

namespace orvane {

// The game record leaves MAX_PLY free keys after its own, as the stack has MAX_PLY slots.
static_assert(MAX_SEARCH_PLY < MAX_PLY, "a line must fit in the position stack and key history");
// A network's score never passes for a tablebase or mate score, however deep the node.
static_assert(NNUE_SCORE_LIMIT < TB_WIN_SCORE - MAX_PLY, "network scores must stay below the mate range");

i32 lmr[LMR_DEPTHS][LMR_MOVES];

const i32 lmp[2][LMP_MAX_DEPTH + 1] = {
    {0, 2, 3, 5, 9, 13, 18, 25, 34, 45, 55},
    {0, 5, 6, 9, 14, 21, 30, 41, 55, 69, 84},
};

move_t pv[MAX_PLY][MAX_PLY];

namespace {

// The tuned numbers of the search are rows of search/tune.h.
constexpr int TB_STORE_DEPTH = 119;           // deeper than any search: always trusted
constexpr int EVAL_ONLY_DEPTH = -2;           // below every quiescence depth: never cuts

constexpr int MAX_QUIETS = 256;
constexpr int MAX_CAPTURES = 64;

bool _is_mate_score(int score) { return score > MATE_BOUND || score < MATED_BOUND; }

// Whether a stored bound settles the window: a lower bound at or above beta, an upper bound
// at or below alpha, or an exact score.
bool _bound_cuts(int bound, int score, int alpha, int beta) {
  return (bound == BOUND_LOWER && score >= beta) || (bound == BOUND_UPPER && score <= alpha) ||
         bound == BOUND_EXACT;
}

// Whether a stored bound says more than a guess: a lower bound above it, an upper bound below
// it, or an exact score.
bool _bound_improves(int bound, int score, int guess) {
  return (bound == BOUND_LOWER && score > guess) || (bound == BOUND_UPPER && score < guess) ||
         bound == BOUND_EXACT;
}

// The continuation-history entry index of a move in the position it is played from.
int _cmh_index(const position_t* pos, move_t move) {
  return pos->board[move_from(move)] << 6 | move_to(move);
}

// The root fields the reports and the time policy read while the main worker writes them.
void _publish(i32* field, int value) {
  std::atomic_ref<i32>(*field).store(value, std::memory_order_relaxed);
}

}  // namespace

void init_lmr() {
  for (int d = 0; d < LMR_DEPTHS; d++) {
    for (int m = 0; m < LMR_MOVES; m++) {
      if (d == 0 || m == 0) {
        lmr[d][m] = 0;
        continue;
      }
      const double logs = std::log(double(d)) * std::log(double(m));
      lmr[d][m] = i32(LMR_BASE / 100.0 + logs / (LMR_DIVISOR / 100.0));
    }
  }
}

void update_pv(move_t move, int ply) {
  move_t* row = pv[ply];
  row[0] = move;
  if (ply + 1 >= MAX_PLY) return;
  const move_t* below = pv[ply + 1];
  int i = 0;
  // The last column stays a terminator whatever the row below holds.
  while (i + 1 < MAX_PLY - 1 && below[i] != 0) {
    row[i + 1] = below[i];
    i++;
  }
  row[i + 1] = 0;
}

namespace {

bool _has_legal_move(const position_t* pos) {
  move_t moves[MAX_MOVES];
  return legal_moves(pos, moves) > 0;
}

}  // namespace

int draw(const search_data_t* sd) {
  const position_t* pos = sd->pos;
  const int fifty = pos->fifty_cnt;
  if (insufficient_material(pos)) return 1;
  // A mate on the hundredth reversible ply, or in a position set up with the clock run
  // out, ends the game before the rule can: only a side that can still move is drawn.
  if (fifty >= 100) return !pos->in_check || _has_legal_move(pos);
  // A repetition needs at least four reversible plies: out and back for both sides.
  if (fifty <= 3) return 0;
  // Only positions with the same side to move, and only since the last irreversible move.
  // The bottom of the history bounds the scan too: a set-up position may claim more
  // reversible plies than the history holds, and a long game keeps only its recent keys.
  const int top = sd->key_history_top;
  const int last = std::max(top - fifty, 0);
  for (int i = top - 2; i >= last; i -= 2)
    if (sd->key_history[i] == sd->key) return 1;
  return 0;
}

int qsearch(search_data_t* sd, int pv_node, int alpha, int beta, int qdepth, int ply) {
  if (ply > sd->seldepth) sd->seldepth = ply;

  // Step 1. Mate-distance bounds: no line from here can do better than mating at the next
  // ply or worse than being mated here.
  alpha = std::max(alpha, ply - MATE_SCORE);
  beta = std::min(beta, MATE_SCORE + 1 - ply);
  if (alpha >= beta) return alpha;

  position_t* pos = sd->pos;

  // Step 2. The stack ends here.
  if (ply >= MAX_SEARCH_PLY) return evaluate(sd);

  // Step 3. Draws.
  if (draw(sd)) return 0;

  // Step 4. The depth this node stores and trusts. Evasions and the checking moves of the
  // first quiescence ply see more than the captures below it, so they are worth a deeper
  // entry than the plain capture search.
  const int in_check = pos->in_check;
  const int hash_depth = (in_check || qdepth == 0) ? 0 : -1;

  // Step 5. Transposition table.
  const u64 data = get_hash_data(sd);
  move_t hash_move = 0;
  int hash_bound = 0;
  int hash_score = -MATE_SCORE;
  if (data) {
    hash_move = hash_entry_move(data);
    hash_bound = hash_entry_bound(data);
    hash_score = hash_entry_score(data, ply);
    if (!pv_node && hash_entry_depth(data) >= hash_depth &&
        _bound_cuts(hash_bound, hash_score, alpha, beta))
      return hash_score;
  }

  // Step 6. Stand pat: not in check, the side to move may decline every capture. It stands
  // on the value the correction history has corrected; the table keeps the raw one.
  int static_value;
  int best_score;
  if (in_check) {
    static_value = ply - MATE_SCORE;
    best_score = static_value;
  } else {
    static_value = data ? hash_entry_eval(data) : evaluate(sd);
    best_score = corrected_eval(sd, static_value);
    if (data && _bound_improves(hash_bound, hash_score, best_score)) best_score = hash_score;
    if (best_score >= beta) return best_score;
    if (best_score > alpha) alpha = best_score;
  }

  // Step 7-8. Tactical moves only, or every evasion.
  move_t best_move = hash_move;
  int bound = BOUND_UPPER;
  move_list_t ml;
  init_move_list(&ml, 0, in_check);

  // Step 9. Move loop.
  for (move_t entry; (entry = next_move(&ml, sd, hash_move, qdepth, ply)) != 0;) {
    const move_t move = entry & 0xffff;
    // A capture that loses material cannot raise a stand-pat score; in check there is no
    // stand pat to fall back on, so every evasion counts.
    if (!in_check && SEE(pos, move, 1) < 0) continue;
    if (!legal_move(pos, move)) continue;

    prefetch_hash(key_after_hint(sd, move));
    make_move(sd, move);
    const int score = -qsearch(sd, 0, -beta, -alpha, qdepth - 1, ply + 1);
    undo_move(sd);

    if (score > best_score) {
      best_score = score;
      if (score > alpha) {
        best_move = move;
        alpha = score;
        bound = BOUND_EXACT;
        if (alpha >= beta) {
          bound = BOUND_LOWER;
          break;
        }
      }
    }
  }

  // Step 10. Store and return.
  set_hash_data(sd, best_move, best_score, static_value, hash_depth, ply, bound);
  return best_score;
}

// Held to HISTORY_MAX, the most a history update may add, whatever a tuner sets.
int history_bonus(int depth) {
  const int d = std::min(depth, HISTORY_BONUS_MAX_DEPTH);
  return std::min(d * d * HISTORY_BONUS_SCALE, HISTORY_MAX);
}

int pvs(search_data_t* sd, int root, int pv_node, int alpha, int beta, int depth, int ply,
        int pruning, move_t excluded, int cut_node) {
  // Step 0. The main worker's node and time limits, looked at only once its count reaches
  // the next check: a compare at every other node. Abandoned, the caller throws the value
  // away.
  if (sd->nodes >= sd->node_check && search_checkpoint(sd)) return 0;

  // Step 1. Out of depth: only captures (and evasions) are resolved from here on.
  if (depth <= 0) return qsearch(sd, pv_node, alpha, beta, 0, ply);
  if (ply > sd->seldepth) sd->seldepth = ply;

  // Step 2. Mate-distance bounds.
  alpha = std::max(alpha, ply - MATE_SCORE);
  beta = std::min(beta, MATE_SCORE + 1 - ply);
  if (alpha >= beta) return alpha;

  position_t* pos = sd->pos;

  // Step 3. The stack ends here.
  if (ply >= MAX_SEARCH_PLY) return evaluate(sd);

  // Step 4. Abandoned, or out of time: the caller throws the value away.
  if (search_status.stop.load(std::memory_order_relaxed)) return 0;

  // The line's multiple extensions: none at the root, whatever an earlier search left, and
  // the children (the null move's and ProbCut's too) start from this node's count.
  if (root) sd->multi_extensions[ply] = 0;
  sd->multi_extensions[ply + 1] = sd->multi_extensions[ply];

  // Step 5. Draws. The root is searched even when drawn, so that it has a move to play.
  if (!root && draw(sd)) return 0;

  // Step 6. The continuation-history rows of the moves that led here.
  i16* cmh[2];
  set_counter_move_history_pointer(cmh, sd, ply);

  // Step 7. A singular search must neither take the node's own entry as an answer nor
  // overwrite it with a result that leaves a move out.
  const bool use_tt = excluded == 0;
  const int in_check = pos->in_check;

  // Step 8. Transposition table.
  u64 data = 0;
  move_t hash_move = 0;
  int hash_score = -MATE_SCORE;
  int hash_bound = 0;
  if (use_tt && (data = get_hash_data(sd)) != 0) {
    hash_move = hash_entry_move(data);
    hash_bound = hash_entry_bound(data);
    hash_score = hash_entry_score(data, ply);
  }

  // Step 9. Hash cut-off. A quiet move that settles the node is rewarded as if it had been
  // searched here, so ordering learns from transpositions too.
  if (!pv_node && data && hash_entry_depth(data) >= depth &&
      _bound_cuts(hash_bound, hash_score, alpha, beta)) {
    if (hash_move & QUIET_FLAG) {
      const int bonus = history_bonus(depth);
      if (hash_bound == BOUND_LOWER) {
        set_killer_move(sd, hash_move, ply);
        set_counter_move(sd, hash_move);
        add_to_history(sd, cmh, hash_move, bonus, history_threats(pos));
      } else if (hash_bound == BOUND_UPPER) {
        add_to_history(sd, cmh, hash_move, -bonus, history_threats(pos));
      }
    }
    return hash_score;
  }

  // Step 10. Tablebases. The win/draw/loss tables know neither castling nor the plies
  // already spent towards the fifty-move rule, so they are asked only right after a
  // capture or pawn move and without castling rights. A table of the largest size costs a
  // disk read more often than not, hence the depth limit for those.
  const int tb_pieces = tb_largest();
  int tb_floor = -MATE_SCORE;
  int tb_ceiling = MATE_SCORE;
  if (tb_pieces > 0 && !root && pos->fifty_cnt == 0 && pos->c_flag == 0) {
    const int n = _popcnt(pos->occ[WHITE] | pos->occ[BLACK]);
    if (n < tb_pieces || (n == tb_pieces && depth >= search_settings.tb_probe_depth)) {
      const int wdl = tablebases_probe_wdl(pos);
      if (wdl != -1) {
        // Read by the main worker for its reports while this worker runs.
        std::atomic_ref<u64>(sd->tbhits).store(sd->tbhits + 1, std::memory_order_relaxed);
        int score = 0;
        int tb_bound = BOUND_EXACT;
        if (wdl == TB_RESULT_LOSS) {
          score = ply - TB_LOSS_SCORE;
          tb_bound = BOUND_UPPER;
        } else if (wdl == TB_RESULT_WIN) {
          score = TB_WIN_SCORE - ply;
          tb_bound = BOUND_LOWER;
        }
        if (_bound_cuts(tb_bound, score, alpha, beta)) {
          // The entry keeps the node's own static value: a later visit that the bound does
          // not settle (no probe after a reversible move) stands pat on it, and a table
          // result there would read as a won or lost position.
          const int node_eval = in_check ? ply - MATE_SCORE
                                : data   ? hash_entry_eval(data)
                                         : evaluate(sd);
          set_hash_data(sd, 0, score, node_eval, TB_STORE_DEPTH, 0, tb_bound);
          return score;
        }
        // A bound that does not settle the window still holds: in a principal variation
        // the search below may not report less than a table win or more than a table
        // loss, or the root could miss a won ending one capture away.
        if (pv_node) {
          if (tb_bound == BOUND_LOWER) {
            tb_floor = score;
            alpha = std::max(alpha, score);
          } else if (tb_bound == BOUND_UPPER) {
            tb_ceiling = score;
          }
        }
      }
    }
  }

  // Step 11-12. Static evaluation, raw as the table keeps it; corrected (step 12a), it is
  // kept in the position for the improving test of the node two plies below.
  int static_value;
  if (in_check) {
    static_value = ply - MATE_SCORE;
  } else if (data) {
    static_value = hash_entry_eval(data);
  } else {
    static_value = evaluate(sd);
    if (use_tt) set_hash_data(sd, 0, 0, static_value, EVAL_ONLY_DEPTH, ply, BOUND_NONE);
  }

  // Step 12a. Correction history: the evaluation is off in ways that repeat across positions
  // sharing their pawns or their pieces, and the searches below them have measured by how
  // much. The pruning decisions and the improving test read the corrected value; the table
  // and the correction's own learning keep the raw one.
  const int corrected_value = in_check ? static_value : corrected_eval(sd, static_value);
  pos->static_eval = i16(corrected_value);

  // Step 13. Improving: better than our last turn, so late quiet moves deserve more trust.
  const int improving = !in_check && ply >= 2 && corrected_value >= (pos - 2)->static_eval;

  // Step 14. The estimate: the static value corrected by what the table knows.
  int estimate = corrected_value;
  if (data && !in_check && _bound_improves(hash_bound, hash_score, estimate))
    estimate = hash_score;

  move_list_t ml;

  // Node-level pruning. Not in check (the static value means nothing there), not while
  // beta is a mate score (a refutation must be searched out, not guessed), and not in the
  // searches that already run with a decision pending (null move, singular, internal).
  if (pruning && !in_check && beta >= MATED_BOUND && beta <= MATE_BOUND) {
    if (!pv_node) {
      // Step 15.1. Razoring: far below beta near the leaves, only a tactic can help, and
      // the quiescence search looks at every one.
      if (depth <= RAZOR_DEPTH && estimate + RAZOR_MARGIN < beta) {
        const int s = qsearch(sd, 0, alpha, beta, 0, ply);
        if (s < beta) return s;
      }

      // With only pawns left zugzwang is common: doing nothing may be the best move, and
      // then neither a null move nor a large margin proves anything.
      if (non_pawn_material(pos)) {
        // Step 15.2. Reverse futility: so far above beta near the leaves that the opponent
        // cannot recover in the plies left.
        if (depth <= RFP_DEPTH && estimate >= beta + RFP_MARGIN * depth) return estimate;

        // Step 15.3. Null move: if passing still keeps us above beta in a shallower search,
        // a real move will too.
        if (depth > NULL_MOVE_DEPTH && estimate >= beta) {
          const int margin_plies =
              std::min((estimate - beta) / NULL_MOVE_MARGIN_DIVISOR, NULL_MOVE_MARGIN_PLIES);
          const int r =
              NULL_MOVE_BASE_REDUCTION + depth / NULL_MOVE_DEPTH_DIVISOR + margin_plies;
          make_null_move(sd);
          const int s = -pvs(sd, 0, 0, -beta, 1 - beta, depth - r, ply + 1, 0, 0, !cut_node);
          undo_move(sd);
          if (search_status.stop.load(std::memory_order_relaxed)) return 0;
          // A mate found after passing is an artefact of the pass, not a proof.
          if (s >= beta) return _is_mate_score(s) ? beta : s;
        }
      }

      // Step 15.4. ProbCut: a good capture that beats beta by a margin in a shallow search
      // will beat beta in the full one. The quiescence search first screens the capture
      // cheaply; the reduced search confirms it.
      if (depth > PROBCUT_DEPTH) {
        const int pc_beta = beta + PROBCUT_MARGIN;
        init_move_list(&ml, 0, 0);
        for (move_t entry; (entry = next_move(&ml, sd, hash_move, depth, ply)) != 0;) {
          const move_t move = entry & 0xffff;
          if (move & QUIET_FLAG) continue;
          // The capture must win what the margin asks for above the static value.
          if (SEE(pos, move, 0) < pc_beta - corrected_value) continue;
          if (!legal_move(pos, move)) continue;
          make_move(sd, move);
          int s = -qsearch(sd, 0, -pc_beta, 1 - pc_beta, 0, ply + 1);
          if (s >= pc_beta)
            s = -pvs(sd, 0, 0, -pc_beta, 1 - pc_beta, depth - PROBCUT_REDUCTION, ply + 1, 1, 0,
                     !cut_node);
          undo_move(sd);
          if (s >= pc_beta) return s;
        }
      }
    }

    // Step 16. Internal iterative deepening: a PV node without a table move would search
    // its moves in a poor order; a shallower search finds a first move worth trying.
    if (pv_node && depth > IID_DEPTH && is_no_move(hash_move)) {
      pvs(sd, 0, 1, alpha, beta, depth - IID_REDUCTION, ply, 0, 0);
      // The entry is read whole again: the singular test weighs its bound and depth against
      // its score, and the score probed before belongs to another entry (an evaluation-only
      // one holds 0).
      data = use_tt ? get_hash_data(sd) : 0;
      hash_move = data ? hash_entry_move(data) : 0;
      hash_bound = data ? hash_entry_bound(data) : 0;
      hash_score = data ? hash_entry_score(data, ply) : -MATE_SCORE;
    }
  }

  // Step 17. Move loop set-up. The loop's reductions and history updates take the node's
  // threat set from the list, which the picker may have filled already.
  init_move_list(&ml, 1, in_check);
  int bound = BOUND_UPPER;
  int best_score = std::max(ply - MATE_SCORE, tb_floor);
  move_t best_move = hash_move;
  int move_count = 0;
  int searched = 0;
  move_t quiets[MAX_QUIETS];
  int quiet_count = 0;
  move_t captures[MAX_CAPTURES];
  int capture_count = 0;
  sd->killer_moves[ply + 1][0] = 0;
  sd->killer_moves[ply + 1][1] = 0;

  const bool main_pv = sd->thread_id == 0 && pv_node;

  // Step 18. Moves.
  for (move_t entry; (entry = next_move(&ml, sd, hash_move, depth, ply)) != 0;) {
    const move_t move = entry & 0xffff;
    const bool quiet = (move & QUIET_FLAG) != 0;

    // Step 19. Selection and pruning.
    if (same_move(move, excluded)) continue;
    // At the root: only the moves asked for, and not the lines already chosen.
    if (root && skip_root_move(sd, move)) continue;
    move_count += 1;

    // Only off the principal variation (the root is on it): there the score is exact and
    // may be reported, so a good move left out would make the line's score that of a
    // worse one; off it a score is only a bound, searched again on the principal variation
    // when it beats alpha. Only once a move has been searched, and only while the best
    // score so far is no mate against us: a move left out is then no better than one
    // already tried, but a node whose searched moves are all mated would return a mate it
    // has not proved.
    if (!pv_node && searched > 0 && best_score > MATED_BOUND) {
      if (quiet) {
        // Late-move pruning: ordering puts the promising quiet moves first; past a count
        // that grows with depth the rest of the stage is not worth a search.
        if (depth <= LMP_MAX_DEPTH && move_count > lmp[improving][depth]) {
          ml.index = ml.count;
          continue;
        }
        // Continuation-history pruning: near the leaves a quiet move that has never done
        // well after these moves is not searched.
        if (depth <= CMH_PRUNE_DEPTH) {
          const int index = _cmh_index(pos, move);
          const bool promising =
              (cmh[0] && cmh[0][index] >= 0) || (cmh[1] && cmh[1][index] >= 0);
          if (!promising) continue;
        }
        // Exchange pruning: a quiet move that hangs material, by more the deeper we are.
        if (SEE(pos, move, 1) < -SEE_QUIET_MARGIN * (depth - 1) * (depth - 1)) continue;
      }
      // Losing captures: the picker carries their exchange value along.
      if (ml.stage == STAGE_BAD_CAPTURES && entry_score(entry) < -BAD_CAPTURE_MARGIN * depth)
        continue;
    }

    if (!legal_move(pos, move)) {
      move_count -= 1;
      continue;
    }
    if (root && sd->thread_id == 0) report_current_move(depth, move, move_count);

    // Step 20. Extensions.
    int extension = 0;
    if (depth > SINGULAR_DEPTH && !excluded && same_move(move, hash_move) && !root &&
        !_is_mate_score(hash_score) && hash_entry_bound(data) == BOUND_LOWER &&
        hash_entry_depth(data) >= depth - SINGULAR_TT_DEPTH_SLACK) {
      // Singular extension: when every other move falls clearly short of the table move's
      // bound, the node hangs on this one move, and it gets a ply more.
      const int s_beta = hash_score - depth;
      const int s = pvs(sd, 0, 0, s_beta - 1, s_beta, depth / 2, ply, 0, move, cut_node);
      if (s < s_beta) {
        extension = 1;
        // Step 20a. Double and triple extensions: the further the others fall short, the
        // more the node depends on this move. Off the principal variation only, and only a
        // few times along a line, so that extended lines cannot deepen without end.
        if (!pv_node && sd->multi_extensions[ply] < MULTI_EXTENSION_LIMIT &&
            s < s_beta - DOUBLE_EXTENSION_MARGIN)
          extension = quiet && s < s_beta - TRIPLE_EXTENSION_MARGIN ? 3 : 2;
      } else if (s_beta >= beta && !pv_node) {
        // Step 20b. Multi-cut: the table move and another one both beat beta in a shallower
        // search, so the node is very likely to fail high whichever is best.
        return s_beta;
      } else if (hash_score >= beta) {
        // Step 20c. Negative extension: the table move is expected to cut without being the
        // only good move, so it is searched shallower and the others get their chance.
        extension = -NEGATIVE_EXTENSION;
      }
    } else if (quiet && cmh[0] && cmh[1]) {
      // History extension: a quiet move that has been strong after both previous moves.
      const int index = _cmh_index(pos, move);
      if (cmh[0][index] > HISTORY_EXTENSION_LIMIT && cmh[1][index] > HISTORY_EXTENSION_LIMIT)
        extension = 1;
    }
    const int new_depth = depth - 1 + extension;

    // Step 21. Make the move.
    sd->multi_extensions[ply + 1] = sd->multi_extensions[ply] + (extension > 1);
    prefetch_hash(key_after_hint(sd, move));
    make_move(sd, move);
    searched += 1;
    if (main_pv) pv[ply + 1][0] = 0;

    // Step 22. Search: the first move with the full window, the others with a null window
    // (reduced for late quiet moves) and again in full only when they might be better.
    int s;
    if (searched == 1) {
      s = -pvs(sd, 0, pv_node, -beta, -alpha, new_depth, ply + 1, 1, 0, !pv_node && !cut_node);
    } else {
      int r = 0;
      if (depth > LMR_DEPTH && quiet) {
        r = lmr[std::min(depth, LMR_DEPTHS - 1)][std::min(searched, LMR_MOVES - 1)];
        if (!improving) r += 1;
        if (r != 0 && pv_node) r -= 1;
        if (cut_node) r += 1;
        const u64 threats = node_threats(&ml.threats, pos);
        r -= get_h_score(sd, pos, cmh, move, threats) / LMR_HISTORY_DIVISOR;
        if (r >= new_depth)
          r = new_depth - 1;
        else if (r < 0)
          r = 0;
      }
      // A reduced search expects the cut that makes the move not worth a full one.
      s = -pvs(sd, 0, 0, -alpha - 1, -alpha, new_depth - r, ply + 1, 1, 0, r != 0 || !cut_node);
      if (r != 0 && s > alpha)
        s = -pvs(sd, 0, 0, -alpha - 1, -alpha, new_depth, ply + 1, 1, 0, !cut_node);
      if (s > alpha && s < beta) s = -pvs(sd, 0, 1, -beta, -alpha, new_depth, ply + 1, 1, 0);
    }

    // Step 23. Take it back; a stopped search unwinds without touching anything.
    undo_move(sd);
    if (search_status.stop.load(std::memory_order_relaxed)) return 0;

    // Step 24. A better move.
    if (s > best_score) {
      best_score = s;
      if (s > alpha) {
        best_move = move;
        if (main_pv) {
          if (root) {
            // The clock follows the best line only; the others leave its instability alone.
            if (sd->root_line == 0) {
              const int instability = search_status.instability;
              if (!same_move(move, pv[0][0]))
                _publish(&search_status.instability, ROOT_INSTABILITY);
              else if (instability > 0)
                _publish(&search_status.instability, instability - 1);
            }
            _publish(&search_status.score, s);
            _publish(&search_status.score_bound, s >= beta ? BOUND_LOWER : BOUND_EXACT);
            _publish(&search_status.depth, depth);
          }
          update_pv(move, ply);
        }
        alpha = s;
        bound = BOUND_EXACT;
        if (alpha >= beta) {
          bound = BOUND_LOWER;
          const int bonus = history_bonus(s > beta + BIG_CUTOFF_MARGIN ? depth + 1 : depth);
          if (quiet) {
            set_killer_move(sd, move, ply);
            set_counter_move(sd, move);
            const u64 t = node_threats(&ml.threats, pos);
            add_to_history(sd, cmh, move, bonus, t);
            for (int i = 0; i < quiet_count; i++) add_to_history(sd, cmh, quiets[i], -bonus, t);
          } else if (!move_promotion(move)) {
            add_to_capture_history(sd, move, bonus);
          }
          // The captures tried before did not cut, whichever move did.
          for (int i = 0; i < capture_count; i++) add_to_capture_history(sd, captures[i], -bonus);
          break;
        }
      }
    }

    // Step 25. Moves that failed to cut are penalised if a later one does: quiet moves in
    // their history, captures in theirs.
    if (quiet && quiet_count < MAX_QUIETS) quiets[quiet_count++] = move;
    if (!quiet && !move_promotion(move) && capture_count < MAX_CAPTURES)
      captures[capture_count++] = move;
  }

  // Step 26. No move: mate or stalemate. With a move excluded, the excluded move was the
  // only one, which makes the rest as bad as being mated.
  if (searched == 0) return (in_check || excluded) ? ply - MATE_SCORE : 0;

  // The table's bounds over the search's own value. A floor that no move beat is what the
  // table proves, a lower bound; a ceiling that cut the search's value down is an upper one.
  if (tb_floor > -MATE_SCORE && best_score == tb_floor && bound == BOUND_UPPER)
    bound = BOUND_LOWER;
  if (best_score > tb_ceiling) {
    best_score = tb_ceiling;
    bound = BOUND_UPPER;
  }

  // Step 26a. Correction history learns the gap between the result and the raw static
  // value where the bound says which way the evaluation erred, unless the best move is a
  // capture or a promotion: material won on the board is the search's finding, not an
  // error of the evaluation. A search with a move left out, or a root leaving lines out,
  // has not searched the whole node.
  if (!in_check && use_tt && !(root && sd->root_line > 0) &&
      (bound == BOUND_UPPER || (best_move & QUIET_FLAG)) &&
      correction_learns(bound, best_score, static_value))
    update_correction_history(sd, best_score - static_value, depth);

  // Step 27-28. Store and return. A root that left out the lines already chosen would put
  // a lesser move in the slot that orders the best line first next time.
  if (use_tt && !(root && sd->root_line > 0))
    set_hash_data(sd, best_move, best_score, static_value, depth, ply, bound);
  return best_score;
}

}  // namespace orvane
