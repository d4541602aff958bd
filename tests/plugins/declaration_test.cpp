// The declaration grammar of plug-in methods and events: what parses, what
// each part yields, and which of the two texts a bad declaration gets.
#include <gtest/gtest.h>

#include <string>

#include "objects/builtin_classes.h"
#include "objects/plugin_declaration.h"
#include "objects/plugins.h"

using kova::objects::ParsedDeclaration;
using kova::objects::parseDeclaration;

namespace {

// Adapts the class lookup to the callback that parseDeclaration uses to turn a type name into a
// class record.
const kova::objects::ClassRecord* findClass(const char* name) { return kova::objects::findAnyClass(name); }

// Keeps the three outputs of one parse together, so each assertion can print the error text when
// ok is false.
struct Parsed {
  bool ok;
  ParsedDeclaration declaration;
  std::string error;
};

// Registers the built-in classes before every parse, so names such as FolderItem and Date resolve
// whichever test runs first.
Parsed parse(const char* text) {
  kova::objects::registerBuiltinClasses();
  Parsed out;
  out.ok = parseDeclaration(text, findClass, out.declaration, out.error);
  return out;
}

}  // namespace

TEST(PluginDeclaration, YieldsNameParametersTypesAndResult) {
  Parsed bare = parse("Refresh");
  ASSERT_TRUE(bare.ok) << bare.error;
  EXPECT_EQ(bare.declaration.name, "Refresh");
  EXPECT_FALSE(bare.declaration.hasResult);
  EXPECT_TRUE(bare.declaration.parameterTypes.empty());

  // The parameter text is kept exactly as written, spaces included, while parameter keywords come
  // back in one spelling ("integer" gives Integer, "STRING" gives String); the result keyword
  // stays "color" as written.
  Parsed full = parse("  Move( ByVal x As integer, ByRef target As FolderItem,s As STRING ) As Color ");
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_EQ(full.declaration.name, "Move");
  EXPECT_EQ(full.declaration.parameters, " ByVal x As integer, ByRef target As FolderItem,s As STRING ");
  ASSERT_EQ(full.declaration.parameterTypes.size(), 3u);
  EXPECT_EQ(full.declaration.parameterTypes[0].keyword, "Integer");
  EXPECT_FALSE(full.declaration.parameterTypes[0].byReference);
  EXPECT_EQ(full.declaration.parameterTypes[1].classRecord, kova::objects::findBuiltinClass("FolderItem"));
  EXPECT_TRUE(full.declaration.parameterTypes[1].byReference);
  EXPECT_EQ(full.declaration.parameterTypes[2].keyword, "String");
  EXPECT_TRUE(full.declaration.hasResult);
  EXPECT_EQ(full.declaration.result.keyword, "color");

  // Empty parentheses give an empty parameter string, and a result naming a class fills
  // classRecord rather than keyword.
  Parsed empty = parse("Now() As Date");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.declaration.parameters, "");
  EXPECT_EQ(empty.declaration.result.classRecord, kova::objects::findBuiltinClass("Date"));
}

TEST(PluginDeclaration, RefusesWithTheTextOfTheFault) {
  // Each refusal's error is one of these prefixes followed by the whole declaration, e.g. "Invalid
  // return type: Go() As 12".
  const std::string format = "Invalid plugin method format: ", returnType = "Invalid return type: ";
  struct Case {
    const char* text;
    const std::string& kind;
  } cases[] = {
      {"", format},
      {"Sub Go", format},                     // a keyword cannot be the name
      {"Go(x Integer)", format},              // a parameter without As
      {"Go(x As)", format},
      {"Go(x As NoSuchClass)", format},
      {"Go(x As Integer", format},            // the list never ends
      {"Go(x As Integer,)", format},
      {"Go(ByVal As Integer)", format},
      {"Go() As NoSuchClass", format},        // a name, but of no class
      {"Go() Integer", format},
      {"Go() As Integer Integer", format},
      {"Go() As Then", returnType},           // another keyword
      {"Go() As 12", returnType},
      {"Go() As (", returnType},
      {"Go() As", returnType},
  };
  // The cases show the split: faults in the name or the parameters, and a result naming no class,
  // give the format text; a keyword, number, punctuation or nothing after the result's As gives
  // the return-type text.
  for (const Case& c : cases) {
    Parsed result = parse(c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.kind + c.text) << c.text;
  }
}
