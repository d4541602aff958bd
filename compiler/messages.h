// Every error text the compiler shows, in one place.
#pragma once
#include <cstdio>
#include <string>

namespace kova::compiler::msg {

// Wraps a name in single quotes, matching how describe shows tokens. Quotes inside the name are
// left as they are.
inline std::string q(const std::string& s) { return "'" + s + "'"; }

// Lexical
inline std::string badCharacter(unsigned char c) {
  // "%02X" writes at most two hex digits plus the terminator, so 8 bytes is enough. For example,
  // byte 9 reads "unexpected character (byte 0x09)".
  char buf[8];
  snprintf(buf, sizeof buf, "%02X", c);
  return std::string("unexpected character (byte 0x") + buf + ")";
}
inline std::string unterminatedText() { return "text literal has no closing quote"; }
// The lexer uses this both for a decimal that overflows double and for a radix literal above 32
// bits.
inline std::string numberTooLarge() { return "number is too large"; }
// The lexer uses this for letters glued to a number and for radix digits outside the base.
inline std::string badNumber() { return "malformed number"; }

// Syntax
inline std::string expected(const std::string& what, const std::string& seen) {
  // Callers quote `what` themselves when it is a keyword, and pass describe's text as `seen`. For
  // example, expected("'Then'", "end of line") gives "expected 'Then' but found end of line".
  return "expected " + what + " but found " + seen;
}
inline std::string missingEnd(const std::string& block, const std::string& closer) {
  // The block is shown bare and the closer quoted: ("If", "End If") gives "If has no 'End If'".
  // The parser reports this at the token that opened the block.
  return block + " has no " + q(closer);
}
// The parser uses this for both of its limits: nested recursion and expression tree depth.
inline std::string tooDeep() { return "expression or block nested too deeply"; }
inline std::string reservedWord(const std::string& word) {
  return q(word) + " is a reserved word and cannot be used as a name";
}
// The parser passes the word as written, so the message keeps the user's capitalization.
inline std::string outsideBlock(const std::string& word) { return q(word) + " outside of a module or class"; }

// Names and types
inline std::string undefinedName(const std::string& name) { return "undefined name " + q(name); }
inline std::string undefinedType(const std::string& name) { return "unknown type " + q(name); }
inline std::string undefinedMethod(const std::string& name) { return "no method named " + q(name); }
inline std::string duplicate(const std::string& name) { return q(name) + " is already defined here"; }
// Both arguments are type descriptions made by the caller and are inserted without quotes.
inline std::string typeMismatch(const std::string& expected, const std::string& seen) {
  return "type mismatch: expected " + expected + " but found " + seen;
}
inline std::string operatorTypes(const std::string& op, const std::string& left, const std::string& right) {
  return "operator " + q(op) + " cannot combine " + left + " and " + right;
}
inline std::string unaryType(const std::string& op, const std::string& operand) {
  return "operator " + q(op) + " cannot apply to " + operand;
}
inline std::string argumentCount(const std::string& name, size_t expected, size_t seen) {
  // The plural follows the expected count: ("Max", 1, 2) gives "'Max' takes 1 argument but is
  // given 2", while 0 gives "0 arguments".
  return q(name) + " takes " + std::to_string(expected) + " argument" + (expected == 1 ? "" : "s") +
         " but is given " + std::to_string(seen);
}
inline std::string noOverload(const std::string& name, size_t seen) {
  // Here the plural follows the count of arguments given, not any count a form takes.
  return "no form of " + q(name) + " takes " + std::to_string(seen) + " argument" + (seen == 1 ? "" : "s");
}
inline std::string notAValue(const std::string& name) { return q(name) + " has no value (it is a Sub)"; }
inline std::string notAssignable(const std::string& name) { return "cannot assign to " + q(name); }
inline std::string referenceArgument(const std::string& name) {
  return q(name) + " stores into its last argument, which must be a variable";
}
inline std::string compoundIndexed(const std::string& name) {
  return q(name) + " with arguments takes only a plain assignment (=)";
}
inline std::string returnValueMissing() { return "Return in a Function needs a value"; }
inline std::string returnValueInSub() { return "Return in a Sub takes no value"; }
// The word appears twice exactly as given: "For" gives "Exit For outside of a For".
inline std::string exitOutside(const std::string& what) { return "Exit " + what + " outside of a " + what; }
inline std::string continueOutside(const std::string& what) {
  // An empty `what` stands for a bare Continue that names no loop kind.
  return what.empty() ? "Continue outside of a loop" : "Continue " + what + " outside of a " + what;
}
inline std::string forCounter() { return "a For counter must be an Integer variable"; }
inline std::string nextMismatch(const std::string& counter, const std::string& seen) {
  // The counter named in the For comes first among the parameters, but the message shows the
  // Next's name first.
  return "Next " + q(seen) + " does not close the For of " + q(counter);
}
inline std::string unknownSuperclass(const std::string& name) { return "unknown superclass " + q(name); }
inline std::string inheritanceCycle(const std::string& name) { return "the class " + q(name) + " inherits from itself"; }
inline std::string undefinedMember(const std::string& cls, const std::string& member) {
  return cls + " has no member named " + q(member);
}
inline std::string notAnObject(const std::string& type) { return type + " values have no members"; }
inline std::string cannotCreate(const std::string& name) { return "New cannot make an instance of " + q(name); }
inline std::string overrideMismatch(const std::string& name) {
  return q(name) + " differs from the superclass method it overrides in its parameters or result";
}
inline std::string notAnInterface(const std::string& name) { return q(name) + " is not an interface"; }
inline std::string missingInterfaceMethod(const std::string& cls, const std::string& iface, const std::string& method) {
  return cls + " does not implement " + q(method) + " of " + iface + " with its parameters and result";
}
inline std::string castArgument(const std::string& cls) { return "a cast to " + q(cls) + " takes one object"; }
inline std::string selfOutsideClass(const std::string& word) { return q(word) + " outside of a class"; }
inline std::string destructorParameters() { return "a Destructor takes no parameters"; }
inline std::string constructorIsSub(const std::string& name) { return "a " + name + " must be a Sub"; }
inline std::string noApplicationClass() { return "the project has no class that inherits Application"; }
inline std::string twoApplicationClasses() { return "only one class may inherit Application"; }
inline std::string statementExpected(const std::string& seen) { return "expected a statement but found " + seen; }
inline std::string callWithoutEffect() { return "this expression is not a statement"; }
inline std::string constantValue() { return "the value of a module variable or constant must be a literal"; }
inline std::string constantInClass() { return "a class here holds no constants; put them in a module"; }
inline std::string arrayNeedsIndex(const std::string& name) { return "the array " + q(name) + " needs an index here"; }
inline std::string notAnArray(const std::string& name) { return q(name) + " is not an array"; }
inline std::string arrayIndexCount(int dimensions) {
  // The singular form is used only for exactly one: 2 gives "the array has 2 dimensions and takes
  // as many indexes".
  return "the array has " + std::to_string(dimensions) + " dimension" + (dimensions == 1 ? "" : "s") +
         " and takes as many indexes";
}
inline std::string arrayOperation(const std::string& what) { return what + " works on one-dimensional arrays only"; }
inline std::string arrayBound() { return "the bounds of a field or module array must be Integer literals"; }
inline std::string arrayResult(const std::string& name) {
  return "the array " + q(name) + " gives goes only into an array variable or a Return";
}
inline std::string arrayReturn(const std::string& name) {
  return "only a local array can be returned; " + q(name) + " is not the method's own";
}
inline std::string arrayArgument(const std::string& name) {
  return "the array " + q(name) + " does not match the parameter's element type and dimensions";
}
inline std::string notSortable(const std::string& type) { return "arrays of " + type + " cannot be sorted"; }
inline std::string unknownException(const std::string& name) { return q(name) + " is not an exception class"; }
inline std::string catchAfterCatchAll() { return "a Catch after a Catch of every exception is never reached"; }
inline std::string tooManyLocals(int bytes, int limit) {
  // Both figures are byte counts written in decimal. The limit is supplied by the caller.
  return "the method's variables, temporaries and arguments need " + std::to_string(bytes) +
         " bytes of stack; at most " + std::to_string(limit) + " fit (split the method)";
}

// Windows, menus and settings
inline std::string propertyValue(const std::string& name) {
  // The message lists the literal kinds a property value may take; no expression is allowed there.
  return "the value of " + q(name) + " must be a literal text, number, color, True or False";
}
inline std::string windowLine(const std::string& seen) {
  return "expected a property, 'Control', 'MenuHandler', a method or 'End Window' but found " + seen;
}
inline std::string controlLine(const std::string& seen) {
  return "expected a property or 'End Control' but found " + seen;
}
inline std::string menuLine(const std::string& seen) {
  return "expected 'Item', 'Separator', 'Menu' or 'End Menu' but found " + seen;
}
inline std::string settingsLine(const std::string& seen) {
  return "expected 'Title = ...', 'MultipleDocument = ...' or 'End Settings' but found " + seen;
}
inline std::string reservedControlName(const std::string& name) { return "a control cannot be named " + q(name); }
inline std::string twoDefaultWindows() { return "only one window may be the Default window"; }
inline std::string twoMenuBars() { return "the project has one MenuBar"; }
inline std::string handlerSignature(const std::string& handler, const std::string& signature) {
  // The signature text is inserted without quotes, exactly as the caller formats it.
  return q(handler) + " must be declared as " + signature;
}
inline std::string notAnEventOf(const std::string& event, const std::string& cls) {
  return q(event) + " is not an event of " + cls;
}
inline std::string duplicateControl(const std::string& name) { return "the window already has a control named " + q(name); }
inline std::string controlArrayClass(const std::string& name, const std::string& cls) {
  // `cls` names the class the array's existing members have, and is inserted without quotes.
  return "every member of the control array " + q(name) + " is a " + cls;
}
inline std::string notAControlClass(const std::string& cls) {
  return q(cls) + " is not a control class; make it with New in the window's code";
}
inline std::string controlArrayIndex(const std::string& name) {
  // Every control sharing a name must carry its own index.
  return "every control named " + q(name) + " is a member of its control array and needs an index of its own";
}

}  // namespace kova::compiler::msg
