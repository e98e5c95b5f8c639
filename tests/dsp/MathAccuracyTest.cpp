// How close our transcendental functions come to the exact values: dense,
// deterministic sweeps over each function's domain (and the edges that are
// hardest for it) against 80-bit references, measured in ulps of the
// correctly rounded double.
//
// The references are glibc's x87 long double functions (64-bit significands,
// 11 more bits than a double). They are trusted because they were checked
// against 60-digit mpmath on 3700 arguments (neighbours of multiples of pi/2,
// results across the whole double range, pow with |y log2 x| up to 900): the
// worst was 7e-4 ulp of a double. ReferencesAreExact below repeats that check
// on the hardest cases, so a libm that lost the property would be noticed.
//
// Every function is faithfully rounded over its domain (the error is below
// one ulp of the exact value), so every result is the correctly rounded
// double or one of its two neighbours. The sweeps print the largest error and
// how many results were not the correctly rounded one.
//
// VELTRANE_MATH_SWEEP_SCALE=N multiplies every sweep by N (the default, 1,
// keeps the whole file to a few seconds; 100 is a run of several minutes).

#include "dsp/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace m = veltrane::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

std::uint64_t bitsOf (double x)
{
    std::uint64_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

/** One ulp at the correctly rounded value v: the spacing of doubles in its binade. */
double ulpAt (double v)
{
    v = std::fabs (v);
    if (v < 0x1p-1022)
        return 0x1p-1074;
    if (v >= 0x1p1023)
        return 0x1p971;
    int e = 0;
    std::frexp (v, &e);
    return std::ldexp (1.0, e - 53);
}

/** Distance in representable doubles between two finite doubles. */
std::int64_t doublesBetween (double a, double b)
{
    const auto ordered = [] (double v) {
        const auto u = (std::int64_t) bitsOf (v);
        return u < 0 ? std::numeric_limits<std::int64_t>::min() - u : u;
    };
    const auto d = ordered (a) - ordered (b);
    return d < 0 ? -d : d;
}

int sweepScale()
{
    const char* s = std::getenv ("VELTRANE_MATH_SWEEP_SCALE");
    const int n = s != nullptr ? std::atoi (s) : 1;
    return n > 0 ? n : 1;
}

/** Deterministic arguments: a 64-bit generator (SplitMix64) whose output is
    the same on every platform, mapped by hand rather than through the
    standard distributions, whose mappings are left to the library. */
class Arguments
{
public:
    explicit Arguments (std::uint64_t seed) : state (seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    /** Uniform in [lo, hi]. */
    double uniform (double lo, double hi) { return lo + (hi - lo) * ((double) (next() >> 11) * 0x1p-53); }
    /** Magnitude log-uniform in [2^lo, 2^hi], either sign when signed. */
    double logUniform (double lo, double hi, bool signedValue)
    {
        const double v = std::exp2 (uniform (lo, hi));
        return signedValue && (next() & 1) != 0 ? -v : v;
    }

private:
    std::uint64_t state;
};

/** The errors of one sweep. */
struct Meter
{
    std::string name;
    long count = 0, notCorrectlyRounded = 0;
    double worst = 0.0, worstX = 0.0, worstY = 0.0;
    std::int64_t worstDistance = 0;

    void add (double got, long double reference, double x, double y = 0.0)
    {
        const double rounded = (double) reference;
        ++count;
        if (got == rounded && std::signbit (got) == std::signbit (rounded))
            return;
        ++notCorrectlyRounded;
        if (! std::isfinite (got) || ! std::isfinite (rounded))
        {
            worstDistance = std::numeric_limits<std::int64_t>::max();
            worstX = x, worstY = y;
            return;
        }
        const double error = (double) (std::fabs ((long double) got - reference) / (long double) ulpAt (rounded));
        if (error > worst)
            worst = error, worstX = x, worstY = y;
        worstDistance = std::max (worstDistance, doublesBetween (got, rounded));
    }

    /** Faithful: below one ulp of the exact value, so at most one double from the correctly rounded one. */
    void expectFaithful (double bound = 1.0) const
    {
        report();
        EXPECT_LE (worstDistance, 1) << name << " at " << worstX << ", " << worstY;
        EXPECT_LT (worst, bound) << name << " at " << std::setprecision (17) << worstX << ", " << worstY;
    }

    void report() const
    {
        std::cout << "  " << std::left << std::setw (34) << name << std::right << std::setw (9) << count << " values, worst "
                  << std::fixed << std::setprecision (3) << worst << " ulp, " << std::setprecision (3)
                  << 100.0 * (double) notCorrectlyRounded / (double) std::max (1L, count) << " % not correctly rounded"
                  << std::defaultfloat << "\n";
    }
};

long scaled (long n) { return n * sweepScale(); }

/** x and its neighbours, `steps` doubles either side. */
template <class F>
void withNeighbours (double x, int steps, F&& f)
{
    double down = x, up = x;
    f (x);
    for (int i = 0; i < steps; ++i)
    {
        down = std::nextafter (down, -kInf);
        up = std::nextafter (up, kInf);
        f (down);
        f (up);
    }
}

//==============================================================================
TEST (MathAccuracy, ReferencesAreExact)
{
    // Values from mpmath at 60 digits, rounded to 64-bit significands. The
    // hardest for the references: arguments next to multiples of pi/2, huge
    // and tiny results, and a power whose product y ln x is large.
    struct Case
    {
        const char* what;
        long double reference, exact;
    };
    const double pi = kPi, halfPi = kPi / 2;
    const Case cases[] = {
        { "sin(pi)", sinl (pi), 0x8.d313198a2e03707p-56L },
        { "cos(pi/2)", cosl (halfPi), 0x8.d313198a2e03707p-57L },
        { "tan(pi/2)", tanl (halfPi), 0xe.814b3e18e6da706p+50L },
        { "sin(12 pi)", sinl (12.0 * pi), -0xd.3c9ca64f450528bp-53L },
        { "cos(6 pi + pi/2)", cosl (6.0 * pi + halfPi), -0x8.d4807b3fba9d34ap-53L },
        { "exp(-745)", expl (-745.0), 0x9.23d731d392dc6dcp-1078L },
        { "exp(709.7)", expl (709.7), 0xe.bad73d287709e59p+1020L },
        { "log(1 + 2^-52)", logl (1.0 + 0x1p-52), 0xf.ffffffffffff8p-56L },
        { "tanh(0.125)", tanhl (0.125), 0xf.eacc95e25c1a7ep-7L },
        { "2^-0.5", exp2l (-0.5), 0xb.504f333f9de6484p-4L },
        { "10^-4.35", exp10l (-4.35), 0xb.b5a491671700037p-18L },
        { "0.703^-1731.5", powl (0.703, -1731.5), 0x9.da408b1a3080b54p+877L },
    };
    for (const auto& c : cases)
        EXPECT_LE (std::fabs ((double) ((c.reference - c.exact) / (long double) ulpAt ((double) c.exact))), 1.0e-3) << c.what;
}

//==============================================================================
TEST (MathAccuracy, SineAndCosine)
{
    std::cout << "sin and cos\n";
    Arguments args (1);
    Meter lfoSin { "sin, LFO phases -0.5..2pi+0.5" }, lfoCos { "cos, LFO phases -0.5..2pi+0.5" };
    for (long i = 0; i < scaled (600000); ++i)
    {
        const double x = args.uniform (-0.5, 2.0 * kPi + 0.5);
        lfoSin.add (m::sin (x), sinl (x), x);
        lfoCos.add (m::cos (x), cosl (x), x);
    }

    Meter wideSin { "sin, |x| from 2^-40 to 2^20" }, wideCos { "cos, |x| from 2^-40 to 2^20" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.logUniform (-40.0, 20.0, true);
        wideSin.add (m::sin (x), sinl (x), x);
        wideCos.add (m::cos (x), cosl (x), x);
    }

    // Next to multiples of pi/2 nearly all of x cancels in the reduction.
    Meter nearSin { "sin, next to k pi/2" }, nearCos { "cos, next to k pi/2" };
    for (long k = 1; k <= scaled (40000); ++k)
        withNeighbours ((double) k * (kPi / 2), 2, [&] (double x) {
            nearSin.add (m::sin (x), sinl (x), x);
            nearCos.add (m::cos (x), cosl (x), x);
            nearSin.add (m::sin (-x), sinl (-x), -x);
        });

    Meter edges { "sin and cos, tiny and edge arguments" };
    for (double x : { 0x1p-1074, 0x1p-1022, 0x1p-60, 0x1p-27, 0x1p-26, kPi / 4, 0x1p20, 1.0e6 })
        withNeighbours (x, 3, [&] (double v) {
            edges.add (m::sin (v), sinl (v), v);
            edges.add (m::cos (v), cosl (v), v);
        });

    for (const auto* meter : { &lfoSin, &lfoCos, &wideSin, &wideCos, &nearSin, &nearCos, &edges })
        meter->expectFaithful();
}

TEST (MathAccuracy, Tangent)
{
    std::cout << "tan\n";
    Arguments args (2);
    // Filters take tan(pi fc / fs) for fc up to 0.49 fs.
    Meter filters { "tan, pi fc/fs, fc 0..0.49 fs" };
    for (long i = 0; i < scaled (600000); ++i)
    {
        const double fc = args.uniform (0.0, 0.49 * 48000.0);
        const double x = kPi * fc / 48000.0;
        filters.add (m::tan (x), tanl (x), x);
    }
    Meter wide { "tan, |x| from 2^-40 to 2^20" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.logUniform (-40.0, 20.0, true);
        wide.add (m::tan (x), tanl (x), x);
    }
    // Next to k pi/4: the reduction's hard cases, the octant seams, and the poles.
    Meter near { "tan, next to k pi/4" };
    for (long k = 1; k <= scaled (40000); ++k)
        withNeighbours ((double) k * (kPi / 4), 2, [&] (double x) { near.add (m::tan (x), tanl (x), x); });

    for (const auto* meter : { &filters, &wide, &near })
        meter->expectFaithful();
}

TEST (MathAccuracy, HyperbolicTangent)
{
    std::cout << "tanh\n";
    Arguments args (3);
    Meter audio { "tanh, audio sums -4..4" };
    for (long i = 0; i < scaled (500000); ++i)
    {
        const double x = args.uniform (-4.0, 4.0);
        audio.add (m::tanh (x), tanhl (x), x);
    }
    Meter wide { "tanh, |x| from 2^-40 to 2^6" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.logUniform (-40.0, 6.0, true);
        wide.add (m::tanh (x), tanhl (x), x);
    }
    // Where the polynomial hands over to the exponential, and where tanh reaches 1.
    Meter seams { "tanh, at 1/8 and at 19.06" };
    for (double x : { 0.125, 19.06 })
        for (long i = 0; i < scaled (2000); ++i)
        {
            const double v = x * (1.0 + ((double) i - 1000.0) * 1.0e-9);
            seams.add (m::tanh (v), tanhl (v), v);
            seams.add (m::tanh (-v), tanhl (-v), -v);
        }

    for (const auto* meter : { &audio, &wide, &seams })
        meter->expectFaithful();
}

TEST (MathAccuracy, Exponentials)
{
    std::cout << "exp, exp2, exp10\n";
    Arguments args (4);
    Meter coefficients { "exp, coefficients and sweeps -20..4" };
    for (long i = 0; i < scaled (400000); ++i)
    {
        const double x = args.uniform (-20.0, 4.0);
        coefficients.add (m::exp (x), expl (x), x);
    }
    Meter wide { "exp, normal results -708.39..709.78" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.uniform (-708.39, 709.78);
        wide.add (m::exp (x), expl (x), x);
    }
    Meter tiny { "exp, |x| from 2^-60 to 2^-10" };
    for (long i = 0; i < scaled (100000); ++i)
    {
        const double x = args.logUniform (-60.0, -10.0, true);
        tiny.add (m::exp (x), expl (x), x);
    }
    Meter pitch { "exp2, pitch and cutoff ratios -6..6" };
    Meter exp2Wide { "exp2, normal results -1022..1023.99" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.uniform (-6.0, 6.0);
        pitch.add (m::exp2 (x), exp2l (x), x);
        const double w = args.uniform (-1022.0, 1023.99);
        exp2Wide.add (m::exp2 (w), exp2l (w), w);
    }
    Meter levels { "exp10, levels -100..+10 dB" };
    Meter exp10Wide { "exp10, normal results -307.6..308.25" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.uniform (-100.0, 10.0) * 0.05;
        levels.add (m::exp10 (x), exp10l (x), x);
        const double w = args.uniform (-307.6, 308.25);
        exp10Wide.add (m::exp10 (w), exp10l (w), w);
    }

    for (const auto* meter : { &coefficients, &wide, &tiny, &pitch, &exp2Wide, &levels, &exp10Wide })
        meter->expectFaithful();
}

TEST (MathAccuracy, Logarithm)
{
    std::cout << "log\n";
    Arguments args (5);
    Meter all { "log, every positive double" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.logUniform (-1074.0, 1023.99, false);
        all.add (m::log (x), logl (x), x);
    }
    // Next to 1 the result is small and nearly all of it comes from the series.
    Meter nearOne { "log, 0.5..2" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.uniform (0.5, 2.0);
        nearOne.add (m::log (x), logl (x), x);
    }
    Meter seams { "log, next to 1, sqrt 2 and sqrt 1/2" };
    for (double x : { 1.0, std::sqrt (2.0), std::sqrt (0.5) })
        withNeighbours (x, scaled (2000), [&] (double v) { seams.add (m::log (v), logl (v), v); });

    for (const auto* meter : { &all, &nearOne, &seams })
        meter->expectFaithful();
}

TEST (MathAccuracy, Power)
{
    std::cout << "pow\n";
    Arguments args (6);
    Meter levels { "pow(10, dB/20), -100..+10 dB" };
    Meter pitch { "pow(2, x), -6..6" };
    Meter limiter { "pow(level, 1/ratio - 1), level 1..20" };
    for (long i = 0; i < scaled (200000); ++i)
    {
        const double db = args.uniform (-100.0, 10.0) * 0.05;
        levels.add (m::pow (10.0, db), powl (10.0L, (long double) db), 10.0, db);
        const double x = args.uniform (-6.0, 6.0);
        pitch.add (m::pow (2.0, x), exp2l (x), 2.0, x);
        const double level = args.uniform (1.0, 20.0);
        const double ratioInverse = args.uniform (1.0e-3, 1.0);
        limiter.add (m::pow (level, ratioInverse - 1.0), powl (level, (long double) (ratioInverse - 1.0)), level, ratioInverse - 1.0);
    }

    // The domain: x > 0 and |y log2 x| <= 256.
    Meter general { "pow, |y log2 x| <= 256" };
    for (long i = 0; i < scaled (300000); ++i)
    {
        const double x = args.logUniform (-300.0, 300.0, false);
        const double l = std::fabs (std::log2 (x));
        const double y = args.uniform (-256.0, 256.0) / (l > 1.0e-3 ? l : 1.0e-3);
        if (std::fabs (y * std::log2 (x)) > 256.0)
            continue;
        general.add (m::pow (x, y), powl (x, y), x, y);
    }

    // Beyond it, up to the ends of the normal range, the error grows with
    // |y ln x|, which multiplies the logarithm's (about 2^-64, worst where the
    // reduced mantissa is farthest from 1, next to sqrt 2 and sqrt 1/2), but
    // stays within one double of the correctly rounded result.
    Meter wide { "pow, |y log2 x| <= 1022" };
    for (long i = 0; i < scaled (100000); ++i)
    {
        const double x = args.logUniform (-1022.0, 1023.0, false);
        const double l = std::fabs (std::log2 (x));
        const double y = args.uniform (-1022.0, 1022.0) / (l > 1.0e-3 ? l : 1.0e-3);
        if (std::fabs (y * std::log2 (x)) > 1022.0)
            continue;
        wide.add (m::pow (x, y), powl (x, y), x, y);
    }
    Meter hardest { "pow, x next to 2^k sqrt 2, |y ln x| ~ 700" };
    for (long i = 0; i < scaled (100000); ++i)
    {
        const double mantissa = ((args.next() & 1) != 0 ? 1.4142135 : 0.70710679) * (1.0 - args.uniform (0.0, 0.02));
        const double x = std::ldexp (mantissa, (int) args.uniform (-20.0, 20.0));
        const double y = ((args.next() & 1) != 0 ? 1.0 : -1.0) * args.uniform (1000.0, 1022.0) / std::log2 (x);
        const long double reference = powl (x, y);
        if (std::fabs ((double) reference) < 0x1p-1022 || std::isinf ((double) reference))
            continue;
        hardest.add (m::pow (x, y), reference, x, y);
    }

    for (const auto* meter : { &levels, &pitch, &limiter, &general })
        meter->expectFaithful();
    wide.expectFaithful (1.5);
    hardest.expectFaithful (1.5);
}

//==============================================================================
/** Zeros, infinities, NaN and the other special arguments, as C99 (and so std::) gives them. */
TEST (MathAccuracy, SpecialValuesFollowTheStandard)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double tiny = 0x1p-1074;
    const double values[] = { 0.0, -0.0, tiny, -tiny, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 3.0, -3.0, 1.0e300, -1.0e300, kInf, -kInf, nan };

    const auto same = [] (double ours, double standard) {
        if (std::isnan (standard))
            return std::isnan (ours);
        return bitsOf (ours) == bitsOf (standard);
    };

    struct Unary
    {
        const char* name;
        double (*ours) (double);
        double (*standard) (double);
    };
    const Unary unary[] = {
        { "sin", [] (double x) { return m::sin (x); }, [] (double x) { return std::sin (x); } },
        { "cos", [] (double x) { return m::cos (x); }, [] (double x) { return std::cos (x); } },
        { "tan", [] (double x) { return m::tan (x); }, [] (double x) { return std::tan (x); } },
        { "tanh", [] (double x) { return m::tanh (x); }, [] (double x) { return std::tanh (x); } },
        { "exp", [] (double x) { return m::exp (x); }, [] (double x) { return std::exp (x); } },
        { "exp2", [] (double x) { return m::exp2 (x); }, [] (double x) { return std::exp2 (x); } },
        { "exp10", [] (double x) { return m::exp10 (x); }, [] (double x) { return ::exp10 (x); } },
        { "log", [] (double x) { return m::log (x); }, [] (double x) { return std::log (x); } },
    };
    // Of these arguments, the ones whose exact results are special or exact.
    const auto special = [] (const char* name, double x) {
        const std::string f = name;
        if (std::isnan (x) || std::isinf (x) || x == 0.0)
            return true;
        if (f == "tanh" || f == "sin" || f == "tan")
            return std::fabs (x) == tiny || std::fabs (x) == 1.0e300;
        if (f == "exp2")
            return x == std::floor (x) && std::fabs (x) < 1000.0;
        if (f == "exp" || f == "exp10")
            return std::fabs (x) == 1.0e300;
        if (f == "log")
            return x == 1.0 || x < 0.0;
        return false;
    };
    for (const auto& f : unary)
        for (double x : values)
        {
            if (! special (f.name, x))
                continue;
            if ((std::string (f.name) == "sin" || std::string (f.name) == "tan") && std::fabs (x) == 1.0e300)
            {
                // Far past the domain: any finite value in range, not the libm one.
                EXPECT_TRUE (std::isfinite (f.ours (x))) << f.name << "(" << x << ")";
                continue;
            }
            EXPECT_TRUE (same (f.ours (x), f.standard (x))) << f.name << "(" << x << ") = " << f.ours (x) << ", std: " << f.standard (x);
        }
    for (double x : { 1.0e300, -1.0e300, 1.0e20, -3.0e15 })
    {
        EXPECT_LE (std::fabs (m::sin (x)), 1.0) << x;
        EXPECT_LE (std::fabs (m::cos (x)), 1.0) << x;
        EXPECT_TRUE (std::isfinite (m::tan (x))) << x;
    }
    for (int k = -1074; k <= 1023; ++k)
        EXPECT_EQ (m::exp2 ((double) k), std::ldexp (1.0, k)) << k;
    for (int k = 0; k <= 22; ++k)
        EXPECT_EQ (m::exp10 ((double) k), std::pow (10.0, k)) << k;
    for (double x : { 19.07, 20.0, 700.0 })
    {
        EXPECT_EQ (m::tanh (x), 1.0);
        EXPECT_EQ (m::tanh (-x), -1.0);
    }

    // pow over every pair of the special values, and the sign rules for negative bases.
    for (double x : values)
        for (double y : values)
        {
            if (! (x == 0.0 || y == 0.0 || std::isinf (x) || std::isinf (y) || std::isnan (x) || std::isnan (y) || x == 1.0 || x < 0.0 || x == tiny))
                continue;
            EXPECT_TRUE (same (m::pow (x, y), std::pow (x, y))) << "pow(" << x << ", " << y << ") = " << m::pow (x, y) << ", std: " << std::pow (x, y);
        }
    EXPECT_EQ (m::pow (-8.0, 3.0), -512.0);
    EXPECT_EQ (m::pow (-2.0, -1.0), -0.5);
    EXPECT_EQ (m::pow (-2.0, 2.0), 4.0);
    EXPECT_TRUE (std::isnan (m::pow (-8.0, 0.5)));
    EXPECT_EQ (m::pow (-0.5, 0x1p53), 0.0);
    EXPECT_EQ (m::pow (2.0, 0x1p60), kInf);
    EXPECT_EQ (m::pow (2.0, -0x1p60), 0.0);
    EXPECT_EQ (m::pow (10.0, 0.0), 1.0); // 0 dB is unity gain, exactly
    EXPECT_EQ (m::pow (2.0, 10.0), 1024.0);
    EXPECT_EQ (m::pow (0.5, 3.0), 0.125);
}

TEST (MathAccuracy, SineAndCosineAgreeWithSinCos)
{
    Arguments args (7);
    for (int i = 0; i < 100000; ++i)
    {
        const double x = args.logUniform (-30.0, 20.0, true);
        const auto both = m::sincos (x);
        ASSERT_EQ (bitsOf (both.sin), bitsOf (m::sin (x))) << x;
        ASSERT_EQ (bitsOf (both.cos), bitsOf (m::cos (x))) << x;
    }
}
} // namespace
