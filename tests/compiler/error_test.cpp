// Malformed programs: each gives its first error at the right file, line and
// column with a clear message, and no image. Garbage, deep nesting and huge
// inputs end in errors (or an image) in bounded time, never in a fault.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace {

using kova::compiler::compile;
using kova::compiler::Compilation;

// An application class around `body`, which starts on line 3.
std::string inOpen(const std::string& body) {
  return "Class App Inherits Application\nSub Open()\n" + body + "\nEnd Sub\nEnd Class\n";
}
// A module holding `text` (from line 2) and an empty application class.
std::string inModule(const std::string& text) {
  return "Module M\n" + text + "\nEnd Module\nClass App Inherits Application\nSub Open()\nEnd Sub\nEnd Class\n";
}

// One malformed program: what names the row in SCOPED_TRACE, and line, column and message give the
// first error expected.
struct Case {
  const char* what;
  std::string source;
  int line, column;
  const char* message;
};

// Two classes, lines 1 to 8, for the rows about objects.
const std::string shapes =
    "Class Shape\nDim size As Integer\nFunction Area() As Integer\nReturn size\nEnd Function\nEnd Class\n"
    "Class Circle Inherits Shape\nEnd Class\n";

TEST(CompilerErrors, FirstErrorHasItsPositionAndMessage) {
  const Case cases[] = {
      // Lexical
      {"stray character", inOpen("Dim a As Integer = 1 $ 2"), 3, 22, "unexpected character (byte 0x24)"},
      {"open text", inOpen("Trace(\"no end)"), 3, 7, "text literal has no closing quote"},
      {"letters in a number", inOpen("Dim a As Integer = 12ab"), 3, 20, "malformed number"},
      {"bad hex digit", inOpen("Dim a As Integer = &HFG"), 3, 20, "malformed number"},
      {"hex beyond 32 bits", inOpen("Dim a As Integer = &H123456789"), 3, 20, "number is too large"},
      // Syntax
      {"missing End If", inOpen("If True Then\nTrace(\"x\")"), 3, 1, "If has no 'End If'"},
      {"missing Next", inOpen("Dim i As Integer\nFor i = 1 To 2\nTrace(\"x\")"), 4, 1, "For has no 'Next'"},
      {"missing Wend", inOpen("While True\n"), 3, 1, "While has no 'Wend'"},
      {"missing Loop", inOpen("Do\n"), 3, 1, "Do has no 'Loop'"},
      {"missing End Sub", "Class App Inherits Application\nSub Open()\nTrace(\"x\")\nEnd Class\n", 2, 1,
       "Sub has no 'End Sub'"},
      {"missing End Class", "Class App Inherits Application\nSub Open()\nEnd Sub\n", 1, 1,
       "Class has no 'End Class'"},
      {"missing End Module", "Module M\nSub A()\nEnd Sub\n", 1, 1, "Module has no 'End Module'"},
      {"missing Then", inOpen("If 1 < 2\nEnd If"), 3, 9, "expected 'Then' but found end of line"},
      {"missing operand", inOpen("Dim a As Integer = 1 +"), 3, 23, "expected an expression but found end of line"},
      {"unclosed parenthesis", inOpen("Dim a As Integer = (1 + 2"), 3, 26, "expected ')' but found end of line"},
      {"Next of another counter", inOpen("Dim i, j As Integer\nFor i = 1 To 2\nNext j"), 5, 6,
       "Next 'j' does not close the For of 'i'"},
      {"keyword as a name", inOpen("Dim loop As Integer"), 3, 5, "'loop' is a reserved word and cannot be used as a name"},
      {"missing End Select", inOpen("Select Case 1\nCase 1\n"), 3, 1, "Select has no 'End Select'"},
      {"Case after Case Else", inOpen("Select Case 1\nCase Else\nCase 2\nEnd Select"), 5, 1,
       "expected 'End Select' but found 'Case'"},
      {"Is without comparison", inOpen("Select Case 1\nCase Is 2\nEnd Select"), 4, 9,
       "expected a comparison operator but found '2'"},
      {"Case of another type", inOpen("Select Case 1\nCase \"a\"\nEnd Select"), 4, 6,
       "operator '=' cannot combine Integer and String"},
      {"missing End Try", inOpen("Try\nTrace(\"x\")\nCatch\n"), 3, 1, "Try has no 'End Try'"},
      {"unknown exception class", inOpen("Try\nCatch e As Mistake\nEnd Try"), 4, 12,
       "'Mistake' is not an exception class"},
      {"clause after catch-all", inOpen("Try\nCatch\nCatch e As NilObjectException\nEnd Try"), 5, 12,
       "a Catch after a Catch of every exception is never reached"},
      {"Raise of a non-exception", "Class Foo\nEnd Class\n" + inOpen("Raise New Foo"), 5, 7,
       "type mismatch: expected an exception but found Foo"},
      {"computed module variable", inModule("Dim start As Integer = Len(\"ab\")"), 2, 24,
       "the value of a module variable or constant must be a literal"},
      {"assignment to a constant", inModule("Const Size = 3\nSub S()\nSize = 4\nEnd Sub"), 4, 1,
       "cannot assign to 'Size'"},
      {"constant of the wrong type", inModule("Const Name As String = 3"), 2, 24,
       "type mismatch: expected String but found Integer"},
      {"constant in a class", "Class App Inherits Application\nConst x = 1\nEnd Class\n", 2, 1,
       "a class here holds no constants; put them in a module"},
      {"field from a module method",
       "Module M\nSub S()\ncount = 1\nEnd Sub\nEnd Module\nClass App Inherits Application\nDim count As Integer\nEnd Class\n",
       3, 1, "undefined name 'count'"},
      {"field defined twice", "Class App Inherits Application\nDim a As Integer\nDim A As String\nEnd Class\n", 3, 5,
       "'A' is already defined here"},
      {"array as a counter", inOpen("Dim a(2) As Integer\nFor a = 1 To 2\nNext"), 4, 1,
       "a For counter must be an Integer variable"},
      {"module variable as a counter", inModule("Dim n As Integer\nSub S()\nFor n = 1 To 2\nNext\nEnd Sub"), 4, 1,
       "a For counter must be an Integer variable"},
      {"Color arithmetic", inOpen("Dim c As Color = &c102030 + 1"), 3, 27, "operator '+' cannot combine Color and Integer"},
      {"Color order", inOpen("If &c000000 < &c000001 Then Trace(\"x\")"), 3, 13, "operator '<' cannot combine Color and Color"},
      {"Integer as Color", inOpen("Dim c As Color = 5"), 3, 18, "type mismatch: expected Color but found Integer"},
      {"array without index", inOpen("Dim a(3) As Integer\nDim b As Integer = a"), 4, 20, "the array 'a' needs an index here"},
      {"array assigned whole", inOpen("Dim a(3) As Integer\na = 1"), 4, 1, "cannot assign to 'a'"},
      {"compound assignment to a constant", inModule("Const K As Integer = 1\nSub S()\nK += 1\nEnd Sub"), 4, 1,
       "cannot assign to 'K'"},
      {"compound assignment to a call", inModule("Function F(x As Integer) As Integer\nReturn x\nEnd Function\nSub S()\nF(1) -= 1\nEnd Sub"),
       6, 1, "cannot assign to 'F'"},
      {"String added to an Integer", inOpen("Dim n As Integer\nn += \"a\""), 4, 1, "operator '+' cannot combine Integer and String"},
      {"Integer appended to a String", inOpen("Dim s As String\ns &= 1"), 4, 6, "type mismatch: expected String but found Integer"},
      {"appending to an Integer", inOpen("Dim n As Integer\nn &= 1"), 4, 1, "operator '&' cannot combine Integer and Integer"},
      {"String subtracted", inOpen("Dim s As String\ns -= \"a\""), 4, 1, "operator '-' cannot combine String and String"},
      {"compound assignment to a read-only property", inOpen("Dim d As Date = New Date\nd.DayOfWeek += 1"), 4, 1,
       "cannot assign to 'DayOfWeek'"},
      {"compound assignment to a whole array", inOpen("Dim a(3) As Integer\na += 1"), 4, 1, "cannot assign to 'a'"},
      {"index of a non-array", inOpen("Dim n As Integer\nn(1) = 2"), 4, 1, "'n' is not an array"},
      {"two indexes", inOpen("Dim a(3) As Integer\nTrace(Str(a(1, 2)))"), 4, 11,
       "the array has 1 dimension and takes as many indexes"},
      {"one index of a grid", inOpen("Dim g(3, 3) As Integer\ng(1) = 2"), 4, 1,
       "the array has 2 dimensions and takes as many indexes"},
      {"Redim of other dimensions", inOpen("Dim g(3, 3) As Integer\nRedim g(5)"), 4, 7,
       "the array has 2 dimensions and takes as many indexes"},
      {"Redim of a non-array", inOpen("Dim n As Integer\nRedim n(5)"), 4, 7, "'n' is not an array"},
      {"Append to a grid", inOpen("Dim g(3, 3) As Integer\ng.Append(1)"), 4, 1,
       "Append works on one-dimensional arrays only"},
      {"Insert without a value", inOpen("Dim a() As Integer\na.Insert(0)"), 4, 1, "'Insert' takes 2 arguments but is given 1"},
      {"Sort of objects", shapes + inOpen("Dim a() As Shape\na.Sort"), 12, 1, "arrays of Shape cannot be sorted"},
      {"UBound of a Function's value", inOpen("Trace(Str(UBound(Len(\"x\"))))"), 3, 18,
       "type mismatch: expected an array but found Integer"},
      {"UBound of an element", inOpen("Dim a(2) As String\nTrace(Str(UBound(a(1))))"), 4, 18,
       "type mismatch: expected an array but found String"},
      {"For Each over a value", inOpen("Dim n As Integer\nFor Each x As Integer In n\nNext"), 4, 26, "'n' is not an array"},
      {"For Each of another type", inOpen("Dim a() As String\nFor Each x As Integer In a\nNext"), 4, 10,
       "type mismatch: expected String but found Integer"},
      {"array to a value parameter", inModule("Sub S(n As Integer)\nEnd Sub\nSub T()\nDim a() As Integer\nS(a)\nEnd Sub"), 6, 3,
       "the array 'a' needs an index here"},
      {"array of another type", inModule("Sub S(v() As Double)\nEnd Sub\nSub T()\nDim a() As Integer\nS(a)\nEnd Sub"), 6, 3,
       "the array 'a' does not match the parameter's element type and dimensions"},
      {"value to an array parameter", inModule("Sub S(v() As Double)\nEnd Sub\nSub T()\nS(1.5)\nEnd Sub"), 5, 3,
       "type mismatch: expected an array but found Double"},
      {"module array bound", inModule("Dim list(n) As Integer"), 2, 10,
       "the bounds of a field or module array must be Integer literals"},
      {"field array bound", "Class A\nDim list(n) As Integer\nEnd Class\n" + inOpen(""), 2, 10,
       "the bounds of a field or module array must be Integer literals"},
      {"array result into a value", inModule("Function F() As Integer()\nEnd Function\nSub T()\nDim n As Integer = F()\nEnd Sub"),
       5, 20, "the array 'F' gives goes only into an array variable or a Return"},
      {"array result of another element type", inModule("Function F() As Integer()\nEnd Function\nSub S(a() As String)\nEnd Sub\n"
                                                        "Sub T()\nS(F())\nEnd Sub"),
       7, 3, "the array 'F' does not match the parameter's element type and dimensions"},
      {"For Each over a grid result", inModule("Function F() As Integer(,)\nEnd Function\nSub T()\nFor Each n As Integer In F()\nNext\nEnd Sub"),
       5, 26, "For Each works on one-dimensional arrays only"},
      {"array result to an engine global", inModule("Function F() As String()\nEnd Function\nSub T()\nTrace(F())\nEnd Sub"),
       5, 7, "the array 'F' gives goes only into an array variable or a Return"},
      {"array result cast", shapes + inModule("Function F() As Shape()\nEnd Function\nSub T()\nDim s As Shape = Shape(F())\nEnd Sub"),
       13, 18, "a cast to 'Shape' takes one object"},
      {"array result of another type", inModule("Function F() As Integer()\nEnd Function\nSub T()\nDim a() As String = F()\nEnd Sub"),
       5, 21, "type mismatch: expected an array like 'a' but found Integer"},
      {"parameter array returned", inModule("Function F(a() As Integer) As Integer()\nReturn a\nEnd Function"), 3, 8,
       "only a local array can be returned; 'a' is not the method's own"},
      {"value returned for an array", inModule("Function F() As Integer()\nReturn 3\nEnd Function"), 3, 8,
       "type mismatch: expected an array but found Integer"},
      {"value given an array", inModule("Function F() As Integer()\nEnd Function\nSub T()\nDim a As Integer\na = F()\nEnd Sub"),
       6, 5, "the array 'F' gives goes only into an array variable or a Return"},
      {"member of a value element", inOpen("Dim a(2) As Integer\na(0).x = 1"), 4, 6, "Integer values have no members"},
      {"unknown member of an element", shapes + inOpen("Dim a(2) As Shape\na(0).width = 1"), 12, 6,
       "Shape has no member named 'width'"},
      {"ParseDate into a value", inOpen("Dim ok As Boolean = ParseDate(\"1/1/2000\", Nil)"), 3, 43,
       "'ParseDate' stores into its last argument, which must be a variable"},
      {"ParseDate into a number", inOpen("Dim n As Integer\nDim ok As Boolean = ParseDate(\"1/1/2000\", n)"), 4, 43,
       "type mismatch: expected Date but found Integer"},
      {"compound of a list cell", inOpen("Dim l As Listbox\nl.Cell(0, 0) &= \"x\""), 4, 1,
       "'Cell' with arguments takes only a plain assignment (=)"},
      {"list method assigned", inOpen("Dim l As Listbox\nl.AddRow(0) = \"x\""), 4, 1, "cannot assign to 'AddRow'"},
      {"list cell of a Double index", inOpen("Dim l As Listbox\nl.Cell(0, \"a\") = \"x\""), 4, 11,
       "type mismatch: expected Integer but found String"},
      {"element of the wrong type", inOpen("Dim a(3) As String\na(0) = 5"), 4, 8, "type mismatch: expected String but found Integer"},
      {"Append as a value", inOpen("Dim a(3) As Integer\nDim b As Integer = a.Append(1)"), 4, 20, "'Append' has no value (it is a Sub)"},
      {"String index", inOpen("Dim a(3) As Integer\na(\"1\") = 2"), 4, 3, "type mismatch: expected Integer but found String"},
      {"Continue outside", inOpen("Continue"), 3, 1, "Continue outside of a loop"},
      {"Continue For in While", inOpen("While True\nContinue For\nWend"), 4, 1, "Continue For outside of a For"},
      {"statement outside", "Sub A()\nEnd Sub\n", 1, 1, "'Sub' outside of a module or class"},
      {"Dim without As", inOpen("Dim a = 3"), 3, 7, "expected 'As' but found '='"},
      {"text after a statement", inOpen("Trace(\"a\") Trace(\"b\")"), 3, 12, "expected end of line but found 'Trace'"},
      // Names
      {"undefined variable", inOpen("Trace(Str(count))"), 3, 11, "undefined name 'count'"},
      {"undefined method", inOpen("Launch(3)"), 3, 1, "undefined name 'Launch'"},
      {"assignment to undeclared", inOpen("total = 3"), 3, 1, "undefined name 'total'"},
      {"unknown type", inOpen("Dim a As Integr"), 3, 10, "unknown type 'Integr'"},
      {"Dim twice", inOpen("Dim a As Integer\nDim a As String"), 4, 5, "'a' is already defined here"},
      {"method twice", inModule("Sub A()\nEnd Sub\nSub a()\nEnd Sub"), 4, 5, "'a' is already defined here"},
      {"Dim out of scope", inOpen("If True Then\nDim a As Integer\nEnd If\na = 1"), 6, 1, "undefined name 'a'"},
      // Types
      {"text to Integer", inOpen("Dim a As Integer = \"1\""), 3, 20, "type mismatch: expected Integer but found String"},
      {"number to String", inOpen("Dim s As String = 1.5"), 3, 19, "type mismatch: expected String but found Double"},
      {"Integer condition", inOpen("If 1 Then Trace(\"x\")"), 3, 4, "type mismatch: expected Boolean but found Integer"},
      {"String plus Integer", inOpen("Trace(\"a\" + 1)"), 3, 11, "operator '+' cannot combine String and Integer"},
      {"Boolean arithmetic", inOpen("Dim b As Boolean = True * 2"), 3, 25, "operator '*' cannot combine Boolean and Integer"},
      {"minus a String", inOpen("Trace(-\"a\")"), 3, 7, "operator '-' cannot apply to String"},
      {"argument type", inOpen("Trace(Left(\"abc\", \"1\"))"), 3, 19, "type mismatch: expected Integer but found String"},
      {"argument count", inModule("Sub A(x As Integer)\nA()\nEnd Sub"), 3, 1, "'A' takes 1 argument but is given 0"},
      {"global argument count", inOpen("Trace(Mid(\"abc\"))"), 3, 7, "no form of 'Mid' takes 1 argument"},
      {"Sub as a value", inModule("Sub A()\nEnd Sub\nFunction B() As Integer\nReturn A\nEnd Function"), 5, 8,
       "'A' has no value (it is a Sub)"},
      {"Return without value", inModule("Function F() As Integer\nReturn\nEnd Function"), 3, 1,
       "Return in a Function needs a value"},
      {"Return value in Sub", inModule("Sub S()\nReturn 1\nEnd Sub"), 3, 8, "Return in a Sub takes no value"},
      {"Double counter", inOpen("Dim d As Double\nFor d = 1 To 2\nNext"), 4, 1, "a For counter must be an Integer variable"},
      {"Exit For outside", inOpen("Exit For"), 3, 1, "Exit For outside of a For"},
      // Project
      {"no application class", "Module M\nEnd Module\n", 1, 1, "the project has no class that inherits Application"},
      {"other superclass", "Class App Inherits Widget\nEnd Class\n", 1, 20,
       "unknown superclass 'Widget'"},
      {"event with parameters", "Class App Inherits Application\nSub Open(x As Integer)\nEnd Sub\nEnd Class\n", 2, 5,
       "'Open' must be declared as Open()"},
      {"document of another type", "Class App Inherits Application\nSub OpenDocument(item As String)\nEnd Sub\nEnd Class\n",
       2, 26, "'OpenDocument' must be declared as OpenDocument(item As FolderItem)"},
      {"document without its item", "Class App Inherits Application\nSub OpenDocument()\nEnd Sub\nEnd Class\n", 2, 5,
       "'OpenDocument' must be declared as OpenDocument(item As FolderItem)"},
      {"event with a result", "Class App Inherits Application\nFunction NewDocument() As Boolean\nEnd Function\nEnd Class\n",
       2, 27, "'NewDocument' must be declared as NewDocument()"},
      {"thread's Run with parameters", "Class W Inherits Thread\nSub Run(n As Integer)\nEnd Sub\nEnd Class\n" + inOpen(""), 2,
       5, "'Run' must be declared as Run()"},
      // Classes and objects (the Open body starts on line 11 after the shapes)
      {"undefined member", shapes + inOpen("Dim s As Shape = New Shape\nTrace(Str(s.Volume))"), 12, 11,
       "Shape has no member named 'Volume'"},
      {"undefined member assigned", shapes + inOpen("Dim s As Circle = New Circle\ns.radius = 2"), 12, 1,
       "Circle has no member named 'radius'"},
      {"method argument count", shapes + inOpen("Dim s As Shape = New Circle\ns.Area(1)"), 12, 1,
       "'Area' takes 0 arguments but is given 1"},
      {"constructor argument count", shapes + inOpen("Dim s As Shape = New Shape(2)"), 11, 18,
       "'Shape' takes 0 arguments but is given 1"},
      {"object type mismatch", shapes + inOpen("Dim c As Circle = New Shape"), 11, 19,
       "type mismatch: expected Circle but found Shape"},
      {"object for a value", shapes + inOpen("Dim n As Integer = New Shape"), 11, 20,
       "type mismatch: expected Integer but found Shape"},
      {"New of an unknown class", shapes + inOpen("Dim s As Shape = New Blob"), 11, 18, "unknown type 'Blob'"},
      {"New of an engine class", inOpen("Dim o As Object = New Object"), 3, 19,
       "New cannot make an instance of 'Object'"},
      {"member of a value", inOpen("Dim n As Integer\nTrace(n.Text)"), 4, 7, "Integer values have no members"},
      {"Is between values", inOpen("If 1 Is 2 Then Trace(\"x\")"), 3, 6, "operator 'Is' cannot combine Integer and Integer"},
      {"cast of a value", shapes + inOpen("Dim s As Shape = Shape(3)"), 11, 18, "a cast to 'Shape' takes one object"},
      {"IsA of a value", shapes + inOpen("If 3 IsA Shape Then Trace(\"x\")"), 11, 4,
       "type mismatch: expected an object but found Integer"},
      {"Me in a module", inModule("Sub S()\nTrace(Me.name)\nEnd Sub"), 3, 7, "'Me' outside of a class"},
      {"override with other parameters", shapes + "Class Square Inherits Shape\nFunction Area(x As Integer) As Integer\nEnd Function\nEnd Class\n" + inOpen(""), 10, 10,
       "'Area' differs from the superclass method it overrides in its parameters or result"},
      {"inheritance cycle", "Class A Inherits B\nEnd Class\nClass B Inherits A\nEnd Class\n" + inOpen(""), 1, 7,
       "the class 'A' inherits from itself"},
      {"destructor with parameters", "Class A\nSub Destructor(x As Integer)\nEnd Sub\nEnd Class\n" + inOpen(""), 2, 5,
       "a Destructor takes no parameters"},
      {"undefined engine member", inOpen("Dim d As Date = New Date\nd.Century = 20"), 4, 1,
       "Date has no member named 'Century'"},
      {"read-only engine property", inOpen("Dim d As Date = New Date\nd.DayOfWeek = 2"), 4, 1,
       "cannot assign to 'DayOfWeek'"},
      {"engine method argument count", inOpen("Dim c As Collection = New Collection\nc.Remove(1, 2)"), 4, 1,
       "'Remove' takes 1 argument but is given 2"},
      {"engine argument type", inOpen("Dim c As Collection = New Collection\nDim o As Object = c.Item(True)"), 4, 26,
       "type mismatch: expected Integer but found Boolean"},
      {"New of a FolderItem", inOpen("Dim f As FolderItem = New FolderItem"), 3, 23,
       "New cannot make an instance of 'FolderItem'"},
      {"New of an interface", "Interface Talk\nSub Say()\nEnd Interface\n" + inOpen("Dim t As Talk = New Talk"), 6, 17,
       "New cannot make an instance of 'Talk'"},
      {"interface method missing", "Interface Talk\nSub Say()\nEnd Interface\nClass Mute Implements Talk\nEnd Class\n" + inOpen(""), 4, 7,
       "Mute does not implement 'Say' of Talk with its parameters and result"},
      {"interface method of other parameters",
       "Interface Talk\nSub Say()\nEnd Interface\nClass Odd Implements Talk\nSub Say(x As Integer)\nEnd Sub\nEnd Class\n" + inOpen(""), 4, 7,
       "Odd does not implement 'Say' of Talk with its parameters and result"},
      {"Implements of a class", shapes + "Class Odd Implements Shape\nEnd Class\n" + inOpen(""), 9, 22, "'Shape' is not an interface"},
      {"interface as a value", "Interface Talk\nSub Say()\nEnd Interface\n" + shapes + inOpen("Dim t As Talk = New Shape"), 14, 17,
       "type mismatch: expected Talk but found Shape"},
      {"two Variants under Mod", inOpen("Dim a As Variant = 1\nDim b As Variant = 2\nTrace(Str(a Mod b))"), 5, 13,
       "operator 'Mod' cannot combine Variant and Variant"},
      {"Variant into an array", inOpen("Dim v As Variant\nDim a() As Integer\nv = a"), 5, 5,
       "the array 'a' needs an index here"},
      {"read-only property set", "Class A\nProperty Size As Integer\nGet\nReturn 1\nEnd Get\nEnd Property\nEnd Class\n" +
       inOpen("Dim a As A = New A\na.Size = 2"), 11, 1, "cannot assign to 'Size'"},
      {"property without its end", "Class A\nProperty Size As Integer\nGet\nReturn 1\nEnd Get\nEnd Class\n" + inOpen(""), 2, 1,
       "Property has no 'End Property'"},
      {"field array without index", "Class A\nDim list(2) As Integer\nEnd Class\n" + inOpen("Dim a As A = New A\nDim n As Integer = a.list"), 7, 20,
       "the array 'list' needs an index here"},
      {"class named twice", "Class A\nEnd Class\nClass a\nEnd Class\n" + inOpen(""), 3, 7, "'a' is already defined here"},
  };
  // Each row compiles alone as one file named case.kvb.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // compile takes a list of name and text pairs and returns a Compilation holding the result,
    // the errors and the image.
    const Compilation result = compile({{"case.kvb", c.source}});
    EXPECT_FALSE(result.ok);
    // A failed compilation must leave the image's code empty, not partly filled.
    EXPECT_TRUE(result.image.code.empty());
    // ASSERT stops the whole test at the first row with no errors, because errors[0] below would
    // be out of range.
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0].at.line, c.line) << result.errorText;
    EXPECT_EQ(result.errors[0].at.column, c.column) << result.errorText;
    // errorText is streamed on failure, showing every error reported for that row.
    EXPECT_EQ(result.errors[0].message, c.message) << result.errorText;
  }
}

// Errors from every file are reported, not only the first, in source order, as "name:line:column:
// error: message" lines. The file name is kept as given, backslash included, and the clean file
// contributes nothing.
TEST(CompilerErrors, ErrorsNameTheirFileAndAllAreListed) {
  const Compilation result =
      compile({{"good.kvb", "Module M\nSub A()\nEnd Sub\nEnd Module\n"},
               {"dir\\bad.kvb", inOpen("Dim a As Integer = \"x\"\nDim b As String = 2\nTrace(c)")}});
  EXPECT_FALSE(result.ok);
  // Trace(c) gives 5:7, because "Trace(" takes six columns and c is the seventh.
  EXPECT_EQ(result.errorText,
            "dir\\bad.kvb:3:20: error: type mismatch: expected Integer but found String\n"
            "dir\\bad.kvb:4:19: error: type mismatch: expected String but found Integer\n"
            "dir\\bad.kvb:5:7: error: undefined name 'c'\n");
}

// Hostile inputs: every one must come back quickly with errors and no image.
TEST(CompilerErrors, GarbageAndHugeInputsEndInErrors) {
  // Every pair is a label for SCOPED_TRACE and a whole file's text.
  std::vector<std::pair<std::string, std::string>> inputs;
  // A fixed seed makes the same hostile inputs on every run, so a failure can be repeated.
  std::mt19937 random(17);
  for (int i = 0; i < 20; ++i) {
    // Sizes run from 2000 bytes up to 11500 in steps of 500.
    std::string bytes(2000 + i * 500, '\0');
    // The cast keeps only the low byte of each 32-bit draw, so any byte value can occur, zero and
    // non-ASCII included.
    for (char& b : bytes) b = char(random());
    inputs.push_back({"random bytes", bytes});
  }
  // Random tokens of the language in random order.
  const char* const words[] = {"If", "Then", "End", "Sub", "(", ")", "Dim", "As", "Integer", "For", "Next", "=",
                               "\n", "Class", "Module", "\"x\"", "1", "+", "Return", "Wend", "Do", "Loop", ","};
  for (int i = 0; i < 20; ++i) {
    std::string text;
    // 3000 tokens picked with replacement, each followed by a space. The "\n" token breaks lines,
    // so blocks open and close in random order.
    for (int k = 0; k < 3000; ++k) text += std::string(words[random() % (sizeof words / sizeof words[0])]) + " ";
    inputs.push_back({"random tokens", text});
  }
  // A hundred thousand '(' that are never closed, so the run must end in an error without the
  // depth causing a fault.
  inputs.push_back({"deep parentheses", inOpen("Dim a As Integer = " + std::string(100000, '(') + "1")});
  // A hundred thousand unary minus signs in front of one operand; the test requires an error
  // within the time limit, not a fault.
  inputs.push_back({"deep minus", inOpen("Dim a As Integer = " + std::string(100000, '-') + "1")});
  // The same depth test for Not, 50000 deep, built by a lambda called in place.
  inputs.push_back({"deep Not", inOpen("Dim a As Boolean = " + [] {
                                          std::string s;
                                          for (int i = 0; i < 50000; ++i) s += "Not ";
                                          return s;
                                        }() + "True")});
  std::string chain = "Dim a As Integer = 1";
  // A flat chain of 300001 terms, long rather than deep; the loop below requires an error for it
  // too.
  for (int i = 0; i < 300000; ++i) chain += " + 1";
  inputs.push_back({"long operator chain", inOpen(chain)});
  std::string cases = "Select Case 1\nCase 0";
  // One Case line with 100001 values separated by commas.
  for (int i = 0; i < 100000; ++i) cases += ", " + std::to_string(i);
  inputs.push_back({"long Case list", inOpen(cases + "\nEnd Select")});
  std::string nested = "Dim a As Integer = 0";
  // 150 levels of " + -(" each holding 901 terms, closed by 150 ')'; long chains at every nesting
  // level.
  for (int i = 0; i < 150; ++i) {
    nested += " + -(0";
    for (int k = 0; k < 900; ++k) nested += " + 1";
  }
  inputs.push_back({"chains inside chains", inOpen(nested + std::string(150, ')'))});
  std::string nestedIfs;
  // Twenty thousand If blocks that are opened and never closed.
  for (int i = 0; i < 20000; ++i) nestedIfs += "If True Then\n";
  inputs.push_back({"deep blocks", inOpen(nestedIfs)});
  // A text literal one mebibyte long with no closing quote or parenthesis.
  inputs.push_back({"long line", inOpen("Trace(\"" + std::string(1 << 20, 'x'))});
  // A file made only of zero bytes.
  inputs.push_back({"zero bytes", std::string(10000, '\0')});
  {
    // Ten megabytes of random printable garbage, line after line.
    std::string garbage(10 << 20, ' ');
    // Characters 32 to 126, with every 80th one a line break, giving lines of 79 printable
    // characters.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = i % 80 == 79 ? '\n' : char(32 + random() % 95);
    inputs.push_back({"10 MB of garbage", garbage});
  }
  // Each input compiles alone, is timed from just before the call, and must fail with at least one
  // error.
  for (const auto& [what, text] : inputs) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    const Compilation result = compile({{"hostile.kvb", text}});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errors.empty());
    // At most 50 errors may come back, even for ten megabytes of garbage.
    EXPECT_LE(result.errors.size(), 50u);
    // The bound is generous; it only catches runs that stall or take time out of proportion to the
    // input.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// A program far larger than any sample still compiles, and long expressions
// keep using a bounded number of frame temporaries.
TEST(CompilerErrors, LargeValidProgramsCompile) {
  // 300 Subs of ten String locals each, about 3600 lines in one module.
  std::string modules = "Module Big\n";
  for (int m = 0; m < 300; ++m) {
    modules += "Sub Part" + std::to_string(m) + "()\n";
    for (int i = 0; i < 10; ++i)
      modules += "Dim v" + std::to_string(i) + " As String = Str(" + std::to_string(i) + ") + \"-\" + Left(\"abc\", 2)\n";
    modules += "End Sub\n";
  }
  modules += "End Module\n";
  std::string sum = "Dim total As Integer = 0";
  // A sum of 150 terms on one line; the test expects it to compile, which would fail if the
  // temporaries grew with the chain.
  for (int i = 0; i < 150; ++i) sum += " + " + std::to_string(i);
  const Compilation result = compile({{"big.kvb", modules + inOpen(sum)}});
  EXPECT_TRUE(result.ok) << result.errorText;
  // A successful compilation yields a non-empty image.
  EXPECT_FALSE(result.image.code.empty());
}

// A frame larger than an exception can cross is refused, naming the method.
TEST(CompilerErrors, MethodsTooLargeForTheExceptionWalkAreRefused) {
  // 1100 Integer locals in one Sub, more than the 4096-byte limit allows.
  std::string body;
  for (int i = 0; i < 1100; ++i) body += "Dim v" + std::to_string(i) + " As Integer\n";
  const Compilation result = compile({{"huge.kvb", inModule("Sub Huge()\n" + body + "End Sub")}});
  EXPECT_FALSE(result.ok);
  // Only the oversized method is reported, and as a single error.
  ASSERT_EQ(result.errors.size(), 1u) << result.errorText;
  EXPECT_EQ(result.errors[0].at.line, 2);
  EXPECT_EQ(result.errors[0].at.column, 5);
  // The message gives the bytes needed and the limit, and tells the user to split the method.
  EXPECT_EQ(result.errors[0].message,
            "the method's variables, temporaries and arguments need 4412 bytes of stack; at most 4096 fit (split "
            "the method)");
  // No image is produced when any method is refused.
  EXPECT_TRUE(result.image.code.empty());
}

}  // namespace
