// Variants and collections as compiled code reaches them: each entry is
// called through a linked call site, under catch clauses for the exceptions
// the entries raise. Runs under English and German locales.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "objects/builtin_classes.h"
#include "objects/object.h"
#include "runtime/allocator.h"
#include "tests/support/guarded_calls.h"
#include "values/collection.h"
#include "values/string.h"
#include "values/variant.h"

using kova::test::GuardedCalls;
using kova::test::GuardedOutcome;
using kova::values::String;
namespace objects = kova::objects;
namespace values = kova::values;

namespace {

// Builds one call table on first use and keeps it for all tests, after registering the builtin,
// variant and collection classes. variantToDouble alone carries a third field set to true, and it
// is the only entry whose result is read with real(). Both named exception kinds are caught rather
// than propagated.
const GuardedCalls& entries() {
  static const GuardedCalls* calls = [] {
    objects::registerBuiltinClasses();
    values::registerVariantClass();
    values::registerCollectionClass();
    return new GuardedCalls(
        {{"intToVariant", 1}, {"doubleToVariant", 2}, {"stringToVariant", 1}, {"booleanToVariant", 1},
         {"objectToVariant", 1}, {"getNilVariant", 0}, {"variantToInt", 1}, {"variantToDouble", 1, true},
         {"variantToBoolean", 1}, {"variantToString", 1}, {"variantToObject", 1}, {"VarType", 1},
         {"IsNumeric", 1}, {"IsNull", 1}, {"collectionCount", 1}, {"collectionAdd", 3}, {"collectionIdxItem", 2},
         {"collectionItem", 2}, {"collectionIdxRemove", 2}, {"collectionKeyRemove", 2},
         {"RuntimeCreateArray", 0}, {"RuntimeArrayCreateAddIndex", 3}, {"RuntimeObjectArrayAppend", 2},
         {"RuntimeObjectArrayRemove", 2}, {"RuntimeUBound", 1}, {"RuntimeDirectReadObjectArray", 2},
         {"RuntimeDisposeObjectArray", 1}},
        {"typeMismatchException", "OutOfBoundsException"});
  }();
  return *calls;
}

// Every argument becomes one 32-bit word through uintptr_t, so an int -1 is passed as 0xFFFFFFFF.
template <typename... Words>
GuardedOutcome call(const char* name, Words... words) {
  return entries().call(name, uint32_t(uintptr_t(words))...);
}

uint32_t low(double value) {
  uint32_t w[2];
  std::memcpy(w, &value, sizeof value);
  return w[0];
}
uint32_t high(double value) {
  uint32_t w[2];
  std::memcpy(w, &value, sizeof value);
  return w[1];
}

// The caught exception's class name, or an empty string when the call returned normally.
std::string exceptionName(const GuardedOutcome& outcome) {
  return outcome.exception ? values::stringCText(objects::nearestClassName(outcome.exception->classRecord)) : "";
}

// A comma as the user's decimal separator selects the German expectations. The 4-byte buffer holds
// the separator and its terminator. A failed lookup leaves the buffer empty, which reads as
// English.
bool german() {
  char separator[4] = "";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
  return separator[0] == ',';
}

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries();
    liveBefore_ = objects::liveObjectCount();
    bytesBefore_ = kova::runtime::bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(objects::liveObjectCount(), liveBefore_) << "objects leaked";
    EXPECT_EQ(kova::runtime::bytesInUse(), bytesBefore_) << "engine memory leaked";
  }
  // Boxes with the named entry; the test releases the variant.
  objects::Object* box(const char* entry, uint32_t a = 0, uint32_t b = 0) {
    // Two argument words are enough for every boxing entry, a double included. The caller owns the
    // returned variant.
    return entries().call(entry, a, b).pointer<objects::Object>();
  }
  // A fresh instance of the builtin Object class, holding the creator's single reference.
  objects::Object* newObject() { return objects::createObject(objects::findBuiltinClass("Object")); }
  int32_t liveBefore_ = 0;
  uint32_t bytesBefore_ = 0;
};

}  // namespace

TEST_F(VariantTest, EveryUnboxingFollowsTheConversionTable) {
  String* numeric = values::makeCString("12abc");
  String* negative = values::makeCString("-2.75");
  String* yes = values::makeCString("TRUE");
  String* one = values::makeCString("1");
  String* other = values::makeCString("yes");
  objects::Object* thing = newObject();
  struct Case {
    const char* what;
    objects::Object* variant;
    int32_t type, asInt;
    double asDouble;
    bool asBoolean;
    const char* asText;   // null: the German form differs, given next
    const char* asGermanText;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // VarType codes are 2 for int, 5 for double, 8 for string and 11 for boolean. Int unboxing
  // truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. 3e10 and NaN give INT32_MIN. A string
  // gives its numeric prefix, so "12abc" gives 12. Only "TRUE" and "1" read as true.
  const Case cases[] = {
      {"int 7", box("intToVariant", 7), 2, 7, 7.0, true, "7", "7"},
      {"int -3", box("intToVariant", uint32_t(-3)), 2, -3, -3.0, true, "-3", "-3"},
      {"double 2.9", box("doubleToVariant", low(2.9), high(2.9)), 5, 2, 2.9, true, "2.9", "2,9"},
      {"double -2.9", box("doubleToVariant", low(-2.9), high(-2.9)), 5, -2, -2.9, true, "-2.9", "-2,9"},
      {"double 1.5", box("doubleToVariant", low(1.5), high(1.5)), 5, 1, 1.5, true, "1.5", "1,5"},
      {"double 0", box("doubleToVariant", low(0.0), high(0.0)), 5, 0, 0.0, false, "0", "0"},
      {"double 3e10", box("doubleToVariant", low(3e10), high(3e10)), 5, INT32_MIN, 3e10, true, nullptr, nullptr},
      {"double NaN", box("doubleToVariant", low(nan), high(nan)), 5, INT32_MIN, nan, true, nullptr, nullptr},
      {"string 12abc", box("stringToVariant", uint32_t(uintptr_t(numeric))), 8, 12, 12.0, false, "12abc", "12abc"},
      {"string -2.75", box("stringToVariant", uint32_t(uintptr_t(negative))), 8, -2, -2.75, false, "-2.75", "-2.75"},
      {"string TRUE", box("stringToVariant", uint32_t(uintptr_t(yes))), 8, 0, 0.0, true, "TRUE", "TRUE"},
      {"string 1", box("stringToVariant", uint32_t(uintptr_t(one))), 8, 1, 1.0, true, "1", "1"},
      {"string yes", box("stringToVariant", uint32_t(uintptr_t(other))), 8, 0, 0.0, false, "yes", "yes"},
      {"empty string", box("stringToVariant", 0), 8, 0, 0.0, false, "", ""},
      {"boolean 5", box("booleanToVariant", 5), 11, 1, 1.0, true, "True", "True"},
      {"boolean 0", box("booleanToVariant", 0), 11, 0, 0.0, false, "False", "False"},
  };
  // Each case is checked through every unboxing entry and then released.
  for (const Case& c : cases) {
    EXPECT_EQ(int32_t(call("VarType", c.variant).word()), c.type) << c.what;
    // IsNumeric holds only for the int and double types, never for numeric-looking strings.
    EXPECT_EQ(call("IsNumeric", c.variant).word(), c.type == 2 || c.type == 5 ? 1u : 0u) << c.what;
    EXPECT_EQ(call("IsNull", c.variant).word(), 0u) << c.what;
    EXPECT_EQ(int32_t(call("variantToInt", c.variant).word()), c.asInt) << c.what;
    double asDouble = call("variantToDouble", c.variant).real();
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(asDouble)) << c.what;
    } else {
      EXPECT_EQ(asDouble, c.asDouble) << c.what;
    }
    // Only the low byte of the boolean word is part of the expectation.
    EXPECT_EQ(call("variantToBoolean", c.variant).word() & 0xFF, c.asBoolean ? 1u : 0u) << c.what;
    GuardedOutcome text = call("variantToString", c.variant);
    const char* expected = german() ? c.asGermanText : c.asText;
    // Null expectations skip the text of 3e10 and NaN, whose form is not pinned down.
    if (expected) {
      EXPECT_EQ(values::stringCText(text.pointer<String>()), std::string(expected)) << c.what;
    }
    // The text is released whether or not it was checked.
    values::unlockString(text.pointer<String>());
    GuardedOutcome object = call("variantToObject", c.variant);
    // No non-object variant unboxes as an object. The exception is released before the variant.
    EXPECT_EQ(exceptionName(object), "typeMismatchException") << c.what << ": never an object";
    objects::unlockObject(object.exception);
    objects::unlockObject(c.variant);
  }
  // Only the test's own reference to "TRUE" remains once every variant has been released.
  EXPECT_EQ(yes->refCount, 1) << "the variants gave their references back";

  // Objects unbox only as objects; Null and a null reference as nothing.
  objects::Object* boxed = box("objectToVariant", uint32_t(uintptr_t(thing)));
  objects::Object* null = box("getNilVariant");
  // Boxing added one reference: the test's plus the variant's.
  EXPECT_EQ(thing->refCount, 2);
  GuardedOutcome back = call("variantToObject", boxed);
  EXPECT_EQ(back.pointer<objects::Object>(), thing);
  // The unboxed object is a counted reference, so it is dropped here. The count returns to 1 only
  // after the variant is released.
  objects::unlockObject(back.pointer<objects::Object>());
  struct Refused { const char* what; objects::Object* variant; };
  // An object variant, a Null variant and a null pointer each refuse all four scalar unboxings
  // with typeMismatchException.
  for (const Refused& r : {Refused{"object", boxed}, Refused{"Null", null}, Refused{"null reference", nullptr}})
    for (const char* entry : {"variantToInt", "variantToDouble", "variantToBoolean", "variantToString"}) {
      GuardedOutcome refused = call(entry, r.variant);
      EXPECT_EQ(exceptionName(refused), "typeMismatchException") << entry << " of " << r.what;
      objects::unlockObject(refused.exception);
    }
  // VarType is 1 for Null, 0 for a null reference and 13 for an object. IsNull is true only for
  // the Null variant.
  EXPECT_EQ(call("VarType", null).word(), 1u);
  EXPECT_EQ(call("IsNull", null).word(), 1u);
  EXPECT_EQ(call("VarType", nullptr).word(), 0u);
  EXPECT_EQ(call("IsNull", nullptr).word(), 0u);
  EXPECT_EQ(call("VarType", boxed).word(), 13u);
  objects::unlockObject(boxed);
  objects::unlockObject(null);
  EXPECT_EQ(thing->refCount, 1);
  for (String* s : {numeric, negative, yes, one, other}) values::unlockString(s);
  objects::unlockObject(thing);
}

TEST_F(VariantTest, CollectionKeysFoldCaseAndTheFirstMatchWins) {
  objects::Object* bag = objects::createObject(objects::findBuiltinClass("Collection"));
  objects::Object* x = newObject();
  objects::Object* y = newObject();
  objects::Object* z = newObject();
  String* lower = values::makeCString("a");
  String* upper = values::makeCString("A");
  // An accented pair of the folding table: 0x8E folds to 0x83.
  String* accented = values::makeCString("\x8E" "t" "\x8E");
  String* accentedUpper = values::makeCString("\x83" "T" "\x83");
  String* longer = values::makeCString("ab");
  // An empty collection has count 0, and position 1 is already out of bounds.
  EXPECT_EQ(call("collectionCount", bag).word(), 0u);
  GuardedOutcome none = call("collectionIdxItem", bag, 1);
  EXPECT_EQ(exceptionName(none), "OutOfBoundsException") << "never added to";
  objects::unlockObject(none.exception);

  call("collectionAdd", bag, x, lower);
  call("collectionAdd", bag, y, upper);
  call("collectionAdd", bag, z, accented);
  call("collectionAdd", bag, x, nullptr);
  EXPECT_EQ(call("collectionCount", bag).word(), 4u);
  // x is held by the test and by each of its two entries.
  EXPECT_EQ(x->refCount, 3);
  struct Find { const char* what; String* key; objects::Object* expected; };
  // Lookup folds case, including the accented pair, and returns the first match in add order. So
  // "A" finds x under "a", not y. "ab" matches nothing and gives null with no exception.
  for (const Find& f : {Find{"a", lower, x}, Find{"A", upper, x}, Find{"accented, upper case", accentedUpper, z},
                        Find{"ab", longer, nullptr}, Find{"empty", nullptr, x}}) {
    GuardedOutcome found = call("collectionItem", bag, f.key);
    EXPECT_EQ(found.exception, nullptr);
    EXPECT_EQ(found.pointer<objects::Object>(), f.expected) << f.what;
    objects::unlockObject(found.pointer<objects::Object>());
  }
  call("collectionKeyRemove", bag, upper);   // takes the first: x under "a"
  GuardedOutcome now = call("collectionItem", bag, lower);
  EXPECT_EQ(now.pointer<objects::Object>(), y);
  objects::unlockObject(now.pointer<objects::Object>());
  call("collectionKeyRemove", bag, longer);  // no match: nothing happens
  EXPECT_EQ(call("collectionCount", bag).word(), 3u);

  // Positions: 1 .. count; others raise and change nothing.
  for (int32_t position : {0, 4, -1}) {
    // Positions run from 1 to count. Here 0, 4 (count plus one) and -1 raise from both item and
    // remove, and the count is then rechecked.
    for (const char* entry : {"collectionIdxItem", "collectionIdxRemove"}) {
      GuardedOutcome refused = call(entry, bag, position);
      EXPECT_EQ(exceptionName(refused), "OutOfBoundsException") << entry << " " << position;
      objects::unlockObject(refused.exception);
    }
  }
  EXPECT_EQ(call("collectionCount", bag).word(), 3u);
  // After the removal by key the order is y, z, x, so position 2 is z.
  GuardedOutcome second = call("collectionIdxItem", bag, 2);
  EXPECT_EQ(second.pointer<objects::Object>(), z);
  objects::unlockObject(second.pointer<objects::Object>());
  // Dropping z leaves no entry under the accented key.
  call("collectionIdxRemove", bag, 2);
  GuardedOutcome gone = call("collectionItem", bag, accented);
  EXPECT_EQ(gone.pointer<objects::Object>(), nullptr);
  // Releasing the collection hands back its references, so x, y and the key "a" return to one
  // reference each.
  objects::unlockObject(bag);
  EXPECT_EQ(x->refCount, 1);
  EXPECT_EQ(y->refCount, 1);
  EXPECT_EQ(lower->refCount, 1);
  for (String* s : {lower, upper, accented, accentedUpper, longer}) values::unlockString(s);
  for (objects::Object* o : {x, y, z}) objects::unlockObject(o);
}

TEST_F(VariantTest, ManyKeysAgreeWithAScanInPositionOrder) {
  // Duplicate keys in several cases, removals from the front, the middle and
  // by key: after every step each key finds what a scan would.
  objects::Object* bag = objects::createObject(objects::findBuiltinClass("Collection"));
  // held and keys mirror the collection in position order. scan returns the first case-insensitive
  // match, which collectionItem must agree with.
  std::vector<objects::Object*> held;
  std::vector<std::string> keys;
  auto scan = [&](const std::string& key) -> objects::Object* {
    for (size_t i = 0; i < keys.size(); ++i)
      if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, keys[i].c_str(), -1, key.c_str(), -1) == CSTR_EQUAL)
        return held[i];
    return nullptr;
  };
  // 3,000 adds over 700 distinct key numbers, with every third key upper-cased, so each key
  // repeats in mixed case.
  for (int32_t i = 0; i < 3000; ++i) {
    objects::Object* value = newObject();
    std::string key = "Key" + std::to_string(i % 700);
    if (i % 3 == 0) for (char& c : key) c = char(toupper(c));
    String* k = values::makeCString(key.c_str());
    call("collectionAdd", bag, value, k);
    values::unlockString(k);
    held.push_back(value);
    keys.push_back(key);
    objects::unlockObject(value);
    // Every fifth step removes the 1-based position at + 1 from the collection and offset at from
    // the mirror.
    if (i % 5 == 4) {
      size_t at = size_t(i) % keys.size();
      call("collectionIdxRemove", bag, int32_t(at + 1));
      held.erase(held.begin() + std::ptrdiff_t(at));
      keys.erase(keys.begin() + std::ptrdiff_t(at));
    }
    // Every seventh step removes by a lower-case key from "key0" to "key49". The mirror drops only
    // the first match, and nothing when none is left.
    if (i % 7 == 6) {
      std::string key2 = "key" + std::to_string(i % 50);
      String* k2 = values::makeCString(key2.c_str());
      call("collectionKeyRemove", bag, k2);
      values::unlockString(k2);
      for (size_t j = 0; j < keys.size(); ++j)
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, keys[j].c_str(), -1, key2.c_str(), -1) == CSTR_EQUAL) {
          held.erase(held.begin() + std::ptrdiff_t(j));
          keys.erase(keys.begin() + std::ptrdiff_t(j));
          break;
        }
    }
  }
  // ASSERT, because every lookup below depends on the mirror matching the collection.
  ASSERT_EQ(call("collectionCount", bag).word(), uint32_t(keys.size()));
  // Keys 700 to 719 were never added and must give null, as scan does.
  for (int32_t i = 0; i < 720; ++i) {
    std::string key = "kEy" + std::to_string(i);
    String* k = values::makeCString(key.c_str());
    GuardedOutcome found = call("collectionItem", bag, k);
    EXPECT_EQ(found.pointer<objects::Object>(), scan(key)) << key;
    objects::unlockObject(found.pointer<objects::Object>());
    values::unlockString(k);
  }
  objects::unlockObject(bag);
}

TEST_F(VariantTest, ALongMixedRunOfVariantsCollectionsAndArraysLeavesNothingBehind) {
  // Variants of every kind go into collections and object arrays, come out
  // again, are unboxed and dropped; at the end only the containers are
  // released, and every object and byte must be back.
  std::mt19937 random(7);
  objects::Object* bag = objects::createObject(objects::findBuiltinClass("Collection"));
  auto* list = call("RuntimeCreateArray").pointer<void>();
  call("RuntimeArrayCreateAddIndex", list, 0, -1);
  for (int32_t step = 0; step < 20000; ++step) {
    objects::Object* variant = nullptr;
    // Keys repeat every 97 steps, so later entries stack behind earlier ones under the same text.
    String* text = values::makeCString(std::to_string(step % 97).c_str());
    switch (random() % 5) {
      case 0: variant = box("intToVariant", uint32_t(step)); break;
      case 1: variant = box("doubleToVariant", low(step / 3.0), high(step / 3.0)); break;
      case 2: variant = box("stringToVariant", uint32_t(uintptr_t(text))); break;
      case 3: variant = box("booleanToVariant", uint32_t(step & 1)); break;
      // An object variant holds the collection itself, so the collection can come to hold
      // references to itself.
      default: variant = box("objectToVariant", uint32_t(uintptr_t(bag))); break;
    }
    call("collectionAdd", bag, variant, text);
    call("RuntimeObjectArrayAppend", list, variant);
    objects::unlockObject(variant);
    // The lookup returns the first entry under this key, possibly an older variant. Text from an
    // object variant raises, so both the string and any exception are released.
    GuardedOutcome found = call("collectionItem", bag, text);
    GuardedOutcome shown = call("variantToString", found.pointer<objects::Object>());
    values::unlockString(shown.pointer<String>());
    objects::unlockObject(shown.exception);
    objects::unlockObject(found.pointer<objects::Object>());
    values::unlockString(text);
    int32_t count = int32_t(call("collectionCount", bag).word());
    // count is at least 1 because an entry was just added, so the modulo is never by zero. The
    // position is 1-based.
    if (random() % 3 == 0) call("collectionIdxRemove", bag, int32_t(random() % uint32_t(count)) + 1);
    if (random() % 4 == 0) {
      String* key = values::makeCString(std::to_string(random() % 97).c_str());
      call("collectionKeyRemove", bag, key);
      values::unlockString(key);
    }
    // Removal is tried only for a non-negative upper bound, at a random index from 0 to bound.
    int32_t bound = int32_t(call("RuntimeUBound", list).word());
    if (bound >= 0 && random() % 3 == 0) call("RuntimeObjectArrayRemove", list, int32_t(random() % uint32_t(bound + 1)));
  }
  call("RuntimeDisposeObjectArray", list);
  // Variants that hold the collection keep it alive: empty it first.
  while (call("collectionCount", bag).word() > 0) call("collectionIdxRemove", bag, 1);
  // Released last, once no variant inside still refers to it.
  objects::unlockObject(bag);
}
