// The vector forms of our transcendental functions give the scalar form's
// bits on every SIMD target this processor runs: that is what lets a render
// come out the same on any machine, whichever instruction set the kernels
// pick. NaN results are compared as NaN (their payload is not part of the
// promise); everything else, signed zeros included, bit for bit.

#include "dsp/Math.h"
#include "dsp/MathArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace m = veltrane::math;

std::uint64_t bitsOf (double x)
{
    std::uint64_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

bool sameResult (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || bitsOf (a) == bitsOf (b);
}

/** Arguments for every function at once: the special values, the edges and
    seams of the algorithms, and a deterministic spread over each domain and
    far beyond it. */
std::vector<double> arguments()
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v { 0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 1.0, -1.0, 0.125, 19.06, 0.5, 2.0, 10.0,
                            3.141592653589793, 1.5707963267948966, 0.7853981633974483, 709.78, -708.4, -745.2, 1024.0,
                            -1075.0, 0x1p20, 0x1p60, 1.0e300, -1.0e300, inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    for (int i = 0; i < 20000; ++i)
    {
        const double u = (double) next() * 0x1p-53;
        v.push_back ((u - 0.5) * 16.0);                                  // LFO phases, tangents, tanh, levels
        v.push_back (std::exp2 ((double) next() * 0x1p-53 * 120.0 - 60.0) * ((next() & 1) != 0 ? -1.0 : 1.0)); // wide magnitudes
        v.push_back ((u - 0.5) * 2200.0);                                // the whole range of exp and exp2
    }
    // A slow ramp, as an LFO's phases run: most vectors of it lie within one
    // quadrant (where sin and cos form one polynomial), some straddle two.
    for (int i = 0; i < 4000; ++i)
        v.push_back (-0.5 + 0.002 * i);
    return v;
}

struct Unary
{
    const char* name;
    void (*array) (const double*, double*, int) noexcept;
    double (*scalar) (double) noexcept;
};

const Unary kUnary[] = {
    { "sin", &m::sin, &m::sin },       { "cos", &m::cos, &m::cos },     { "tan", &m::tan, &m::tan },
    { "tanh", &m::tanh, &m::tanh },    { "exp", &m::exp, &m::exp },     { "exp2", &m::exp2, &m::exp2 },
    { "exp10", &m::exp10, &m::exp10 }, { "log", &m::log, &m::log },
};

class MathTargets : public ::testing::TestWithParam<std::int64_t>
{
};

TEST (MathTargetsList, TheProcessorRunsTheBaselineAndReportsTheRest)
{
    const auto targets = m::targets::runnable();
    ASSERT_FALSE (targets.empty());
    std::string names;
    for (auto t : targets)
        names += std::string (m::targets::name (t)) + " ";
    std::cout << "  array functions run here on: " << names << "\n";
}

TEST_P (MathTargets, EveryFunctionGivesTheScalarBits)
{
    const m::targets::Scoped pinned (GetParam());
    const std::string target = m::targets::active();
    ASSERT_EQ (target, m::targets::name (GetParam()));

    const auto x = arguments();
    // An odd count, so that the last values go through the padded tail.
    const int n = (int) x.size() - 3;
    std::vector<double> out ((size_t) n), other ((size_t) n);

    for (const auto& f : kUnary)
    {
        f.array (x.data(), out.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameResult (out[(size_t) i], f.scalar (x[(size_t) i])))
                << target << " " << f.name << "(" << x[(size_t) i] << "): " << out[(size_t) i] << " vs " << f.scalar (x[(size_t) i]);
    }

    m::sincos (x.data(), out.data(), other.data(), n);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (sameResult (out[(size_t) i], m::sin (x[(size_t) i]))) << target << " sincos " << x[(size_t) i];
        ASSERT_TRUE (sameResult (other[(size_t) i], m::cos (x[(size_t) i]))) << target << " sincos " << x[(size_t) i];
    }

    // pow on pairs: bases from the arguments, exponents from the same list
    // turned round, and the instrument's own pairs.
    std::vector<double> bases (x.begin(), x.begin() + n), exponents (x.rbegin(), x.rbegin() + n);
    for (int i = 0; i < n; i += 7)
        bases[(size_t) i] = (i % 2) != 0 ? 10.0 : 2.0, exponents[(size_t) i] = std::fmod (exponents[(size_t) i], 6.0);
    m::pow (bases.data(), exponents.data(), out.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (sameResult (out[(size_t) i], m::pow (bases[(size_t) i], exponents[(size_t) i])))
            << target << " pow(" << bases[(size_t) i] << ", " << exponents[(size_t) i] << ")";

    // pow with one exponent for the whole array (the limiter's gain curve).
    for (const double y : { -0.75, -0.999, 0.5, 3.0 })
    {
        m::pow (x.data(), y, out.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameResult (out[(size_t) i], m::pow (x[(size_t) i], y))) << target << " pow(" << x[(size_t) i] << ", " << y << ")";
    }
}

TEST_P (MathTargets, ShortArraysAndInPlace)
{
    const m::targets::Scoped pinned (GetParam());
    const auto x = arguments();
    for (int n = 0; n <= 17; ++n)
    {
        std::vector<double> values (x.begin() + 100, x.begin() + 100 + n);
        m::tanh (values.data(), values.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameResult (values[(size_t) i], m::tanh (x[(size_t) (100 + i)]))) << m::targets::active() << " n " << n;
    }
}

// The scalar functions are inline, so they are compiled again wherever they
// are called, and some callers are compiled for processors with fused
// multiply-add (the voices' AVX2 and AVX-512 kernels, for one). There the
// compiler would be free to fuse a product and a sum unless told not to; the
// build tells it (-ffp-contract=off), and this proves it was heard.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__ ((target ("avx2,fma"), noinline)) void scalarWhereFmaExists (const double* x, double* out, int n, int function)
{
    for (int i = 0; i < n; ++i)
    {
        switch (function)
        {
            case 0: out[i] = m::sin (x[i]); break;
            case 1: out[i] = m::cos (x[i]); break;
            case 2: out[i] = m::tan (x[i]); break;
            case 3: out[i] = m::tanh (x[i]); break;
            case 4: out[i] = m::exp (x[i]); break;
            case 5: out[i] = m::exp2 (x[i]); break;
            case 6: out[i] = m::exp10 (x[i]); break;
            case 7: out[i] = m::log (x[i]); break;
            default: out[i] = m::pow (x[i], x[(size_t) (n - 1 - i)] * 0.01); break;
        }
    }
}

TEST (MathTargetsList, ScalarFunctionsCompiledForFmaGiveTheSameBits)
{
    if (! __builtin_cpu_supports ("fma") || ! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "no FMA on this processor";
    const auto x = arguments();
    const int n = (int) x.size();
    std::vector<double> out ((size_t) n);
    for (int f = 0; f <= 8; ++f)
    {
        scalarWhereFmaExists (x.data(), out.data(), n, f);
        for (int i = 0; i < n; ++i)
        {
            const double expected = f < 8 ? kUnary[f].scalar (x[(size_t) i]) : m::pow (x[(size_t) i], x[(size_t) (n - 1 - i)] * 0.01);
            ASSERT_TRUE (sameResult (out[(size_t) i], expected)) << "function " << f << " at " << x[(size_t) i];
        }
    }
}
#endif

std::string targetName (const ::testing::TestParamInfo<std::int64_t>& info)
{
    return m::targets::name (info.param);
}

INSTANTIATE_TEST_SUITE_P (EveryRunnableTarget, MathTargets, ::testing::ValuesIn (m::targets::runnable()), targetName);
} // namespace
