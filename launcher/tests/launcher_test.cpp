// The launcher: its choice for processors of every kind, and over pipes that it is
// indistinguishable from the program it starts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/cpu.h"
#include "tests/support/engine_process.h"
#include "uci/version.h"

namespace orvane::launcher {
namespace {

namespace fs = std::filesystem;
using testing_support::engine_process;

// ---------------------------------------------------------------------------------------
// The choice

struct processor_case {
  // Label printed when a check on this row fails; the checks themselves don't use it.
  const char* what;
  cpu_t cpu;
  // Expected from best_build, and equally from choose_launch when neither an argument nor the
  // variable forces a build.
  build_t best;
};

// Fields: popcnt, bmi2, avx2 (usable), vendor, family.
constexpr processor_case processors[] = {
    {"Intel Haswell", {true, true, true, vendor_t::intel, 6}, build_t::bmi2},
    {"Intel Nehalem, before BMI2", {true, false, false, vendor_t::intel, 6}, build_t::sse},
    {"Intel Core 2, before POPCNT", {false, false, false, vendor_t::intel, 6}, build_t::no_popcnt},
    {"AMD Excavator, BMI2 with a slow pext", {true, true, true, vendor_t::amd, 0x15}, build_t::sse},
    {"AMD Zen 2", {true, true, true, vendor_t::amd, 0x17}, build_t::sse},
    {"AMD Zen 3", {true, true, true, vendor_t::amd, 0x19}, build_t::bmi2},
    {"AMD Zen 5", {true, true, true, vendor_t::amd, 0x1a}, build_t::bmi2},
    {"AMD K8, before POPCNT", {false, false, false, vendor_t::amd, 0xf}, build_t::no_popcnt},
    {"Hygon Dhyana, a first Zen", {true, true, true, vendor_t::other, 0x18}, build_t::sse},
    {"BMI2 without POPCNT, as a virtual machine may show", {false, true, true, vendor_t::intel, 6},
     build_t::no_popcnt},
    {"Intel Haswell under a system that does not save the AVX registers",
     {true, true, false, vendor_t::intel, 6}, build_t::sse},
    {"AMD Zen 3 with AVX2 hidden by a virtual machine", {true, true, false, vendor_t::amd, 0x19},
     build_t::sse},
    {"AVX2 without BMI2, as a virtual machine may show", {true, false, true, vendor_t::intel, 6},
     build_t::sse},
};

// Runs each description through best_build and then through choose_launch with nothing to force a
// name, so the two can't drift apart. The forced name must be empty, and first_arg is 1 because
// argv[0] is the program's own name and isn't passed on.
TEST(LauncherChoice, FastestBuildForEachProcessor) {
  for (const auto& p : processors) {
    EXPECT_EQ(best_build(p.cpu), p.best) << p.what;
    const char* argv[] = {"orvane"};
    const launch_t launch = choose_launch(p.cpu, 1, argv, nullptr);
    EXPECT_EQ(launch.build, p.best) << p.what;
    EXPECT_TRUE(launch.forced.empty()) << p.what;
    EXPECT_EQ(launch.first_arg, 1) << p.what;
  }
}

// The words of cpuid and xgetbv that make AVX2 usable: all three are needed.
TEST(LauncherChoice, Avx2NeedsTheProcessorAndTheSystem) {
  constexpr unsigned avx2 = 1u << 5, osxsave = 1u << 27;
  struct avx2_case {
    const char* what;
    unsigned leaf1_ecx, leaf7_ebx;
    unsigned long long xcr0;
    bool usable;
  };
  // 0x7 sets XCR0 bits 0 to 2; 0x3 lacks bit 2 and 0x5 lacks bit 1, so each fails on one missing
  // half. The filler bits avoid the ones tested: 0x10000001 is bits 28 and 0, not 27, and 0x108 is
  // bits 8 and 3, not 5.
  const avx2_case cases[] = {
      {"everything", osxsave, avx2, 0x7, true},
      {"everything, other bits around", osxsave | 0x10000001u, avx2 | 0x108u, 0xe7, true},
      {"no AVX2", osxsave, 0x108u, 0x7, false},
      {"no OSXSAVE", 0x10000001u, avx2, 0x7, false},
      {"the upper halves not saved", osxsave, avx2, 0x3, false},
      {"the SSE state not saved", osxsave, avx2, 0x5, false},
      {"nothing saved", osxsave, avx2, 0x0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(avx2_usable(c.leaf1_ecx, c.leaf7_ebx, c.xcr0), c.usable) << c.what;
}

TEST(LauncherChoice, ForcedBuildAndTheArgumentsPassedOn) {
  const cpu_t zen3{true, true, true, vendor_t::amd, 0x19};
  const cpu_t core2{false, false, false, vendor_t::intel, 6};
  struct force_case {
    cpu_t cpu;
    std::vector<const char*> argv;
    const char* env;
    build_t build;
    int first_arg;
  };
  // An empty variable counts as unset, but an empty name after "--build=" still forces: it beats
  // the variable's "sse", yields none, and is taken off the arguments (first_arg 2). Names match
  // by exact case, and the option counts only in first place, so "bench --build=sse" leaves the
  // choice to the processor.
  const force_case cases[] = {
      {zen3, {"orvane"}, "sse", build_t::sse, 1},
      {zen3, {"orvane"}, "no-popcnt", build_t::no_popcnt, 1},
      {core2, {"orvane"}, "bmi2", build_t::bmi2, 1},  // forced, whether it runs or not
      {zen3, {"orvane"}, "", build_t::bmi2, 1},       // empty: as if unset
      {zen3, {"orvane", "--build=no-popcnt"}, nullptr, build_t::no_popcnt, 2},
      {zen3, {"orvane", "--build=sse", "bench", "9"}, "bmi2", build_t::sse, 2},
      {core2, {"orvane", "bench", "9"}, nullptr, build_t::no_popcnt, 1},
      {core2, {"orvane", "bench", "--build=sse"}, nullptr, build_t::no_popcnt, 1},
      {zen3, {"orvane", "--build"}, nullptr, build_t::bmi2, 1},  // no name: the engine's
      {zen3, {"orvane"}, "SSE", build_t::none, 1},
      {zen3, {"orvane"}, "fast", build_t::none, 1},
      {zen3, {"orvane", "--build="}, "sse", build_t::none, 2},
  };
  for (const auto& c : cases) {
    // The null test comes first because building a std::string from a null pointer is undefined.
    std::string trace = "env " + std::string(c.env ? c.env : "(unset)") + ", args";
    for (const char* a : c.argv) trace += std::string(" ") + a;
    SCOPED_TRACE(trace);
    // These vectors have no closing null pointer, unlike main's argv, so choose_launch has to stop
    // at argc.
    const launch_t launch = choose_launch(c.cpu, int(c.argv.size()), c.argv.data(), c.env);
    EXPECT_EQ(launch.build, c.build);
    EXPECT_EQ(launch.first_arg, c.first_arg);
  }
}

TEST(LauncherChoice, BuildNames) {
  for (build_t b : {build_t::no_popcnt, build_t::sse, build_t::bmi2})
    EXPECT_EQ(build_named(build_name(b)), b);
  // The enumerator none has no name that can be asked for: the word "none" is as unknown as any
  // other.
  EXPECT_EQ(build_named("none"), build_t::none);
  EXPECT_EQ(build_named(""), build_t::none);
}

// ---------------------------------------------------------------------------------------
// The launcher over pipes

// Sets an environment variable for the programs the test starts, and restores it.
struct scoped_env {
  scoped_env(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the setenv or unsetenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~scoped_env() {
    // An absent old value is kept apart from an empty one, so a variable that was unset becomes
    // unset again, not set to "".
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps after a later scope had changed it.
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

std::string program_of(build_t build) {
  return std::string(ORVANE_PROGRAM_DIR) + "/orvane-" + build_name(build);
}

// Everything the program prints for the input, up to its exit, which must be clean.
std::vector<std::string> session(const std::string& path, const std::vector<std::string>& args,
                                 const std::string& input) {
  engine_process p(path, args);
  // An ASSERT can't be used in a function that returns a value, so a failed start is recorded and
  // the function goes on.
  EXPECT_TRUE(p.started()) << path;
  p.send(input);
  std::vector<std::string> lines;
  while (auto line = p.read_line()) lines.push_back(*line);
  // Waited for only after the output has been read to its end; a child blocked on a full pipe
  // would never exit.
  EXPECT_EQ(p.wait_exit(), 0) << path;
  return lines;
}

// The builds this processor can run.
std::vector<build_t> runnable_builds() {
  // Asks what can run, not what is best: an AMD Zen 2 gets all three builds here although
  // best_build picks sse for it.
  const cpu_t cpu = detect_cpu();
  std::vector<build_t> builds{build_t::no_popcnt};
  if (cpu.popcnt) builds.push_back(build_t::sse);
  if (cpu.popcnt && cpu.bmi2 && cpu.avx2) builds.push_back(build_t::bmi2);
  return builds;
}

constexpr const char* uci_session = "uci\nquit\n";

TEST(Launcher, AnswersUciExactlyAsTheChosenProgram) {
  // Null removes the variable, so a build forced in the shell that runs the tests can't decide the
  // outcome.
  scoped_env unforced("ORVANE_BUILD", nullptr);
  const std::vector<std::string> direct =
      session(program_of(best_build(detect_cpu())), {}, uci_session);
  // Without this, two programs that both printed nothing would compare equal and pass.
  ASSERT_GT(direct.size(), 3u);
  EXPECT_EQ(session(ORVANE_LAUNCHER, {}, uci_session), direct);
}

TEST(Launcher, ForcedBuildIsTheOneThatAnswers) {
  const std::pair<build_t, const char*> tags[] = {
      {build_t::no_popcnt, "NO-POPCNT"}, {build_t::sse, "SSE"}, {build_t::bmi2, "BMI2"}};
  const std::vector<build_t> runnable = runnable_builds();
  for (const auto& [build, tag] : tags) {
    // A build with instructions this processor lacks could not answer even when started directly,
    // so it is skipped.
    if (std::find(runnable.begin(), runnable.end(), build) == runnable.end()) continue;
    const std::string name = build_name(build);
    SCOPED_TRACE(name);
    const std::vector<std::string> direct = session(program_of(build), {}, uci_session);
    ASSERT_GT(direct.size(), 3u);
    // Ties the file name to the build inside it; the comparisons below then show which build the
    // launcher started.
    EXPECT_NE(std::find(direct.begin(), direct.end(), std::string("id name ") + engine_name + " " + tag),
              direct.end());
    {
      // The inner scope restores the variable before the next scoped_env saves and changes it.
      scoped_env forced("ORVANE_BUILD", name.c_str());
      EXPECT_EQ(session(ORVANE_LAUNCHER, {}, uci_session), direct);
    }
    // The argument wins over the variable.
    scoped_env other("ORVANE_BUILD", build == build_t::sse ? "no-popcnt" : "sse");
    EXPECT_EQ(session(ORVANE_LAUNCHER, {"--build=" + name}, uci_session), direct);
  }
}

// The engine's own arguments arrive unchanged: the bench it runs from the shell counts the
// same nodes as the program started directly.
TEST(Launcher, PassesTheArgumentsOn) {
  scoped_env unforced("ORVANE_BUILD", nullptr);
  const std::vector<std::string> bench = {"bench", "3", "4"};
  // Keeps the line up to " nodes" and drops the rest, so only the count is compared.
  const auto nodes = [](const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      if (line.rfind("bench: ", 0) == 0) return line.substr(0, line.find(" nodes"));
    return std::string("(no bench line)");
  };
  const std::string direct = nodes(session(program_of(build_t::no_popcnt), bench, ""));
  ASSERT_NE(direct, "(no bench line)");
  // Unforced, the launcher may start another build than no-popcnt, so this also needs every build
  // to count the same nodes.
  EXPECT_EQ(nodes(session(ORVANE_LAUNCHER, bench, "")), direct);
  std::vector<std::string> forced = {"--build=no-popcnt"};
  // The option has to come before the bench arguments, since choose_launch looks for it only in
  // first place.
  forced.insert(forced.end(), bench.begin(), bench.end());
  EXPECT_EQ(nodes(session(ORVANE_LAUNCHER, forced, "")), direct);
}

// What a command prints on standard error, and its exit code.
std::pair<std::string, int> run_for_errors(const std::string& command) {
  // The order of redirections matters: standard error is pointed at the pipe first, then standard
  // output is discarded. Reversed, both would be lost. Empty input lets a program that does start
  // reach end of file instead of waiting.
  FILE* p = popen((command + " 2>&1 >/dev/null </dev/null").c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {"", -1};
  std::string err;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) err += buffer;
  const int status = pclose(p);
  // A command ended by a signal has no exit code and gives -1, which can't be mistaken for the
  // launcher's 1.
  return {err, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

int line_count(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST(Launcher, UnknownBuildOrMissingProgramIsOneErrorLine) {
  scoped_env unforced("ORVANE_BUILD", nullptr);
  // Quoted for the shell, so a path with spaces stays one word.
  const std::string launcher = std::string("'") + ORVANE_LAUNCHER + "'";
  for (const std::string& command :
       {"ORVANE_BUILD=fast " + launcher, launcher + " --build=avx512 uci"}) {
    SCOPED_TRACE(command);
    const auto [err, code] = run_for_errors(command);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_NE(err.find("sse, no-popcnt or bmi2"), std::string::npos) << err;
  }

  // A copy of the launcher alone in a folder finds no program beside it.
  std::string dir = (fs::temp_directory_path() / "orvane-launcher-XXXXXX").string();
  // mkdtemp replaces the X's in place, so dir holds the real folder name from here on.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // A real copy, not a symbolic link: the launcher finds its folder through /proc/self/exe, which
  // would resolve a link back to the folder that has the programs.
  fs::copy_file(ORVANE_LAUNCHER, dir + "/orvane");
  const auto [err, code] = run_for_errors("'" + dir + "/orvane'");
  fs::remove_all(dir);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(line_count(err), 1) << err;
  // The check stops at "orvane-" because the build named after it depends on the processor running
  // the test.
  EXPECT_NE(err.find(dir + "/orvane-"), std::string::npos) << err;
}

}  // namespace
}  // namespace orvane::launcher
