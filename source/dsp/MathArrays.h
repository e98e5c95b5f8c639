#pragma once

#include <cstdint>
#include <vector>

/** The instrument's transcendental functions over whole arrays, several values
    per instruction on the best SIMD target the processor offers (chosen at
    run time by Highway). Every value is the same bits as the scalar function
    of dsp/Math.h gives for it, on every target; domains and accuracy are
    documented there. The output may be the input array (in place). */
namespace veltrane::math
{
void sin (const double* x, double* out, int n) noexcept;
void cos (const double* x, double* out, int n) noexcept;
void sincos (const double* x, double* sinOut, double* cosOut, int n) noexcept;
void tan (const double* x, double* out, int n) noexcept;
void tanh (const double* x, double* out, int n) noexcept;
void exp (const double* x, double* out, int n) noexcept;
void exp2 (const double* x, double* out, int n) noexcept;
void exp10 (const double* x, double* out, int n) noexcept;
void log (const double* x, double* out, int n) noexcept;
void pow (const double* x, const double* y, double* out, int n) noexcept;
/** x[i]^y for one exponent y. */
void pow (const double* x, double y, double* out, int n) noexcept;

/** The SIMD targets the array functions were compiled for, for the tests
    that prove every one gives the same bits and for the benchmarks. */
namespace targets
{
    /** Those this processor can run, best first (Highway's target bits). */
    std::vector<std::int64_t> runnable();
    /** Highway's name of a target ("AVX3", "AVX2", "EMU128", ...). */
    const char* name (std::int64_t target) noexcept;
    /** The target the array functions use now. */
    const char* active() noexcept;

    /** Pins every Highway dispatch of the program to one target while it
        lives (a test hook: it is global, so never while audio runs). */
    struct Scoped
    {
        explicit Scoped (std::int64_t target) noexcept;
        ~Scoped();
        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;
    };
} // namespace targets
} // namespace veltrane::math
