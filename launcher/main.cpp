// orvane: starts the build of the engine that runs fastest on this processor, found
// beside this program, in its place: the same process, standard input and output and
// arguments, so that an interface sees only the engine.
#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/cpu.h"

namespace {

using namespace orvane::launcher;

// The folder of this program: from the kernel, else from how it was called.
std::string _own_dir(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe = n > 0 ? std::string(path, size_t(n)) : std::string(argv0);
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const launch_t launch = choose_launch(detect_cpu(), argc, argv, std::getenv("ORVANE_BUILD"));
  if (launch.build == build_t::none) {
    std::fprintf(stderr, "orvane: no build named \"%.*s\": choose sse, no-popcnt or bmi2\n",
                 int(launch.forced.size()), launch.forced.data());
    return 1;
  }
  std::string program = _own_dir(argv[0]) + "/orvane-" + build_name(launch.build);
  std::vector<char*> args{program.data()};
  for (int i = launch.first_arg; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::fprintf(stderr, "orvane: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
