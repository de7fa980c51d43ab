// orvane-choice: prints the name of the build the launcher would start on this processor
// ("sse", "no-popcnt" or "bmi2"), with the launcher's own rules, ORVANE_BUILD included, so
// that a build of one program (the makefile's) makes the one the launcher would run.
#include <cstdio>
#include <cstdlib>

#include "launcher/cpu.h"

int main(int argc, char** argv) {
  using namespace orvane::launcher;
  const launch_t launch = choose_launch(detect_cpu(), argc, argv, std::getenv("ORVANE_BUILD"));
  if (launch.build == build_t::none) {
    std::fprintf(stderr, "orvane-choice: no build named \"%.*s\": choose sse, no-popcnt or bmi2\n",
                 int(launch.forced.size()), launch.forced.data());
    return 1;
  }
  std::printf("%s\n", build_name(launch.build));
  return 0;
}
