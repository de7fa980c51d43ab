// The Chess960 setting for the length of a scope, so that a failing test cannot leave it
// on for the tests after it.
#pragma once

#include "board/castling.h"

namespace testing_support {

class chess960_setting {
 public:
  explicit chess960_setting(bool on) : before_(orvane::chess960_mode()) {
    orvane::set_chess960_mode(on);
  }
  ~chess960_setting() { orvane::set_chess960_mode(before_); }
  chess960_setting(const chess960_setting&) = delete;
  chess960_setting& operator=(const chess960_setting&) = delete;

 private:
  bool before_;
};

}  // namespace testing_support
