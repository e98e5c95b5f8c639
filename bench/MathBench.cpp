// Our transcendental functions against the system's libm: per_value is the
// CPU time per value over an array of 1024 arguments from the instrument's
// range for each function. For each function:
//
//   Math/<f>/std         std::<f>, one value at a time
//   Math/<f>/scalar      veltrane::math::<f>, one value at a time
//   Math/<f>/array       veltrane::math::<f> over the array, best SIMD target
//   Math/<f>/array:<T>   the same pinned to target T (AVX3, AVX2, EMU128, ...)
//
// The scalar loops run over independent values, so they measure throughput,
// not the latency of one call.

#include "dsp/Math.h"
#include "dsp/MathArrays.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
namespace m = veltrane::math;

// The number of arguments per benchmark. perValue divides each iteration's time by it.
constexpr int kValues = 1024;

std::vector<double> spread (double lo, double hi)
{
    std::vector<double> v (kValues);
    for (int i = 0; i < kValues; ++i)
        v[(size_t) i] = lo + (hi - lo) * (double) ((i * 389) % kValues) / (double) kValues;
    return v;
}

void perValue (benchmark::State& state)
{
    // The rate counter multiplies kValues by the iteration count and divides by the time, and the
    // inversion turns that into time per value.
    state.counters["per_value"] = benchmark::Counter ((double) kValues, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One row per one-argument function: its argument range, the std form and the array form.
struct Function
{
    const char* name;
    double lo, hi;
    double (*standard) (double);
    void (*array) (const double*, double*, int) noexcept;
};

// Each lambda picks the double overload so that one plain function pointer can be stored. exp10 is
// the global function, not a std one. These ranges must match the registerInline calls below.
const Function kFunctions[] = {
    { "sin", 0.0, 6.283185307179586, [] (double x) { return std::sin (x); }, &m::sin },
    { "cos", 0.0, 6.283185307179586, [] (double x) { return std::cos (x); }, &m::cos },
    { "tan", 0.0, 1.5, [] (double x) { return std::tan (x); }, &m::tan },
    { "tanh", -3.0, 3.0, [] (double x) { return std::tanh (x); }, &m::tanh },
    { "exp", -16.0, 3.5, [] (double x) { return std::exp (x); }, &m::exp },
    { "exp2", -5.0, 5.0, [] (double x) { return std::exp2 (x); }, &m::exp2 },
    { "exp10", -5.0, 0.5, [] (double x) { return ::exp10 (x); }, &m::exp10 },
    { "log", 0.001, 1000.0, [] (double x) { return std::log (x); }, &m::log },
};

// f is reached through a pointer, so each value is a separate call. DoNotOptimize and
// ClobberMemory keep the stores from being dropped.
void runScalar (benchmark::State& state, double (*f) (double), const std::vector<double>& x)
{
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = f (x[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perValue (state);
}

// Our scalar functions are inline: call them directly so the loop sees them as
// the audio code will.
template <double (*F) (double) noexcept>
void runInline (benchmark::State& state, const std::vector<double>& x)
{
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = F (x[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perValue (state);
}

void runArray (benchmark::State& state, void (*f) (const double*, double*, int) noexcept, const std::vector<double>& x, std::int64_t target)
{
    // The pin lasts for this run only. Target 0 is what the plain /array runs pass.
    const m::targets::Scoped pinned (target);
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        f (x.data(), out.data(), (int) x.size());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    // Read after the loop, so the label names the target that actually ran.
    state.SetLabel (m::targets::active());
    perValue (state);
}

void powStandard (benchmark::State& state)
{
    // Both arrays use the same permutation, so x[i] and y[i] sit at the same fraction of their
    // ranges: x in [1, 20) rises with y in [-1, 0).
    const auto x = spread (1.0, 20.0), y = spread (-1.0, 0.0);
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = std::pow (x[i], y[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perValue (state);
}

void powScalar (benchmark::State& state)
{
    const auto x = spread (1.0, 20.0), y = spread (-1.0, 0.0);
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = m::pow (x[i], y[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perValue (state);
}

void powArray (benchmark::State& state, std::int64_t target)
{
    // Pinned before the inputs are built, the same as in runArray.
    const m::targets::Scoped pinned (target);
    const auto x = spread (1.0, 20.0), y = spread (-1.0, 0.0);
    std::vector<double> out (x.size());
    for (auto _ : state)
    {
        m::pow (x.data(), y.data(), out.data(), (int) x.size());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel (m::targets::active());
    perValue (state);
}

template <double (*F) (double) noexcept>
void registerInline (const char* name, const std::vector<double>& x)
{
    // x is copied into the lambda, so the arguments outlive this call.
    benchmark::RegisterBenchmark ((std::string ("Math/") + name + "/scalar").c_str(), [x] (benchmark::State& s) { runInline<F> (s, x); });
}

/** Registered at start-up, once the runnable targets are known. */
const bool registered = [] {
    // These runs cannot come from the kFunctions loop, because the function must be a compile-time
    // template argument, so their ranges are repeated here.
    registerInline<m::sin> ("sin", spread (0.0, 6.283185307179586));
    registerInline<m::cos> ("cos", spread (0.0, 6.283185307179586));
    registerInline<m::tan> ("tan", spread (0.0, 1.5));
    registerInline<m::tanh> ("tanh", spread (-3.0, 3.0));
    registerInline<m::exp> ("exp", spread (-16.0, 3.5));
    registerInline<m::exp2> ("exp2", spread (-5.0, 5.0));
    registerInline<m::exp10> ("exp10", spread (-5.0, 0.5));
    registerInline<m::log> ("log", spread (0.001, 1000.0));
    for (const auto& f : kFunctions)
    {
        // One argument array per function, copied into each registered lambda.
        const auto x = spread (f.lo, f.hi);
        const std::string base = std::string ("Math/") + f.name;
        benchmark::RegisterBenchmark ((base + "/std").c_str(), [x, f] (benchmark::State& s) { runScalar (s, f.standard, x); });
        benchmark::RegisterBenchmark ((base + "/array").c_str(), [x, f] (benchmark::State& s) { runArray (s, f.array, x, 0); });
        // One pinned variant for every target this machine can run.
        for (auto t : m::targets::runnable())
            benchmark::RegisterBenchmark ((base + "/array:" + m::targets::name (t)).c_str(),
                                          [x, f, t] (benchmark::State& s) { runArray (s, f.array, x, t); });
    }
    // pow takes two arguments, so it does not fit Function and is registered by hand.
    benchmark::RegisterBenchmark ("Math/pow/std", powStandard);
    benchmark::RegisterBenchmark ("Math/pow/scalar", powScalar);
    benchmark::RegisterBenchmark ("Math/pow/array", [] (benchmark::State& s) { powArray (s, 0); });
    for (auto t : m::targets::runnable())
        benchmark::RegisterBenchmark ((std::string ("Math/pow/array:") + m::targets::name (t)).c_str(),
                                      [t] (benchmark::State& s) { powArray (s, t); });
    // The value only forces the lambda to run during static initialisation, so the benchmarks
    // exist before main lists them.
    return true;
}();
} // namespace
