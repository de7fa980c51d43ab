// What an action prints on standard output, for commands that answer by printing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace testing_support {

template <class F>
std::string output_of(F&& action) {
  testing::internal::CaptureStdout();
  std::forward<F>(action)();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace testing_support
