/*
 * Fills the tables before the command loop, whose result becomes the exit status.
 */
#include "uci/uci.h"

int main(int argc, char** argv) {
  orvane::init_tables();
  return orvane::uci(argc, argv);
}
