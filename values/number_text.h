// Numbers and text: the language's conversions between numbers and strings
// (automatic notation, locale forms, patterns, radix texts), the conversions
// between floating point and 32-bit integers, the mathematical functions, the
// bitwise operators and the random-number generator. A number's text never
// exceeds numberTextMax characters; String results carry one reference.
#pragma once
#include <cstdint>

#include "values/string.h"

namespace kova::values {

// The longest text one formatted number may have (its buffer is one byte more).
constexpr int32_t numberTextMax = 255;

// The number a text begins with, as Val reads it: a radix form (&H, &O, &B)
// or a decimal prefix; 0 when there is none.
double numberFromText(const uint8_t* text, int32_t length);

// The generator's process-wide state; 0 means "seed from the tick count on
// the next draw". Other seeds are taken modulo 2^31, and 2^31 - 1, a fixed
// point of the generator, becomes 1.
int32_t randomSeed();
void setRandomSeed(int32_t seed);

}  // namespace kova::values

// ---- runtime entries (cdecl; doubles travel as two stack words and come back in ST(0))
extern "C" {
// Text of numbers
kova::values::String* StringStr(double value);
kova::values::String* runCStr(double value);
kova::values::String* StringFormat(double value, kova::values::String* pattern);
double StringVal(kova::values::String* text);
double runCDbl(kova::values::String* text);
kova::values::String* RuntimeHex(uint32_t value);
kova::values::String* RuntimeOct(uint32_t value);
// Floating point and integers
int32_t FPToInt(double value);
int32_t SingleToInt(float value);
double IntToFP(int32_t value);
int32_t BitwiseAnd(int32_t a, int32_t b);
int32_t BitwiseOr(int32_t a, int32_t b);
int32_t BitwiseXor(int32_t a, int32_t b);
// Mathematics
double RuntimeAbs(double x);
double RuntimeMax(double a, double b);
double RuntimeMin(double a, double b);
double RuntimeRound(double x);
double RuntimeCeil(double x);
double RuntimeFloor(double x);
double RuntimeSqrt(double x);
double RuntimeExp(double x);
double RuntimeLog(double x);
double RuntimePow(double x, double y);
double RuntimeSin(double x);
double RuntimeCos(double x);
double RuntimeTan(double x);
double RuntimeASin(double x);
double RuntimeATan(double x);
double RuntimeATan2(double y, double x);
double RuntimeACos(double x);
double rnd();
// Colour and time
int32_t RuntimeRGB(int32_t red, int32_t green, int32_t blue);
int32_t RuntimeTicks();
double RuntimeMicroseconds();
}
