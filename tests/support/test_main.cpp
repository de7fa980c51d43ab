#include <gtest/gtest.h>

#include "board/make.h"
#include "uci/uci.h"

int main(int argc, char** argv) {
  orvane::init_tables();
  // The engine draws its keys when it starts; tests that never reset keys still need real
  // ones, or every position would share key 0 in the hash tables.
  orvane::init_z_keys();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
