// Boxing and unboxing Variants. Every unboxing entry either converts or
// raises typeMismatchException; none converts between objects and the
// other types. No local here owns memory across a raise.
#include "values/variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "objects/builtin_classes.h"
#include "objects/raise.h"
#include "values/case_folding.h"
#include "values/number_text.h"

namespace kova::values {
namespace {

using objects::Object;

// truncated returns this value for NaN and out-of-range doubles, so the result of a failed
// conversion equals a stored INT32_MIN.
constexpr int32_t smallestInteger = INT32_MIN;
// Room for the longest 32-bit decimal, "-2147483648" (11 characters), plus its terminator, with
// bytes to spare.
constexpr int32_t decimalTextBytes = 16;

// The class is looked up on the first call only; the static hands the same record to box and to
// registerVariantClass afterwards.
objects::ClassRecord* variantClass() {
  static objects::ClassRecord* record = objects::findBuiltinClass("Variant");
  return record;
}

// These return references so callers can read and write in place; all four value views share the
// slot at variantValueField, and only the type word says which one is valid.
int32_t& typeOf(Object* variant) { return objects::field<int32_t>(variant, variantTypeField); }
int32_t& integerOf(Object* variant) { return objects::field<int32_t>(variant, variantValueField); }
double& doubleOf(Object* variant) { return objects::field<double>(variant, variantValueField); }
String*& stringOf(Object* variant) { return objects::field<String*>(variant, variantValueField); }
Object*& objectOf(Object* variant) { return objects::field<Object*>(variant, variantValueField); }

// Sets only the type word; each caller stores the value straight after.
Object* box(int32_t type) {
  Object* variant = objects::createObject(variantClass());
  typeOf(variant) = type;
  return variant;
}

// Clears the type to variantNull and the slot to null before unlocking, so the variant holds no
// stale reference while its String or object is released; integer, double and boolean values need
// nothing released.
void destroyVariant(void* object, objects::ClassRecord*) {
  auto* variant = static_cast<Object*>(object);
  int32_t type = typeOf(variant);
  typeOf(variant) = variantNull;
  if (type == variantString) {
    String* held = stringOf(variant);
    stringOf(variant) = nullptr;
    unlockString(held);
  } else if (type == variantObject) {
    Object* held = objectOf(variant);
    objectOf(variant) = nullptr;
    objects::unlockObject(held);
  }
}

// A null reference reports variantNone, which every unboxing switch sends to mismatch and which
// VarType returns as 0.
int32_t storedType(Object* variant) { return variant ? typeOf(variant) : variantNone; }

[[noreturn]] void mismatch() { objects::raiseNew("typeMismatchException"); }

// Toward zero; NaN and values outside the 32-bit range give the smallest integer.
int32_t truncated(double value) {
  // Both bounds lie one past the integer range, so -2147483648.9 truncates to INT32_MIN and
  // 2147483647.9 to INT32_MAX; NaN fails both comparisons, and the negated test sends it to
  // smallestInteger.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return smallestInteger;
  return int32_t(value);
}

// Case-folded comparison with counted lengths against "true" and "1": "TRUE" and "True" are true,
// while " true", "yes" and "1.0" are false.
bool textMeansTrue(const String* text) {
  static const uint8_t trueText[] = {'t', 'r', 'u', 'e'};
  static const uint8_t oneText[] = {'1'};
  const uint8_t* bytes = stringBytes(text);
  int32_t length = stringLength(text);
  return foldCompareCounted(bytes, length, trueText, sizeof trueText) == 0 ||
         foldCompareCounted(bytes, length, oneText, sizeof oneText) == 0;
}

}  // namespace

// Only assigns the pointer, so later calls store the same destructor again.
void registerVariantClass() { variantClass()->destructor = destroyVariant; }

}  // namespace kova::values

using kova::objects::Object;
using kova::values::String;
namespace values = kova::values;

extern "C" {

Object* intToVariant(int32_t value) {
  Object* variant = values::box(values::variantInteger);
  values::integerOf(variant) = value;
  return variant;
}

Object* doubleToVariant(double value) {
  Object* variant = values::box(values::variantDouble);
  values::doubleOf(variant) = value;
  return variant;
}

// The variant takes one reference to the string, which destroyVariant gives back.
Object* stringToVariant(String* value) {
  Object* variant = values::box(values::variantString);
  values::lockString(value);
  values::stringOf(variant) = value;
  return variant;
}

Object* booleanToVariant(int32_t value) {
  Object* variant = values::box(values::variantBoolean);
  values::integerOf(variant) = value;
  return variant;
}

// One reference to the object is held by the variant until destroyVariant unlocks it.
Object* objectToVariant(Object* value) {
  Object* variant = values::box(values::variantObject);
  kova::objects::lockObject(value);
  values::objectOf(variant) = value;
  return variant;
}

// IsNull reports 1 for this variant, and every unboxing of it raises.
Object* getNilVariant() { return values::box(values::variantNull); }

int32_t variantToInt(Object* variant) {
  switch (values::storedType(variant)) {
    case values::variantInteger: return values::integerOf(variant);
    case values::variantDouble: return values::truncated(values::doubleOf(variant));
    // The text is read as a double first, then truncated, so "3.9" gives 3, and text beyond the
    // 32-bit range gives INT32_MIN.
    case values::variantString: return values::truncated(StringVal(values::stringOf(variant)));
    // Any nonzero boolean word becomes exactly 1.
    case values::variantBoolean: return values::integerOf(variant) != 0 ? 1 : 0;
    default: values::mismatch();
  }
}

double variantToDouble(Object* variant) {
  switch (values::storedType(variant)) {
    case values::variantInteger: return values::integerOf(variant);
    case values::variantDouble: return values::doubleOf(variant);
    case values::variantString: return StringVal(values::stringOf(variant));
    case values::variantBoolean: return values::integerOf(variant) != 0 ? 1.0 : 0.0;
    default: values::mismatch();
  }
}

uint8_t variantToBoolean(Object* variant) {
  switch (values::storedType(variant)) {
    case values::variantInteger:
    case values::variantBoolean: return values::integerOf(variant) != 0;
    case values::variantDouble: return values::doubleOf(variant) != 0.0;   // NaN is true
    case values::variantString: return values::textMeansTrue(values::stringOf(variant));
    default: values::mismatch();
  }
}

String* variantToString(Object* variant) {
  switch (values::storedType(variant)) {
    case values::variantInteger: {
      char text[values::decimalTextBytes];
      std::snprintf(text, sizeof text, "%d", int(values::integerOf(variant)));
      return values::makeCString(text);
    }
    case values::variantDouble: return runCStr(values::doubleOf(variant));
    case values::variantString: {
      String* text = values::stringOf(variant);
      // The caller receives its own reference, separate from the one the variant keeps.
      values::lockString(text);
      return text;
    }
    // textMeansTrue folds case, so "True" reads back as true, and "False" reads back as false.
    case values::variantBoolean: return values::makeCString(values::integerOf(variant) != 0 ? "True" : "False");
    default: values::mismatch();
  }
}

Object* variantToObject(Object* variant) {
  // Only an object variant unboxes here; a nil variant or a number raises rather than giving nil.
  if (values::storedType(variant) != values::variantObject) values::mismatch();
  Object* value = values::objectOf(variant);
  // As with strings, the caller gets a reference of its own.
  kova::objects::lockObject(value);
  return value;
}

int32_t VarType(Object* variant) { return values::storedType(variant); }

// A string is never numeric, even when its text is a number; a null reference gives 0.
int32_t IsNumeric(Object* variant) {
  int32_t type = values::storedType(variant);
  return type == values::variantInteger || type == values::variantDouble ? 1 : 0;
}

// Only a variant boxed as nil gives 1; a null reference is variantNone and gives 0.
int32_t IsNull(Object* variant) { return values::storedType(variant) == values::variantNull ? 1 : 0; }

}  // extern "C"
