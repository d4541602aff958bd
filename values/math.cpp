// The mathematical functions, bitwise operators, the random-number generator
// (Park-Miller minimal standard, Schrage's decomposition: the seed stays in
// 1 .. 2^31-2 once drawn from), colours and tick counts. Out-of-domain
// arguments give the C library's NaN or infinities without a report.
#include <windows.h>

#include <cmath>
#include <limits>

#include "values/number_text.h"

namespace kova::values {
namespace {

// Park-Miller: seed = 16807 * seed mod (2^31 - 1), computed without overflow
// as a * (seed mod q) - r * (seed / q) with q = m / a and r = m mod a.
constexpr int32_t randomModulus = 2147483647;
constexpr int32_t randomMultiplier = 16807;
constexpr int32_t schrageQuotient = 127773;
constexpr int32_t schrageRemainder = 2836;
constexpr int32_t randomSeedMask = 0x7FFFFFFF;
// A draw keeps the low 20 bits of the seed: results are k / 2^20.
constexpr int32_t randomResultMask = 0xFFFFF;
constexpr double randomResultScale = 1048576.0;

int32_t seed = 0;   // 0: not drawn from yet

// A multiple of the modulus is a fixed point of the generator (it would give
// the same result for ever), so such seeds become 1, as 0 does.
int32_t usableSeed(uint32_t bits) {
  int32_t masked = int32_t(bits & randomSeedMask);
  return (masked == 0 || masked == randomModulus) ? 1 : masked;
}

constexpr int32_t colourComponentMax = 255;
constexpr int32_t redShift = 16;
constexpr int32_t greenShift = 8;
constexpr uint32_t millisecondsPerTick = 16;   // about 1/60 of a second
constexpr double microsecondsPerMillisecond = 1000.0;

int32_t clampComponent(int32_t value) {
  return value < 0 ? 0 : value > colourComponentMax ? colourComponentMax : value;
}

}  // namespace

int32_t randomSeed() { return seed; }

void setRandomSeed(int32_t value) { seed = value == 0 ? 0 : usableSeed(uint32_t(value)); }

}  // namespace kova::values

using namespace kova::values;

extern "C" {

int32_t BitwiseAnd(int32_t a, int32_t b) { return a & b; }
int32_t BitwiseOr(int32_t a, int32_t b) { return a | b; }
int32_t BitwiseXor(int32_t a, int32_t b) { return a ^ b; }

double RuntimeAbs(double x) { return x < 0 ? -x : x; }
double RuntimeMax(double a, double b) { return a > b ? a : b; }
double RuntimeMin(double a, double b) { return a < b ? a : b; }

// floor(x + 0.5) evaluated exactly: the sum itself would round in double
// arithmetic (0.49999999999999994 + 0.5 is 1, odd integers above 2^52 move up),
// while x - floor(x) is always exact.
double RuntimeRound(double x) {
  double whole = std::floor(x);
  return x - whole >= 0.5 ? whole + 1 : whole;
}

double RuntimeCeil(double x) { return std::ceil(x); }
double RuntimeFloor(double x) { return std::floor(x); }
double RuntimeSqrt(double x) { return std::sqrt(x); }
double RuntimeExp(double x) { return std::exp(x); }
double RuntimeLog(double x) { return std::log(x); }
double RuntimePow(double x, double y) { return std::pow(x, y); }
double RuntimeSin(double x) { return std::sin(x); }
double RuntimeCos(double x) { return std::cos(x); }
double RuntimeTan(double x) { return std::tan(x); }
double RuntimeASin(double x) { return std::asin(x); }
double RuntimeATan(double x) { return std::atan(x); }
double RuntimeATan2(double y, double x) { return std::atan2(y, x); }

double RuntimeACos(double x) {
  if (x < -1 || x > 1) return std::numeric_limits<double>::quiet_NaN();
  // At -1 the quotient is +infinity and atan gives pi/2.
  return 2 * std::atan(std::sqrt((1 - x) / (x + 1)));
}

double rnd() {
  if (seed == 0) seed = usableSeed(GetTickCount());
  int32_t high = seed / schrageQuotient;
  int32_t low = seed % schrageQuotient;
  seed = randomMultiplier * low - schrageRemainder * high;
  if (seed <= 0) seed += randomModulus;
  return (seed & randomResultMask) / randomResultScale;
}

int32_t RuntimeRGB(int32_t red, int32_t green, int32_t blue) {
  return (clampComponent(red) << redShift) | (clampComponent(green) << greenShift) | clampComponent(blue);
}

int32_t RuntimeTicks() { return int32_t(GetTickCount() / millisecondsPerTick); }

double RuntimeMicroseconds() { return double(GetTickCount()) * microsecondsPerMillisecond; }

}  // extern "C"
