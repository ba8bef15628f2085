// The stand-in's runner and main(): see benchmark/benchmark.h.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "benchmark/benchmark.h"

namespace benchmark {
namespace {

constexpr double kMinSeconds = 0.5;
constexpr std::int64_t kMaxIterations = 1'000'000'000;

// A function-local static, because the BENCHMARK macros register during static initialisation,
// possibly before this unit's own globals are built. The unique_ptr keeps each Benchmark at a
// fixed address when the vector grows, so the pointers handed out stay valid.
std::vector<std::unique_ptr<Benchmark>>& registry() {
  static std::vector<std::unique_ptr<Benchmark>> benchmarks;
  return benchmarks;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread, user and kernel.
double cpu_seconds() {
  FILETIME created, exited, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // FILETIME counts in steps of 100 nanoseconds, so ten million ticks make a second.
  return (ticks(kernel) + ticks(user)) / 1e7;
}

struct Run {
  std::int64_t iterations = 0;
  double wall = 0;
  double cpu = 0;
  std::int64_t bytes = 0;
  std::string error;
};

// The start readings come from begin(), so what a body does before its loop is not counted. Each
// run gets a fresh State, and an error or byte count cannot leak into the next one.
Run run_once(const Benchmark& benchmark, std::int64_t iterations) {
  State state(iterations);
  benchmark.function()(state);
  const double wall_end = wall_seconds();
  const double cpu_end = cpu_seconds();
  return Run{iterations, wall_end - state.start_wall, cpu_end - state.start_cpu, state.bytes_processed(),
             state.error()};
}

// As Google Benchmark does: grow the iteration count until a run lasts long enough.
Run measure(const Benchmark& benchmark) {
  std::int64_t iterations = 1;
  for (;;) {
    Run run = run_once(benchmark, iterations);
    const double seconds = benchmark.real_time() ? run.wall : run.cpu;
    // An error ends the search at once, and the iteration limit stops bodies too quick to ever
    // reach the minimum time.
    if (!run.error.empty() || seconds >= kMinSeconds || iterations >= kMaxIterations) return run;
    // Aims 40% past the minimum so that the next run is likely to be enough, but grows at most
    // tenfold, since very short timings are unreliable. After 100 iterations in 0.35 s the factor
    // is 2 and the next run has 201; after 0.02 s the factor of 35 is cut to 10, giving 1001. A
    // reading of zero, which a coarse CPU clock can give, also means tenfold.
    const double factor = seconds <= 0 ? 10.0 : std::min(10.0, std::max(1.4 * kMinSeconds / seconds, 1.1));
    // The added 1 guarantees progress: one iteration of 0.49 s gives 1.43, which truncates back to
    // 1.
    iterations = std::min(kMaxIterations, static_cast<std::int64_t>(static_cast<double>(iterations) * factor) + 1);
  }
}

// Takes a copy because sorting reorders it. The list must not be empty; the caller makes at least
// one run and skips failed benchmarks. For 3, 1, 2, 10 the result is 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* unit_name(TimeUnit unit) {
  switch (unit) {
    case kSecond: return "s";
    case kMillisecond: return "ms";
    case kMicrosecond: return "us";
    default: return "ns";
  }
}

double in_unit(double seconds, TimeUnit unit) {
  switch (unit) {
    case kSecond: return seconds;
    case kMillisecond: return seconds * 1e3;
    case kMicrosecond: return seconds * 1e6;
    default: return seconds * 1e9;
  }
}

std::string rate_text(double bytes_per_second) {
  const char* units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
  int i = 0;
  // Steps are decimal, and the last unit takes whatever remains: 1,500,000 is divided twice and
  // prints as "1.5 MB/s".
  while (bytes_per_second >= 1000 && i < 3) {
    bytes_per_second /= 1000;
    ++i;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", bytes_per_second, units[i]);
  return text;
}

}  // namespace

State::Iterator State::begin() {
  start_wall = wall_seconds();
  start_cpu = cpu_seconds();
  return Iterator(max_iterations_);
}

// The end carries nothing, since the iterator compares only its own remaining count with zero.
State::Sentinel State::end() { return {}; }

Benchmark* RegisterBenchmark(const char* name, void (*function)(State&)) {
  registry().push_back(std::make_unique<Benchmark>(name, function));
  return registry().back().get();
}

int RunSpecifiedBenchmarks(int argc, char** argv) {
  int repetitions = 1;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    // 24 and 19 are the lengths of the option prefixes. Text that is not a number reads as 0 and
    // is raised to 1.
    if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
  }
  std::printf("%-40s %14s %14s %12s %12s\n", "Benchmark", "Time", "CPU", "Iterations", "Rate");
  int failures = 0;
  for (const auto& benchmark : registry()) {
    // The filter is a plain, case-sensitive substring, not a regular expression.
    if (!filter.empty() && benchmark->name().find(filter) == std::string::npos) continue;
    std::vector<double> wall, cpu, rate;
    std::int64_t iterations = 0;
    std::string error;
    for (int r = 0; r < repetitions && error.empty(); ++r) {
      const Run run = measure(*benchmark);
      error = run.error;
      iterations = run.iterations;
      const double per_iteration_wall = run.wall / static_cast<double>(run.iterations);
      const double per_iteration_cpu = run.cpu / static_cast<double>(run.iterations);
      wall.push_back(per_iteration_wall);
      cpu.push_back(per_iteration_cpu);
      const double seconds = benchmark->real_time() ? run.wall : run.cpu;
      // A body that sets no byte count gets rate 0, which leaves the column blank below.
      rate.push_back(seconds > 0 ? static_cast<double>(run.bytes) / seconds : 0);
    }
    if (!error.empty()) {
      std::printf("%-40s ERROR: %s\n", benchmark->name().c_str(), error.c_str());
      ++failures;
      continue;
    }
    const TimeUnit unit = benchmark->unit();
    std::printf("%-40s %11.3g %-2s %11.3g %-2s %12lld %12s\n",
                (benchmark->name() + (repetitions > 1 ? "_median" : "")).c_str(), in_unit(median(wall), unit),
                unit_name(unit), in_unit(median(cpu), unit), unit_name(unit), static_cast<long long>(iterations),
                median(rate) > 0 ? rate_text(median(rate)).c_str() : "");
    std::fflush(stdout);
  }
  // One failed benchmark makes the exit code 1, though the others still run.
  return failures == 0 ? 0 : 1;
}

}  // namespace benchmark

int main(int argc, char** argv) { return benchmark::RunSpecifiedBenchmarks(argc, argv); }
