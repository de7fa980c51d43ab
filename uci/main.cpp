#include "uci/uci.h"

int main() {
  orvane::init_tables();
  return orvane::uci();
}
