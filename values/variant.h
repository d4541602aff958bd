// Variant: the language's boxed value. An object of the built-in class
// "Variant" whose type word says what its 8-byte value holds; a String or
// object value is held with one reference, given back when the variant is
// finalised. Unboxing converts by the table of the language; a conversion
// the stored type does not allow raises typeMismatchException.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

namespace kova::values {

// Type codes, as VarType reports them.
enum VariantType : int32_t {
  variantNone = 0,      // a null variant reference
  variantNull = 1,
  variantInteger = 2,
  variantDouble = 5,
  variantString = 8,
  variantBoolean = 11,
  variantObject = 13,
};

// Field offsets of a Variant (the instance size, 36, covers them).
constexpr int32_t variantTypeField = 24, variantValueField = 28;

// Gives the class its destructor; later calls do nothing.
void registerVariantClass();

}  // namespace kova::values

extern "C" {
kova::objects::Object* intToVariant(int32_t value);
kova::objects::Object* doubleToVariant(double value);
kova::objects::Object* stringToVariant(kova::values::String* value);
kova::objects::Object* booleanToVariant(int32_t value);
kova::objects::Object* objectToVariant(kova::objects::Object* value);
kova::objects::Object* getNilVariant();
int32_t variantToInt(kova::objects::Object* variant);
double variantToDouble(kova::objects::Object* variant);
uint8_t variantToBoolean(kova::objects::Object* variant);
kova::values::String* variantToString(kova::objects::Object* variant);
kova::objects::Object* variantToObject(kova::objects::Object* variant);
int32_t VarType(kova::objects::Object* variant);
int32_t IsNumeric(kova::objects::Object* variant);
int32_t IsNull(kova::objects::Object* variant);
}
