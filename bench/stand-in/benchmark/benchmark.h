#pragma once

// A stand-in for Google Benchmark in cross builds, where Debian packages the
// library for the build machine only. It offers the part of Google Benchmark's
// interface these benchmarks use, with the same meaning: a benchmark runs for a
// growing number of iterations until it has run long enough (0.5 s), and reports
// wall time, CPU time of its thread and bytes per second per iteration, as medians
// of --benchmark_repetitions runs. Nothing else of Google Benchmark is here.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// Keeps the compiler from dropping a computation whose result is unused.
template <class T>
inline void DoNotOptimize(T&& value) {
  asm volatile("" : : "m"(value) : "memory");
}

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class State {
 public:
  explicit State(std::int64_t iterations) : max_iterations_(iterations) {}

  struct Sentinel {};
  // The loop variable's type; marked so that an unused "for (auto _ : state)" is fine.
  struct __attribute__((unused)) Value {};
  class Iterator {
   public:
    explicit Iterator(std::int64_t left) : left_(left) {}
    bool operator!=(Sentinel) const { return left_ > 0; }
    void operator++() { --left_; }
    Value operator*() const { return {}; }

   private:
    std::int64_t left_;
  };
  // The clock runs from the first step of the loop to its end.
  Iterator begin();
  Sentinel end();

  std::int64_t iterations() const { return max_iterations_; }
  void SetBytesProcessed(std::int64_t bytes) { bytes_processed_ = bytes; }
  void SkipWithError(const char* message) {
    if (error_.empty()) error_ = message;
  }

  std::map<std::string, double> counters;

  // For the runner.
  std::int64_t bytes_processed() const { return bytes_processed_; }
  const std::string& error() const { return error_; }
  double start_wall = 0, start_cpu = 0;

 private:
  std::int64_t max_iterations_;
  std::int64_t bytes_processed_ = 0;
  std::string error_;
};

class Benchmark {
 public:
  Benchmark(std::string name, void (*body)(State&)) : name_(std::move(name)), function_(body) {}
  Benchmark* Unit(TimeUnit unit) {
    unit_ = unit;
    return this;
  }
  Benchmark* UseRealTime() {
    real_time_ = true;
    return this;
  }

  const std::string& name() const { return name_; }
  void (*function() const)(State&) { return function_; }
  TimeUnit unit() const { return unit_; }
  bool real_time() const { return real_time_; }

 private:
  std::string name_;
  void (*function_)(State&);
  TimeUnit unit_ = kNanosecond;
  bool real_time_ = false;
};

Benchmark* RegisterBenchmark(const char* name, void (*function)(State&));
int RunSpecifiedBenchmarks(int argc, char** argv);

}  // namespace benchmark

#define TOVRIN_BENCHMARK_CONCAT2(a, b) a##b
#define TOVRIN_BENCHMARK_CONCAT(a, b) TOVRIN_BENCHMARK_CONCAT2(a, b)
#define BENCHMARK(function)                                                                 \
  [[maybe_unused]] static ::benchmark::Benchmark* TOVRIN_BENCHMARK_CONCAT(benchmark_, __LINE__) = \
      ::benchmark::RegisterBenchmark(#function, function)
