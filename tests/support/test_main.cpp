#include <gtest/gtest.h>

#include "uci/uci.h"

int main(int argc, char** argv) {
  orvane::init_tables();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
