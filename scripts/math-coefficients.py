#!/usr/bin/env python3
"""Derives the constants and polynomial coefficients of source/dsp/MathConstants.h.

    python3 scripts/math-coefficients.py > source/dsp/MathConstants.h

Needs Debian's python3-mpmath (apt-get install python3-mpmath); runs in about
a minute. Everything is computed here from first principles at 50 digits:

- Cody-Waite splits of pi/2, ln 2 and ln 10 (Cody and Waite, "Software
  Manual for the Elementary Functions", 1980): the leading parts carry few
  enough bits that their products with the reduction's integer are exact.
- Minimax polynomials found by the Remez exchange algorithm (Remez 1934; see
  Muller, "Elementary Functions: Algorithms and Implementation", ch. 3), each
  for the part of a function that is left after its exact leading terms,
  relative error weighted. The degree of each is the smallest for which the
  polynomial adds less than 2^-62 (relative) to the function's result (2^-70
  for the logarithm, whose error pow multiplies), so the error budget is spent
  on rounding, not on approximation. Rounding the
  coefficients to doubles then adds about 2^-57 (the leading coefficient,
  1/6 or 1/3, is not a double); the script checks that what the rounded
  coefficients add stays below 2^-55, a thirtieth of an ulp, and stops if
  one does not.
"""

import sys

import mpmath as mp

mp.mp.dps = 50
TARGET = mp.mpf(2) ** -62
ROUNDED_TARGET = mp.mpf(2) ** -55
SLACK = 1 + mp.mpf(2) ** -20  # reduced arguments may overshoot their interval by rounding


def split(value, bits):
    """value rounded to a double of at most `bits` significant bits."""
    if value == 0:
        return mp.mpf(0)
    e = int(mp.floor(mp.log(abs(value), 2)))
    scale = mp.mpf(2) ** (bits - 1 - e)
    return mp.nint(value * scale) / scale


def as_double(value):
    return float(value)  # mpmath rounds to nearest


def remez(f, a, b, degree, iterations=40):
    """Coefficients c[0..degree] of the polynomial minimising max |p/f - 1| on
    [a, b], and that maximum."""
    n = degree + 2
    xs = [(a + b) / 2 - (b - a) / 2 * mp.cos(mp.pi * i / (n - 1)) for i in range(n)]
    coefficients = None
    for _ in range(iterations):
        A = mp.matrix(n, n)
        rhs = mp.matrix(n, 1)
        for i, x in enumerate(xs):
            for j in range(degree + 1):
                A[i, j] = x ** j
            A[i, degree + 1] = (-1) ** i * abs(f(x))
            rhs[i] = f(x)
        solution = mp.lu_solve(A, rhs)
        coefficients = [solution[j] for j in range(degree + 1)]
        level = abs(solution[degree + 1])

        def err(x):
            return mp.polyval(coefficients[::-1], x) / f(x) - 1

        grid_size = 2000
        grid = [a + (b - a) * i / grid_size for i in range(grid_size + 1)]
        values = [err(x) for x in grid]
        candidates = [(grid[0], values[0])]
        golden = (mp.sqrt(5) - 1) / 2
        for i in range(1, grid_size):
            if (values[i] - values[i - 1]) * (values[i + 1] - values[i]) <= 0:
                lo, hi = grid[i - 1], grid[i + 1]
                sign = 1 if values[i] > 0 else -1
                for _ in range(80):
                    m1 = hi - golden * (hi - lo)
                    m2 = lo + golden * (hi - lo)
                    if sign * err(m1) > sign * err(m2):
                        hi = m2
                    else:
                        lo = m1
                x = (lo + hi) / 2
                candidates.append((x, err(x)))
        candidates.append((grid[-1], values[-1]))
        candidates.sort(key=lambda p: p[0])
        distinct = [candidates[0]]
        for point in candidates[1:]:
            if point[0] - distinct[-1][0] > (b - a) * mp.mpf("1e-30"):
                distinct.append(point)
        candidates = distinct

        alternating = []
        for point in candidates:
            if alternating and mp.sign(alternating[-1][1]) == mp.sign(point[1]):
                if abs(point[1]) > abs(alternating[-1][1]):
                    alternating[-1] = point
            else:
                alternating.append(point)
        while len(alternating) > n:
            if abs(alternating[0][1]) < abs(alternating[-1][1]):
                alternating.pop(0)
            else:
                alternating.pop()
        if len(alternating) < n:
            break
        xs = [p[0] for p in alternating]
        worst = max(abs(p[1]) for p in alternating)
        if worst - level <= level * mp.mpf("1e-8"):
            break
    return coefficients, level


def contribution(coefficients, f, weight, a, b, samples=1000):
    """Largest weight(x) * |p(x) - f(x)| over [a, b], p with the given (double) coefficients."""
    worst = mp.mpf(0)
    for i in range(samples + 1):
        x = a + (b - a) * i / samples
        worst = max(worst, abs(weight(x) * (mp.polyval([mp.mpf(c) for c in coefficients[::-1]], x) - f(x))))
    return worst


def fit(name, f, weight, a, b, first_degree, target=TARGET):
    """The rounded coefficients of the lowest degree that reaches the target, and
    what they add to the function's result."""
    for degree in range(first_degree, 20):
        coefficients, level = remez(f, a, b, degree)
        # What a relative error `level` of the rest adds to the result, at most.
        largest_weight = max(abs(weight(a + (b - a) * i / 200) * f(a + (b - a) * i / 200)) for i in range(201))
        if level * largest_weight < target:
            rounded = [as_double(c) for c in coefficients]
            worst = contribution(rounded, f, weight, a, b)
            if worst >= ROUNDED_TARGET:
                sys.exit(f"{name}: rounded coefficients add 2^{mp.nstr(mp.log(worst, 2), 4)}")
            return rounded, worst
    sys.exit(f"{name}: no degree below 20 reaches the target")


def limit_or(value_at_zero, g):
    """g, whose formula cancels near 0, evaluated at triple precision, and its limit at 0."""

    def evaluate(x):
        if x == 0:
            return mp.mpf(value_at_zero)
        with mp.workdps(3 * mp.mp.dps):
            value = g(x)
        return +value

    return evaluate


# The reductions.
half_pi = mp.pi / 2
pio2 = [split(half_pi, 32)]
rest = half_pi - pio2[0]
for bits in (32, 32, 53):
    pio2.append(split(rest, bits))
    rest -= pio2[-1]

ln2 = mp.log(2)
ln2_hi = split(ln2, 40)
ln2_lo = split(ln2 - ln2_hi, 53)
ln10 = mp.log(10)
ln10_hi = split(ln10, 53)
ln10_lo = split(ln10 - ln10_hi, 53)

# The polynomials. Each approximates what is left of a function after its
# leading terms; the weight turns an error of that rest into a relative error
# of the function's result.
quarter_pi = mp.pi / 4 * SLACK
eighth_pi = mp.pi / 8 * SLACK
half_ln2 = ln2 / 2 * SLACK
atanh_top = (mp.sqrt(2) - 1) / (mp.sqrt(2) + 1) * SLACK
TANH_POLYNOMIAL_LIMIT = mp.mpf("0.125")

fits = {}

# sin r = r + r^3 S(r^2)
fits["kSin"] = fit("sin", limit_or(mp.mpf(-1) / 6, lambda z: (mp.sin(mp.sqrt(z)) - mp.sqrt(z)) / mp.sqrt(z) ** 3),
                   lambda z: mp.sqrt(z) ** 3 / mp.sin(mp.sqrt(z)) if z > 0 else 0, mp.mpf(0), quarter_pi ** 2, 4)
# cos r = 1 - r^2/2 + r^4 C(r^2)
fits["kCos"] = fit("cos", limit_or(mp.mpf(1) / 24, lambda z: (mp.cos(mp.sqrt(z)) - 1 + z / 2) / z ** 2),
                   lambda z: z ** 2 / mp.cos(mp.sqrt(z)), mp.mpf(0), quarter_pi ** 2, 4)
# tan r = r + r^3 T(r^2), |r| <= pi/8
fits["kTan"] = fit("tan", limit_or(mp.mpf(1) / 3, lambda z: (mp.tan(mp.sqrt(z)) - mp.sqrt(z)) / mp.sqrt(z) ** 3),
                   lambda z: mp.sqrt(z) ** 3 / mp.tan(mp.sqrt(z)) if z > 0 else 0, mp.mpf(0), eighth_pi ** 2, 6)
# e^r = 1 + r + r^2/2 + r^3 E(r), |r| <= ln2 / 2
fits["kExp"] = fit("exp", limit_or(mp.mpf(1) / 6, lambda r: (mp.exp(r) - 1 - r - r * r / 2) / r ** 3),
                   lambda r: abs(r) ** 3 / mp.exp(r), -half_ln2, half_ln2, 6)
# 2 atanh f = 2f + 2f^3/3 + f^5 B(f^2), |f| <= (sqrt 2 - 1) / (sqrt 2 + 1).
# pow multiplies the logarithm's error by y ln x (up to 709): held to 2^-70.
fits["kLog"] = fit("log", limit_or(mp.mpf(2) / 5, lambda z: (2 * mp.atanh(mp.sqrt(z)) - 2 * mp.sqrt(z) - 2 * mp.sqrt(z) ** 3 / 3) / mp.sqrt(z) ** 5),
                   lambda z: mp.sqrt(z) ** 5 / (2 * mp.atanh(mp.sqrt(z))) if z > 0 else 0, mp.mpf(0), atanh_top ** 2, 2,
                   target=mp.mpf(2) ** -70)
# tanh x = x + x^3 H(x^2), |x| <= 1/8
fits["kTanh"] = fit("tanh", limit_or(mp.mpf(-1) / 3, lambda z: (mp.tanh(mp.sqrt(z)) - mp.sqrt(z)) / mp.sqrt(z) ** 3),
                    lambda z: mp.sqrt(z) ** 3 / mp.tanh(mp.sqrt(z)) if z > 0 else 0, mp.mpf(0), TANH_POLYNOMIAL_LIMIT ** 2, 3)


def literal(value):
    return float(value).hex()


def constant(name, value, comment):
    return f"inline constexpr double {name} = {literal(value)}; // {comment}"


out = []
out.append("// Generated by scripts/math-coefficients.py: run it again rather than editing.")
out.append("#pragma once")
out.append("")
out.append("namespace veltrane::math::constants")
out.append("{")
out.append("// pi/2 in four parts (32, 32, 32 and 53 bits): n times each of the first three")
out.append("// is exact for n < 2^21, and the four together hold pi/2 to about 2^-149.")
for i, part in enumerate(pio2):
    out.append(constant(f"kHalfPi{i + 1}", part, mp.nstr(part, 20)))
out.append(constant("kTwoOverPi", 2 / mp.pi, "2/pi, rounded"))
out.append(constant("kFourOverPi", 4 / mp.pi, "4/pi, rounded"))
out.append("")
out.append("// ln 2 in two parts: the first has 40 bits, so k times it is exact for |k| < 2^13.")
out.append(constant("kLn2Hi", ln2_hi, mp.nstr(ln2_hi, 20)))
out.append(constant("kLn2Lo", ln2_lo, mp.nstr(ln2_lo, 20)))
out.append(constant("kInvLn2", 1 / ln2, "1/ln 2, rounded"))
out.append("// ln 10 as a double and the rest.")
out.append(constant("kLn10Hi", ln10_hi, mp.nstr(ln10_hi, 20)))
out.append(constant("kLn10Lo", ln10_lo, mp.nstr(ln10_lo, 20)))
out.append(constant("kSqrt2", mp.sqrt(2), "sqrt 2, rounded"))
out.append(constant("kTanhPolynomialLimit", TANH_POLYNOMIAL_LIMIT, "tanh: polynomial below, exponential above"))
out.append("")
out.append("// Minimax polynomials, constant term first; each adds at most the stated")
out.append("// relative error to its function's result (before rounding).")
descriptions = {
    "kSin": "sin r = r + r^3 S(r^2), |r| <= pi/4",
    "kCos": "cos r = 1 - r^2/2 + r^4 C(r^2), |r| <= pi/4",
    "kTan": "tan r = r + r^3 T(r^2), |r| <= pi/8",
    "kExp": "e^r = 1 + r + r^2/2 + r^3 E(r), |r| <= ln2/2",
    "kLog": "2 atanh f = 2f + 2f^3/3 + f^5 B(f^2), |f| <= (sqrt2-1)/(sqrt2+1)",
    "kTanh": "tanh x = x + x^3 H(x^2), |x| <= 1/8",
}
for name, (coefficients, worst) in fits.items():
    out.append(f"// {descriptions[name]}: degree {len(coefficients) - 1}, error below 2^{mp.nstr(mp.log(worst, 2), 4)}")
    out.append(f"inline constexpr double {name}[] = {{")
    for c in coefficients:
        out.append(f"    {literal(c)}, // {mp.nstr(mp.mpf(c), 17)}")
    out.append("};")
out.append("} // namespace veltrane::math::constants")
print("\n".join(out))
