// The database classes end to end: kit-built applications whose compiled
// code reaches the database entries through linked call sites, run in the
// engine as a process of their own. Each application writes what it saw
// to a report file through the engine's BinaryStream entries (a tag byte,
// then a Pascal string, a big-endian long or a big-endian double); the
// test reads the report back as lines of values joined by "|".
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/file_format.h"
#include "database/tables.h"
#include "tests/support/driver.h"
#include "tools/kit/kit.h"

using kit::Cond;
using kit::Reg;

namespace {

// The app opens this name through RuntimeGetFolderItem, and runApp deletes and then reads the same
// name in the run directory, so both sides must use this constant.
constexpr const char* reportName = "report.bin";
// Each value in the report starts with one of these bytes. readReport switches on the same bytes,
// and any other byte stops the read with a damaged-record line.
constexpr uint8_t tagText = 'S', tagInteger = 'I', tagDouble = 'D', tagLineEnd = 'L';

// Class indexes of the image: the application class comes last.
constexpr int32_t recordClass = 1, dateClass = 2;
// Selectors for dateFieldGetter. newDate sets selectors 0 to 5 in order, so these three must stay
// the first three of its values array.
constexpr int32_t yearSelector = 0, monthSelector = 1, daySelector = 2;

// An application whose Open handler is written step by step through the
// calls below. Values live in data words ("variables"); the handler's
// frame keeps an 8-byte local for doubles coming back in ST(0).
class ReportApp {
 public:
  // Pushes one argument: one word, or two for a double.
  struct Arg {
    // Emits the code that pushes the value at run time. Nothing is pushed when the Arg is built.
    std::function<void()> push;
    // pushCall adds 4 * words to ESP after the call, so a wrong count leaves the stack unbalanced
    // for every later step.
    int32_t words = 1;
  };

  // Starts the Open handler at once. dump_ is created here so select and dumpCursor can call it
  // before build binds it through emitDumpRoutine.
  ReportApp() {
    dump_ = code_.newLabel();
    // The handler's start offset, registered as the Open handler in build.
    open_ = code_.offset();
    // The 8 bytes reserved here are the frame local at -8..-1 that callDouble uses to spill ST(0).
    code_.prologue(8);
    uint32_t reportItem = var();
    // The report stream is made before any other step, so every later report call has report_ set.
    call("RuntimeGetFolderItem", {text(reportName)}, reportItem);
    // report_ stays open until finishReport closes and releases it.
    call("FolderItemCreateBinaryFile", {at(reportItem)}, report_);
    // Only the stream is needed from here on, so the folder item is released straight away.
    release(reportItem);
  }
  ReportApp(const ReportApp&) = delete;   // the argument pushers point back at it
  ReportApp& operator=(const ReportApp&) = delete;

  // ---- arguments
  Arg at(uint32_t variable) {
    // Pushes the word's value as it is when the code runs, not its address. A variable filled by
    // an earlier call can therefore be passed on.
    return {[this, variable] { code_.pushDataWord(variable); }};
  }
  // The value is fixed when the image is built.
  Arg imm(int32_t value) {
    return {[this, value] { code_.pushImm(value); }};
  }
  Arg text(const std::string& value) {
    // The text becomes a constant in the data through constString, and the call receives that
    // constant's address.
    uint32_t string = data_.constString(value);
    return {[this, string] { code_.pushDataAddress(string); }};
  }
  // Splits the double's 8 bytes into two host-order words. For 4.75, whose bits are
  // 0x4013000000000000, low is 0 and high is 0x40130000.
  Arg real(double value) {
    uint32_t words[2];
    std::memcpy(words, &value, sizeof words);
    return {[this, low = words[0], high = words[1]] {
              // High is pushed first so the low word ends at the lower stack address, which puts
              // the double in memory order for the callee. words is 2.
              code_.pushImm(int32_t(high));
              code_.pushImm(int32_t(low));
            },
            2};
  }
  // Used inside the dump routine, where the cursor is at +8 and the column, field and value are in
  // locals at negative displacements.
  Arg frame(int32_t displacement) {
    return {[this, displacement] { code_.pushFrame(displacement); }};
  }

  // ---- steps
  uint32_t var() {
    // Aligns to 4 bytes and allocates one zero word. The returned data address is what at, isSet
    // and movDataWordReg take.
    data_.align4();
    return data_.word(0);
  }
  // Calls an entry; its EAX result goes to `into` when given.
  void call(const std::string& entry, std::vector<Arg> args, std::optional<uint32_t> into = {}) {
    pushCall(entry, args);
    if (into) code_.movDataWordReg(*into, Reg::eax);
  }
  // A Boolean entry: only the low byte of EAX is the result.
  void callBoolean(const std::string& entry, std::vector<Arg> args, uint32_t into) {
    pushCall(entry, args);
    // Clears the undefined upper bytes, so the stored word is exactly 0 or 1 and reports as such.
    code_.raw({0x0F, 0xB6, 0xC0});   // movzx eax, al
    code_.movDataWordReg(into, Reg::eax);
  }
  // An entry with a double result: ST(0) goes to the two words at `into`.
  void callDouble(const std::string& entry, std::vector<Arg> args, uint32_t into) {
    pushCall(entry, args);
    // Pops ST(0) into the Open handler's 8-byte local, which also keeps the FPU stack balanced. In
    // the dump routine -8 holds the column count, so callDouble belongs only in the Open handler's
    // body.
    code_.fstpFrame(-8);
    // The low word from -8 goes to into and the high word from -4 to into + 4. This is the layout
    // reportDouble pushes back.
    code_.movRegFrame(Reg::eax, -8);
    code_.movDataWordReg(into, Reg::eax);
    code_.movRegFrame(Reg::eax, -4);
    code_.movDataWordReg(into + 4, Reg::eax);
  }
  // var aligns and takes one word, and the next word directly follows it. The high half therefore
  // always sits at first + 4.
  uint32_t doubleVar() {
    uint32_t first = var();
    data_.word(0);
    return first;
  }
  // 1 when the variable holds an object, 0 for nil.
  void isSet(uint32_t variable, uint32_t into) {
    // A nil object reference is the zero word, so the test below yields 1 for any object and 0 for
    // nil.
    code_.movRegDataWord(Reg::eax, variable);
    code_.raw({0x85, 0xC0, 0x0F, 0x95, 0xC0, 0x0F, 0xB6, 0xC0});   // test eax,eax; setne al; movzx eax,al
    code_.movDataWordReg(into, Reg::eax);
  }
  // Copies the reference word only, with no lock or unlock. The long-text test relies on this to
  // replace a released string with its successor.
  void move(uint32_t from, uint32_t to) {
    code_.movRegDataWord(Reg::eax, from);
    code_.movDataWordReg(to, Reg::eax);
  }
  // Unlocks whatever the variable holds when the code runs. The variable keeps its value
  // afterwards.
  void release(uint32_t object) { call("RuntimeUnlockObject", {at(object)}); }
  // Strings returned by entries go through their own unlock entry, not RuntimeUnlockObject.
  void releaseString(uint32_t string) { call("RuntimeUnlockString", {at(string)}); }

  // ---- the report
  void reportText(Arg value) {
    // Tag first, then the entry writes the length byte and the characters that readReport frames
    // as one text value.
    call("BinaryStreamWriteByte", {at(report_), imm(tagText)});
    call("BinaryStreamWritePString", {at(report_), value});
  }
  void reportInteger(Arg value) {
    // Four bytes follow the tag. readReport reads them big-endian and then as signed, so a
    // negative result shows with its sign.
    call("BinaryStreamWriteByte", {at(report_), imm(tagInteger)});
    call("BinaryStreamWriteLong", {at(report_), value});
  }
  // Takes a double variable, not an Arg, because the value must be pushed as two words from the
  // variable's two halves.
  void reportDouble(uint32_t variable) {
    call("BinaryStreamWriteByte", {at(report_), imm(tagDouble)});
    call("BinaryStreamWriteDouble", {at(report_), {[this, variable] {
                                                     // The high half is pushed first, the same order real
                                                     // uses, so the entry sees the low word at the lower
                                                     // address.
                                                     code_.pushDataWord(variable + 4);
                                                     code_.pushDataWord(variable);
                                                   },
                                                   2}});
  }
  // The length of a String (nil is empty) read from its record.
  void reportLength(uint32_t string) {
    // The String record's length is read straight from memory at this offset rather than through
    // an entry.
    constexpr int32_t stringLengthField = 12;
    uint32_t length = var();
    kit::Label nil = code_.newLabel();
    code_.movRegDataWord(Reg::eax, string);
    code_.testRegReg(Reg::eax, Reg::eax);
    // For nil, EAX is already 0 and the load is skipped, so a nil String reports length 0.
    code_.jcc(Cond::e, nil);
    // EAX holds the String record's address here, and the load replaces it with the word at the
    // length offset.
    code_.movRegMem(Reg::eax, Reg::eax, stringLengthField);
    code_.bind(nil);
    code_.movDataWordReg(length, Reg::eax);
    reportInteger(at(length));
  }
  void endLine() { call("BinaryStreamWriteByte", {at(report_), imm(tagLineEnd)}); }
  // Section lines such as "# where" split the expected list, so a shifted or missing value shows
  // up near its section.
  void label(const std::string& words) {
    reportText(text("# " + words));
    endLine();
  }
  // A line of one or more values read by entries and released afterwards.
  void reportStringEntry(const std::string& entry, std::vector<Arg> args) {
    uint32_t value = var();
    call(entry, args, value);
    reportText(at(value));
    releaseString(value);
  }
  void reportIntegerEntry(const std::string& entry, std::vector<Arg> args) {
    uint32_t value = var();
    call(entry, args, value);
    reportInteger(at(value));
  }
  void reportBooleanEntry(const std::string& entry, std::vector<Arg> args) {
    uint32_t value = var();
    callBoolean(entry, args, value);
    reportInteger(at(value));
  }
  void reportDoubleEntry(const std::string& entry, std::vector<Arg> args) {
    // doubleVar supplies the two consecutive words that callDouble fills and reportDouble pushes.
    uint32_t value = doubleVar();
    callDouble(entry, args, value);
    reportDouble(value);
  }
  // "ok|code|message" of a statement run through SQLExecute.
  void execute(uint32_t database, const std::string& sql) {
    reportBooleanEntry("databaseSQLExecute", {at(database), text(sql)});
    reportErrorOf(database);
    endLine();
  }
  // Appends code and message to the current line; the caller ends the line.
  void reportErrorOf(uint32_t database) {
    reportIntegerEntry("databaseErrorCodeGetter", {at(database)});
    reportStringEntry("databaseErrorStringGetter", {at(database)});
  }
  // Selects and writes the column names (when asked), then every row's
  // StringValues, one line each; "nil" with the error for no cursor.
  void select(uint32_t database, const std::string& sql, bool withNames = true) {
    // Fresh variables on each call keep every select's emitted code independent of earlier ones.
    uint32_t cursor = var(), made = var();
    call("databaseSQLSelect", {at(database), text(sql)}, cursor);
    // Runs even for a nil cursor: the dump routine returns at once when its cursor is zero, so
    // nothing is written in that case.
    dumpCursor(cursor, withNames);
    isSet(cursor, made);
    kit::Label done = code_.newLabel();
    code_.movRegDataWord(Reg::eax, made);
    code_.testRegReg(Reg::eax, Reg::eax);
    // When a cursor was made, the nil line is skipped. Otherwise the line reads "nil", then the
    // database's error code and message.
    code_.jcc(Cond::ne, done);
    reportText(text("nil"));
    reportErrorOf(database);
    endLine();
    code_.bind(done);
    // Close and release are emitted for nil cursors too; the nil-objects test expects such calls
    // to pass quietly.
    call("cursorClose", {at(cursor)});
    release(cursor);
  }
  void dumpCursor(uint32_t cursor, bool withNames) {
    // The flag is pushed before the cursor, so the routine finds the cursor at +8 and the flag at
    // +12. addEsp(8) then pops both.
    code_.pushImm(withNames ? 1 : 0);
    code_.pushDataWord(cursor);
    code_.callLabel(dump_);
    code_.addEsp(8);
  }
  // Field(name) of a cursor into a new variable.
  uint32_t field(uint32_t cursor, const std::string& name) {
    // The returned field object belongs to the caller, who releases it after the last read or
    // write through it.
    uint32_t made = var();
    call("cursorGetFieldByName", {at(cursor), text(name)}, made);
    return made;
  }
  // Year, month and day of a Date read from a field.
  void reportDateOf(uint32_t fieldObject) {
    // Year, month and day go on the current line as three integers, and the Date object is
    // released afterwards.
    uint32_t date = var();
    call("cursorFieldDateValueGetter", {at(fieldObject)}, date);
    for (int32_t selector : {yearSelector, monthSelector, daySelector})
      reportIntegerEntry("dateFieldGetter", {at(date), imm(selector)});
    release(date);
  }
  // A new Date at midnight of that day.
  uint32_t newDate(int32_t year, int32_t month, int32_t day) {
    uint32_t date = var();
    // dateClass must match Date's place in build's classes list.
    call("RuntimeNewObject", {imm(dateClass)}, date);
    int32_t values[] = {year, month, day, 0, 0, 0};
    // Selectors 0 to 5 take year, month, day and then three zeros.
    for (int32_t selector = 0; selector < 6; ++selector)
      call("dateFieldSetter", {at(date), imm(selector), imm(values[selector])});
    return date;
  }

  // Closes the report after a last "# end" line.
  void finishReport() {
    // Every test expects "# end" last. A run that stops early then shows missing lines, and
    // readReport marks values without a closing tag as an unfinished line.
    label("end");
    call("BinaryStreamClose", {at(report_)});
    release(report_);
  }

  // The image's items, numbered from 1 in this order.
  std::vector<std::optional<uint32_t>> items;

  // Ends the handler and builds the image: the cursor dump routine, the
  // classes, the items and the entry code.
  kit::Image build() {
    // Closes the Open handler first, so the dump routine's code follows it rather than running
    // inside it.
    code_.endFunction({});
    // Binding dump_ here resolves every callLabel emitted earlier by dumpCursor.
    emitDumpRoutine();
    // The order fixes class indexes: Application is 0, DatabaseRecord is 1 and Date is 2, matching
    // recordClass and dateClass. The application class is appended as index 3.
    std::vector<kit::ClassEntry> classes = {kit::ClassEntry::reference("Application"),
                                            kit::ClassEntry::reference("DatabaseRecord"),
                                            kit::ClassEntry::reference("Date")};
    kit::ClassEntry app;
    app.name = "ReportApp";
    // superIndex 0 makes Application, the first entry, the superclass.
    app.superIndex = 0;
    app.instanceSize = 28;
    app.handlers = {{"Open", open_}};
    classes.push_back(app);
    std::vector<uint32_t> entries;
    // Entries are written in the list's order, so the indexes above carry into the image.
    for (const kit::ClassEntry& entry : classes) entries.push_back(data_.classEntry(entry));
    uint32_t descriptor = data_.imageDescriptor(entries, items);
    // The start-up code goes after both functions and refers to the descriptor. The second
    // endFunction closes it.
    kit::startApplication(code_, data_, descriptor);
    code_.endFunction({});
    return kit::assemble(code_, data_);
  }
  kit::DataBuilder& data() { return data_; }

 private:
  void pushCall(const std::string& entry, const std::vector<Arg>& args) {
    int32_t words = 0;
    // Arguments are pushed last to first, so the first argument ends up at the lowest address.
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
      arg->push();
      words += arg->words;
    }
    code_.callNamed(entry);
    code_.callSite({});
    // The caller pops the arguments after the call. For BinaryStreamWriteDouble, 3 words are
    // pushed and 12 bytes popped.
    if (words) code_.addEsp(4 * words);
  }

  // dump(cursor, withNames): frame words: +8 cursor, +12 flag; locals -4
  // column, -8 column count, -12 field, -16 value.
  void emitDumpRoutine() {
    code_.bind(dump_);
    code_.prologue(16);
    kit::Label rows = code_.newLabel(), done = code_.newLabel();
    // A nil cursor jumps straight to the end, so it writes no header and no rows.
    code_.movRegFrame(Reg::eax, 8);
    code_.testRegReg(Reg::eax, Reg::eax);
    code_.jcc(Cond::e, done);
    // The count is read once and kept at -8, both for the header and for every row.
    call("cursorFieldCount", {frame(8)});
    code_.movFrameReg(-8, Reg::eax);
    code_.movRegFrame(Reg::eax, 12);
    code_.testRegReg(Reg::eax, Reg::eax);
    // A zero flag at +12 skips the header line. The group selects use this to report rows only.
    code_.jcc(Cond::e, rows);
    emitColumns("cursorFieldNameGetter");
    endLine();
    code_.bind(rows);
    // The loop tests EOF before each row, so an empty result writes only the header. The
    // rolled-back ghost select gives just "kind".
    call("cursorEOFGetter", {frame(8)});
    code_.raw({0x84, 0xC0});   // test al, al
    code_.jcc(Cond::ne, done);
    emitColumns("cursorFieldStringValueGetter");
    endLine();
    // After each row MoveNext advances, and control returns to the EOF test.
    call("cursorMoveNext", {frame(8)});
    code_.jmp(rows);
    code_.bind(done);
    code_.endFunction({});
  }
  // The column index at -4 runs from 1 up to the count at -8 inclusive, because jg exits only once
  // index > count. Fields are therefore fetched by 1-based index.
  void emitColumns(const std::string& getter) {
    kit::Label loop = code_.newLabel(), end = code_.newLabel();
    code_.movFrameImm(-4, 1);
    code_.bind(loop);
    code_.movRegFrame(Reg::eax, -4);
    code_.movRegFrame(Reg::ecx, -8);
    code_.cmpRegReg(Reg::eax, Reg::ecx);
    code_.jcc(Cond::g, end);
    // The field object goes to -12 and its string to -16, because the calls below overwrite EAX.
    call("cursorGetFieldByIndex", {frame(8), frame(-4)});
    code_.movFrameReg(-12, Reg::eax);
    call(getter, {frame(-12)});
    code_.movFrameReg(-16, Reg::eax);
    reportText(frame(-16));
    // The string is released before the field it came from, once it has been written.
    call("RuntimeUnlockString", {frame(-16)});
    call("RuntimeUnlockObject", {frame(-12)});
    // The index lives in memory and is reloaded, since the calls above leave EAX holding their
    // results.
    code_.movRegFrame(Reg::eax, -4);
    code_.incReg(Reg::eax);
    code_.movFrameReg(-4, Reg::eax);
    code_.jmp(loop);
    code_.bind(end);
  }

  // Emitter for the handler, the dump routine and the start-up code, in that order.
  kit::CodeEmitter code_;
  kit::DataBuilder data_;
  kit::Label dump_;
  uint32_t open_ = 0;
  // Members are initialized in declaration order, so data_ exists before this word is taken from
  // it. Moving report_ above data_ would break this.
  uint32_t report_ = data_.word(0);
};

// A text value as written, or its bytes in hex when any is not printable.
std::string shown(const uint8_t* bytes, size_t length) {
  // Only bytes 0x20 to 0x7E count as printable. An empty value stays printable and comes back
  // empty.
  bool printable = true;
  for (size_t i = 0; i < length; ++i) printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
  if (printable) return std::string(reinterpret_cast<const char*>(bytes), length);
  std::string hex = "<";
  for (size_t i = 0; i < length; ++i) {
    char digits[4];
    // Four chars hold a space, two hex digits and the terminator. Raw integer bytes 03 00 00 00
    // come out as "<03 00 00 00>".
    std::snprintf(digits, sizeof digits, i ? " %02x" : "%02x", bytes[i]);
    hex += digits;
  }
  return hex + ">";
}

uint64_t bigEndian(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint64_t value = 0;
  // The most significant byte comes first: 00 00 07 D1 gives 0x7D1, which is 2001.
  for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// The report's lines; a damaged record ends the list with a line saying so.
std::vector<std::string> readReport(const std::string& path) {
  std::vector<std::string> lines;
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {"(no report)"};
  std::vector<uint8_t> bytes = kova::test::readFile(path);
  std::string line;
  bool empty = true;
  // A separator goes in only before the second and later values. Boolean 1, integer 0 and an empty
  // message therefore give "1|0|".
  auto add = [&](const std::string& value) {
    if (!empty) line += "|";
    line += value;
    empty = false;
  };
  size_t at = 0;
  while (at < bytes.size()) {
    uint8_t tag = bytes[at++];
    if (tag == tagLineEnd) {
      lines.push_back(line);
      line.clear();
      empty = true;
    } else if (tag == tagText && at < bytes.size() && at + 1 + bytes[at] <= bytes.size()) {
      add(shown(bytes.data() + at + 1, bytes[at]));
      at += 1 + bytes[at];
    } else if (tag == tagInteger && at + 4 <= bytes.size()) {
      // Read as unsigned, then cast, so FF FF FF FF reads as -1.
      add(std::to_string(int32_t(uint32_t(bigEndian(bytes, at, 4)))));
      at += 4;
    } else if (tag == tagDouble && at + 8 <= bytes.size()) {
      uint64_t bits = bigEndian(bytes, at, 8);
      double value;
      // The big-endian bytes are rebuilt into the host's bit pattern and copied into a double.
      // %.10g then prints 4.75 as "4.75" and 12.0 as "12".
      std::memcpy(&value, &bits, sizeof value);
      char text[32];
      std::snprintf(text, sizeof text, "%.10g", value);
      add(text);
      at += 8;
    } else {
      // at - 1 is the offset of the tag that could not be framed. Truncated values also end here,
      // since nothing after them can be framed.
      lines.push_back("(damaged record at " + std::to_string(at - 1) + ")");
      return lines;
    }
  }
  // Values written after the last end tag still appear, marked as such.
  if (!empty) lines.push_back(line + " (unfinished line)");
  return lines;
}

struct AppRun {
  kova::test::EngineRun engine;
  std::vector<std::string> report;
};

// Packages the application into `directory`, runs it there and reads its report.
AppRun runApp(ReportApp& app, const std::string& directory) {
  std::string exe = directory + "\\app.exe";
  std::string report = directory + "\\" + reportName;
  // A stale report from an earlier run in the same directory would otherwise be read if this run
  // writes none.
  DeleteFileA(report.c_str());
  // build is called here, so every step of the app must be emitted before runApp.
  kit::packageExecutable(app.build(), kova::test::enginePath(), exe);
  AppRun run;
  // The tests then look for the databases and journals in this same directory.
  run.engine = kova::test::runEngine(exe, directory);
  run.report = readReport(report);
  return run;
}

// Line by line, so that a failure names the line that differs.
void expectLines(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
  // Pairs are compared up to the shorter list. Extra and missing lines are then reported one by
  // one with their index.
  for (size_t i = 0; i < seen.size() && i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "line " << i;
  for (size_t i = expected.size(); i < seen.size(); ++i) ADD_FAILURE() << "extra line " << i << ": " << seen[i];
  for (size_t i = seen.size(); i < expected.size(); ++i) ADD_FAILURE() << "missing line " << i << ": " << expected[i];
}

void expectCleanRun(const AppRun& run) {
  EXPECT_FALSE(run.engine.timedOut);
  EXPECT_EQ(run.engine.exitCode, 0u);
  // Any dialog the engine recorded fails the test with its caption and text, even when the exit
  // code is 0.
  for (const kova::test::Dialog& dialog : run.engine.dialogs) ADD_FAILURE() << dialog.caption << ": " << dialog.text;
}

// A date in the user's short date format, as the engine shows date columns.
std::string shortDate(int year, int month, int day) {
  SYSTEMTIME time{};
  time.wYear = WORD(year), time.wMonth = WORD(month), time.wDay = WORD(day);
  char text[64] = "";
  // The expected text depends on the user's locale, so it is computed at test time. If formatting
  // fails, the buffer stays empty.
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, sizeof text);
  return text;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// One application does it all on a database it creates: tables, inserts by
// SQL and by DatabaseRecord, selects with WHERE, a join, ORDER BY, GROUP BY
// with every aggregate, typed reads of fields, changes by SQL and through
// the cursor (keys included), the errors, the table schema, commit and
// rollback, a scrollable cursor, and Close.
TEST(DatabaseApp, CreatesQueriesAndChangesADatabase) {
  ReportApp app;
  // Short forwarders, so that argument lists read like the calls they stand for.
  auto at = [&](uint32_t v) { return app.at(v); };
  auto text = [&](const std::string& t) { return app.text(t); };
  auto imm = [&](int32_t v) { return app.imm(v); };

  uint32_t item = app.var(), db = app.var();
  app.call("RuntimeGetFolderItem", {text("shop.kdb")}, item);
  // The database is created in the run directory; the end of the test checks that shop.kdb exists
  // and has no journal.
  app.call("newKOVADatabase", {at(item)}, db);
  app.release(item);

  app.label("create and fill");
  // The nine statements of this section each add one "1|0|" line: two creates, two people inserts
  // and five pets.
  app.execute(db, "create table people (id integer not null, name varchar(20), born date, score double, "
                  "primary key (id))");
  app.execute(db, "create table pets (owner integer, kind varchar(10), weight double)");
  app.execute(db, "insert into people (id, name, born, score) values (1, 'Ann', '1990-05-17', 3.5)");
  // Keywords in upper case must work the same as in lower case.
  app.execute(db, "INSERT INTO people (id, name, born, score) VALUES (2, 'Bob', '1985-12-01', 2.25)");
  for (const char* pet : {"1, 'cat', 4.5", "1, 'dog', 12", "2, 'fish', 0.25", "3, 'cat', 3.5", "3, 'hamster', 0.5"})
    app.execute(db, std::string("insert into pets (owner, kind, weight) values (") + pet + ")");

  app.label("record");
  uint32_t record = app.var();
  // recordClass is the DatabaseRecord class index.
  app.call("RuntimeNewObject", {imm(recordClass)}, record);
  app.call("setDatabaseRecordIntegerColumn", {at(record), text("id"), imm(3)});
  app.call("setDatabaseRecordColumn", {at(record), text("name"), text("Cy")});
  uint32_t born = app.newDate(2001, 2, 3);
  app.call("setDatabaseRecordDateColumn", {at(record), text("born"), at(born)});
  app.call("setDatabaseRecordDoubleColumn", {at(record), text("score"), app.real(4.75)});
  // The record matches column names without regard to case. Setting "NAME" replaces the name, so
  // the field count stays 4 and name reads O'Hara.
  app.call("setDatabaseRecordColumn", {at(record), text("NAME"), text("O'Hara")});
  app.reportIntegerEntry("databaseRecordFieldCount", {at(record)});
  app.reportStringEntry("getDatabaseRecordColumn", {at(record), text("name")});
  app.reportIntegerEntry("getDatabaseRecordIntegerColumn", {at(record), text("ID")});
  // The three indexed strings go on the same line after count, name and id; the expected line
  // notes their order.
  for (int32_t index : {1, 2, 4}) app.reportStringEntry("databaseRecordGetIndString", {at(record), imm(index)});
  app.endLine();
  app.call("databaseInsertRecord", {at(db), text("people"), at(record)});
  // A successful insert gives error code 0 and an empty message, so the line is "0|".
  app.reportErrorOf(db);
  app.endLine();
  app.release(record);
  // The Date is released only after the insert that used it.
  app.release(born);

  app.label("where");
  app.select(db, "select name, score from people where score > 3 order by name");
  // The expected "2" shows that = compares without regard to case.
  app.select(db, "select id from people where name = 'BOB'");
  // The doubled quote stands for one quote character inside the literal.
  app.select(db, "select id from people where name = 'O''Hara'");
  // Only O'Hara is expected: Ann has only an upper-case A, so LIKE is expected to respect case.
  app.select(db, "select name from people where name like '%a%'");
  // Scores 4.75, 3.5 and 2.25 give the order O'Hara, Ann, Bob.
  app.select(db, "select name from people order by score desc");
  app.label("join");
  // ORDER BY 1, 2 sorts by result columns. Owner 3 matches O'Hara, who was inserted through the
  // record.
  app.select(db, "select people.name, pets.kind from people, pets where pets.owner = people.id order by 1, 2");
  app.label("group");
  // For cat, the weights 4.5 and 3.5 give count 2, avg 4, sum 8, min 3.5 and max 4.5.
  app.select(db, "select kind, count(*), avg(weight), sum(weight), min(weight), max(weight) from pets group by kind",
             false);
  // The average of 3.5, 2.25 and 4.75 is 10.5 / 3 = 3.5, and the largest id is 3.
  app.select(db, "select count(*), avg(score), max(id) from people", false);

  app.label("typed reads");
  uint32_t cursor = app.var();
  app.call("databaseSQLSelect", {at(db), text("select id, name, born, score from people where id = 3")}, cursor);
  // On the first row BOF and EOF both read 0, and the count is 4: the line "0|0|4".
  app.reportBooleanEntry("cursorBOFGetter", {at(cursor)});
  app.reportBooleanEntry("cursorEOFGetter", {at(cursor)});
  app.reportIntegerEntry("cursorFieldCount", {at(cursor)});
  app.endLine();
  // Fields are looked up in any case, while their names come back as declared:
  // "id|name|born|score".
  uint32_t id = app.field(cursor, "ID"), name = app.field(cursor, "name"), bornField = app.field(cursor, "Born"),
           score = app.field(cursor, "SCORE");
  for (uint32_t f : {id, name, bornField, score}) app.reportStringEntry("cursorFieldNameGetter", {at(f)});
  app.endLine();
  // Each getter's result is written with the matching report type. NativeValue goes through the
  // string path.
  auto typed = [&](uint32_t f, const std::vector<const char*>& getters) {
    for (const std::string getter : getters) {
      if (getter == "cursorFieldDoubleValueGetter") app.reportDoubleEntry(getter, {at(f)});
      else if (getter == "cursorFieldIntegerValueGetter") app.reportIntegerEntry(getter, {at(f)});
      else app.reportStringEntry(getter, {at(f)});
    }
    app.endLine();
  };
  // The integer 3 reads as 3 in every form. Its NativeValue is four raw bytes, which readReport
  // prints in hex.
  typed(id, {"cursorFieldIntegerValueGetter", "cursorFieldDoubleValueGetter", "cursorFieldStringValueGetter",
             "cursorFieldNativeValueGetter"});
  // Text that is not a number is expected to read 0 as a double and as an integer.
  typed(name, {"cursorFieldStringValueGetter", "cursorFieldNativeValueGetter", "cursorFieldDoubleValueGetter",
               "cursorFieldIntegerValueGetter"});
  // IntegerValue of 4.75 is expected to be 5.
  typed(score, {"cursorFieldDoubleValueGetter", "cursorFieldIntegerValueGetter", "cursorFieldStringValueGetter",
                "cursorFieldNativeValueGetter"});
  // The date's year, month and day share a line with the three typed reads below, because
  // reportDateOf does not end the line.
  app.reportDateOf(bornField);
  typed(bornField, {"cursorFieldNativeValueGetter", "cursorFieldDoubleValueGetter", "cursorFieldStringValueGetter"});
  // With four columns fetched by 1-based index, 0 and 5 give nil and 4 gives a field: the line
  // "0|1|0".
  for (int32_t index : {0, 4, 5}) {
    uint32_t f = app.var(), made = app.var();
    app.call("cursorGetFieldByIndex", {at(cursor), imm(index)}, f);
    app.isSet(f, made);
    app.reportInteger(at(made));
    app.release(f);
  }
  app.endLine();
  // Moving past the only row sets EOF. Fields then read an empty string and 0, giving "0|1||0".
  app.call("cursorMoveNext", {at(cursor)});
  app.reportBooleanEntry("cursorBOFGetter", {at(cursor)});
  app.reportBooleanEntry("cursorEOFGetter", {at(cursor)});
  app.reportStringEntry("cursorFieldStringValueGetter", {at(name)});
  app.reportDoubleEntry("cursorFieldDoubleValueGetter", {at(score)});
  app.endLine();
  app.call("cursorClose", {at(cursor)});
  for (uint32_t f : {id, name, bornField, score}) app.release(f);
  app.release(cursor);
  uint32_t empty = app.var();
  // A result with no rows is expected to report both BOF and EOF as 1.
  app.call("databaseSQLSelect", {at(db), text("select id from people where id = 99")}, empty);
  app.reportBooleanEntry("cursorBOFGetter", {at(empty)});
  app.reportBooleanEntry("cursorEOFGetter", {at(empty)});
  app.endLine();
  app.call("cursorClose", {at(empty)});
  app.release(empty);

  app.label("changes by SQL");
  // 'bob' matches Bob, whose score becomes 5.
  app.execute(db, "update people set score = 5 where name = 'bob'");
  app.execute(db, "delete from pets where kind = 'fish'");

  app.label("changes through cursors");
  // Edit, three setters, Update.
  uint32_t edited = app.var();
  app.call("databaseSQLSelect", {at(db), text("select id, name, score, born from people where id = 1")}, edited);
  // Edit must come before the setters for them to count. The id 2 and id 3 cases below show the
  // other outcomes.
  app.call("cursorEdit", {at(edited)});
  uint32_t editName = app.field(edited, "name"), editScore = app.field(edited, "score"),
           editBorn = app.field(edited, "born");
  app.call("cursorFieldStringValueSetter", {at(editName), text("Anne")});
  app.call("cursorFieldDoubleValueSetter", {at(editScore), app.real(9.25)});
  uint32_t newBorn = app.newDate(1999, 12, 31);
  app.call("cursorFieldDateValueSetter", {at(editBorn), at(newBorn)});
  // Read before Update, the fields already show the new values. StringValue of the score field
  // gives "9.25".
  app.reportStringEntry("cursorFieldStringValueGetter", {at(editName)});
  app.reportStringEntry("cursorFieldStringValueGetter", {at(editScore)});
  app.call("cursorUpdate", {at(edited)});
  app.reportErrorOf(db);
  app.endLine();
  app.call("cursorClose", {at(edited)});
  for (uint32_t object : {editName, editScore, editBorn, newBorn, edited}) app.release(object);
  // MoveNext drops an edit that was not updated; a setter outside Edit does nothing.
  for (const char* where : {"id = 2", "id = 3"}) {
    // Only id 2 is edited. Its change is dropped by MoveNext without Update, so Bob keeps his
    // name.
    bool editing = std::string(where) == "id = 2";
    uint32_t c = app.var();
    app.call("databaseSQLSelect", {at(db), text(std::string("select name from people where ") + where)}, c);
    if (editing) app.call("cursorEdit", {at(c)});
    uint32_t f = app.field(c, "name");
    app.call("cursorFieldStringValueSetter", {at(f), text("Nobody")});
    if (editing) {
      app.call("cursorMoveNext", {at(c)});
    } else {
      // Without Edit the setter changes nothing, and the getter still gives O'Hara, the only line
      // of this loop.
      app.reportStringEntry("cursorFieldStringValueGetter", {at(f)});
      app.endLine();
      app.call("cursorUpdate", {at(c)});
    }
    app.call("cursorClose", {at(c)});
    app.release(f);
    app.release(c);
  }
  uint32_t weights = app.var();
  app.call("databaseSQLSelect", {at(db), text("select weight from pets where kind = 'hamster'")}, weights);
  app.call("cursorEdit", {at(weights)});
  uint32_t weight = app.field(weights, "weight");
  // An integer setter on the double weight column stores 7, shown later as "3|hamster|7".
  app.call("cursorFieldIntegerValueSetter", {at(weight), imm(7)});
  app.call("cursorUpdate", {at(weights)});
  app.call("cursorClose", {at(weights)});
  app.release(weight);
  app.release(weights);
  uint32_t dogs = app.var();
  app.call("databaseSQLSelect", {at(db), text("select kind from pets where kind = 'dog'")}, dogs);
  // The current row is deleted without Edit, and no dog appears in the pets listed after the
  // changes.
  app.call("cursorDeleteRecord", {at(dogs)});
  app.call("cursorClose", {at(dogs)});
  app.release(dogs);

  app.label("after the changes");
  app.select(db, "select id, name, score from people order by id");
  uint32_t bornAgain = app.var();
  app.call("databaseSQLSelect", {at(db), text("select born from people where id = 1")}, bornAgain);
  uint32_t bornAgainField = app.field(bornAgain, "born");
  app.reportDateOf(bornAgainField);
  app.endLine();
  app.call("cursorClose", {at(bornAgain)});
  app.release(bornAgainField);
  app.release(bornAgain);
  app.select(db, "select owner, kind, weight from pets order by owner, kind");

  // A changed key moves the row: by SQL, and back through a cursor.
  app.label("keys changed");
  // Changing the key moves O'Hara to id 30, last in id order. The cursor below moves her back to
  // 3.
  app.execute(db, "update people set id = 30 where id = 3");
  app.execute(db, "update pets set owner = 4 where owner = 3");
  app.select(db, "select id, name from people order by id");
  app.select(db, "select owner, kind from pets order by owner, kind");
  uint32_t moved = app.var();
  app.call("databaseSQLSelect", {at(db), text("select id from people where id = 30")}, moved);
  app.call("cursorEdit", {at(moved)});
  uint32_t movedId = app.field(moved, "id");
  app.call("cursorFieldIntegerValueSetter", {at(movedId), imm(3)});
  app.call("cursorUpdate", {at(moved)});
  app.call("cursorClose", {at(moved)});
  app.release(movedId);
  app.release(moved);
  app.select(db, "select id, name from people order by id");

  app.label("errors");
  // A duplicate key fails with ok 0, code 2005 and the engine's message.
  app.execute(db, "insert into people (id, name) values (2, 'Dup')");
  // The syntax error is reported, not the engine's error of the insert before.
  uint32_t bad = app.var(), badMade = app.var();
  // The misspelt select gives nil (0) and sets the error flag (1), followed by code 200 and its
  // message.
  app.call("databaseSQLSelect", {at(db), text("SELEC x")}, bad);
  app.isSet(bad, badMade);
  app.reportInteger(at(badMade));
  app.reportBooleanEntry("databaseErrorGetter", {at(db)});
  app.reportErrorOf(db);
  app.endLine();
  // A later successful statement clears the error again: "1|0|".
  app.execute(db, "insert into pets (owner, kind, weight) values (2, 'eel', 1)");

  app.label("schema and transactions");
  uint32_t tables = app.var();
  app.call("databaseTableSchema", {at(db)}, tables);
  // Dumped directly rather than through select, so it adds no nil line. The header is "TableName",
  // followed by one row per table.
  app.dumpCursor(tables, true);
  app.call("cursorClose", {at(tables)});
  app.release(tables);
  app.call("databaseCommit", {at(db)});
  app.execute(db, "insert into pets (owner, kind, weight) values (9, 'ghost', 1)");
  // The ghost row is rolled back to the commit above. Its select gives only the header, and pets
  // still counts 4: cat, cat, hamster and eel.
  app.call("databaseRollback", {at(db)});
  app.select(db, "select kind from pets where owner = 9");
  app.select(db, "select count(*) from pets", false);

  app.label("scrollable cursor");
  uint32_t rows = app.var(), scrollable = app.var();
  app.call("databaseSQLSelect", {at(db), text("select id, name from people order by id")}, rows);
  // The scrollable cursor counts 3 rows, numbered from 1. Row 2 is "2|Bob", and rows 0 and 4 come
  // back nil.
  app.call("newScrollableCursor", {at(rows)}, scrollable);
  app.reportIntegerEntry("scrollableCursorGetCount", {at(scrollable)});
  uint32_t second = app.var();
  app.call("scrollableCursorGetRow", {at(scrollable), imm(2)}, second);
  for (int32_t index : {1, 2}) app.reportStringEntry("databaseRecordGetIndString", {at(second), imm(index)});
  app.release(second);
  for (int32_t index : {0, 4}) {
    uint32_t row = app.var(), made = app.var();
    app.call("scrollableCursorGetRow", {at(scrollable), imm(index)}, row);
    app.isSet(row, made);
    app.reportInteger(at(made));
    app.release(row);
  }
  app.endLine();
  app.call("cursorClose", {at(rows)});
  app.release(scrollable);
  app.release(rows);

  app.label("closed");
  app.call("databaseClose", {at(db)});
  // A second Close must pass quietly. The select after it is expected to give "nil" with no error.
  app.call("databaseClose", {at(db)});
  app.select(db, "select id from people");
  app.release(db);
  app.finishReport();

  std::string dir = kova::test::makeTempDirectory("database_app");
  AppRun run = runApp(app, dir);
  expectCleanRun(run);
  const std::vector<std::string> expected = {
      "# create and fill",
      "1|0|", "1|0|", "1|0|", "1|0|",
      "1|0|", "1|0|", "1|0|", "1|0|", "1|0|",
      "# record",
      // Newest entry first: score, born, then name (replaced in place) and id.
      "4|O'Hara|3|4.75|2001-2-3 0:0:0|3",
      "0|",
      "# where",
      "name|score", "Ann|3.5", "O'Hara|4.75",
      "id", "2",
      "id", "3",
      "name", "O'Hara",
      "name", "O'Hara", "Ann", "Bob",
      "# join",
      "people.name|pets.kind", "Ann|cat", "Ann|dog", "Bob|fish", "O'Hara|cat", "O'Hara|hamster",
      "# group",
      "cat|2|4|8|3.5|4.5", "dog|1|12|12|12|12", "fish|1|0.25|0.25|0.25|0.25", "hamster|1|0.5|0.5|0.5|0.5",
      "3|3.5|3",
      "# typed reads",
      "0|0|4",
      "id|name|born|score",
      "3|3|3|<03 00 00 00>",
      "O'Hara|O'Hara|0|0",
      "4.75|5|4.75|<40 13 00 00 00 00 00 00>",
      "2001|2|3|<07 d1 00 02 00 03>|0|" + shortDate(2001, 2, 3),
      "0|1|0",
      "0|1||0",
      "1|1",
      "# changes by SQL",
      "1|0|", "1|0|",
      "# changes through cursors",
      "Anne|9.25|0|",
      "O'Hara",
      "# after the changes",
      "id|name|score", "1|Anne|9.25", "2|Bob|5", "3|O'Hara|4.75",
      "1999|12|31",
      "owner|kind|weight", "1|cat|4.5", "3|cat|3.5", "3|hamster|7",
      "# keys changed",
      "1|0|", "1|0|",
      "id|name", "1|Anne", "2|Bob", "30|O'Hara",
      "owner|kind", "1|cat", "4|cat", "4|hamster",
      "id|name", "1|Anne", "2|Bob", "3|O'Hara",
      "# errors",
      "0|2005|Insert failed: primary key violation",
      "0|1|200|Expected 'SELECT'",
      "1|0|",
      "# schema and transactions",
      "TableName", "people", "pets",
      "1|0|",
      "kind",
      "4",
      "# scrollable cursor",
      "3|2|Bob|0|0",
      "# closed",
      "nil|0|",
      "# end",
  };
  expectLines(run.report, expected);
  // The database file remains after the run, and its journal is gone because Close finished it.
  EXPECT_TRUE(fileExists(dir + "\\shop.kdb"));
  EXPECT_FALSE(fileExists(dir + "\\shop.kdb-journal"));
}

namespace {

// people (id integer primary key, name varchar) with Ann and Bob, made by
// the engine's table layer.
void prepareDatabase(const std::string& path) {
  using namespace kova::database;
  // Built through the table layer directly, with no application, so the item tests start from
  // known rows.
  std::unique_ptr<EngineDatabase> made(EngineDatabase::create(path.c_str()));
  ASSERT_TRUE(made);
  // The primary key is column 0, id.
  int32_t key[] = {0};
  ASSERT_TRUE(made->createTable("people", {{"id", typeInteger, 0}, {"name", typeVarchar, 1}}, key, 1))
      << made->errorMessage();
  ASSERT_TRUE(made->insert("people", {{"id", "1"}, {"name", "Ann"}})) << made->errorMessage();
  ASSERT_TRUE(made->insert("people", {{"id", "2"}, {"name", "Bob"}})) << made->errorMessage();
  // Closing here leaves the file complete before any application opens it.
  ASSERT_TRUE(made->close());
}

// The text's bytes without a terminator, as a connection block.
kit::Bytes block(const std::string& text) { return kit::Bytes(text.begin(), text.end()); }

}  // namespace

// Database items of the image: the Database object that start-up puts in
// the item's slot opens the file named by its connection block (a path
// below the executable's folder, 0x01 for each backslash) on first use,
// and opens it again after Close. Blocks that do not start with "Z" and
// engines other than the built-in one open nothing.
TEST(DatabaseApp, DatabaseItemsOpenFromTheirConnectionData) {
  std::string dir = kova::test::makeTempDirectory("database_item_app");
  ASSERT_TRUE(CreateDirectoryA((dir + "\\data").c_str(), nullptr));
  prepareDatabase(dir + "\\data\\shop.kdb");
  // An ASSERT inside prepareDatabase only returns from that helper, so the test stops here when it
  // failed.
  ASSERT_FALSE(HasFatalFailure());

  ReportApp app;
  // Five items: a valid block with an extra ":unused" part, a "Y" block, another engine name, a
  // name in other case with "Zkv:", and a missing file. Only items 1 and 4 are expected to open.
  app.items = {app.data().databaseItem("kovadb", block("Z:data\x01shop.kdb:unused")),
               app.data().databaseItem("kovadb", block("Y:data\x01shop.kdb")),
               app.data().databaseItem("otherdb", block("Z:data\x01shop.kdb")),
               app.data().databaseItem("KovaDB", block("Zkv:data\x01shop.kdb")),
               app.data().databaseItem("kovadb", block("Z:data\x01missing.kdb"))};
  constexpr int32_t itemCount = 5;
  // Slot 0 is left unused, so db[n] holds item n's object.
  uint32_t db[itemCount + 1] = {};
  for (int32_t number = 1; number <= itemCount; ++number) {
    db[number] = app.var();
    // RuntimeProjectObject fetches the object that start-up put in item n's slot.
    app.call("RuntimeProjectObject", {app.imm(number)}, db[number]);
  }
  app.label("item 1");
  app.select(db[1], "select id, name from people order by id");
  app.execute(db[1], "insert into people (id, name) values (3, 'Cy')");
  app.call("databaseClose", {app.at(db[1])});
  app.label("item 1 after Close");
  // After Close the item opens again, and it sees Cy, so Close kept the insert.
  app.select(db[1], "select id, name from people order by id");
  app.call("databaseClose", {app.at(db[1])});
  for (int32_t number : {2, 3, 5}) {
    app.label("item " + std::to_string(number));
    app.select(db[number], "select count(*) from people", false);
    app.call("databaseClose", {app.at(db[number])});
  }
  // Item 4 is left open with a row not committed: the engine closes it at the end.
  app.label("item 4");
  // Item 4 opens the same file and counts 3 rows, including Cy.
  app.select(db[4], "select count(*) from people", false);
  app.execute(db[4], "insert into people (id, name) values (4, 'Dee')");
  for (int32_t number = 1; number <= itemCount; ++number) app.release(db[number]);
  app.finishReport();

  AppRun run = runApp(app, dir);
  expectCleanRun(run);
  expectLines(run.report, {
                              "# item 1",
                              "id|name", "1|Ann", "2|Bob",
                              "1|0|",
                              "# item 1 after Close",
                              "id|name", "1|Ann", "2|Bob", "3|Cy",
                              "# item 2",
                              "nil|0|",
                              "# item 3",
                              "nil|0|",
                              "# item 5",
                              "nil|0|",
                              "# item 4",
                              "3",
                              "1|0|",
                              "# end",
                          });
  EXPECT_FALSE(fileExists(dir + "\\data\\shop.kdb-journal"));
  // Item 5 names a file that does not exist, and no file may appear for it.
  EXPECT_FALSE(fileExists(dir + "\\data\\missing.kdb")) << "opening from connection data creates nothing";

  ReportApp reader;
  uint32_t item = reader.var(), opened = reader.var();
  reader.call("RuntimeGetFolderItem", {reader.text("data\\shop.kdb")}, item);
  // A separate run opens the file by path and sees Dee, which the first run's ending kept.
  reader.call("openKOVADatabase", {reader.at(item)}, opened);
  reader.select(opened, "select id, name from people order by id");
  reader.call("databaseClose", {reader.at(opened)});
  reader.finishReport();
  AppRun check = runApp(reader, dir);
  expectCleanRun(check);
  expectLines(check.report, {"id|name", "1|Ann", "2|Bob", "3|Cy", "4|Dee", "# end"});
}

// A database still open when the application ends, with rows inserted
// since the last commit and a cursor open on them, is committed and closed
// by the engine: the next run finds the rows and no journal is left. The
// application ends once by running out of windows after Open, once by
// ApplicationQuit inside Open. A process that ends without the engine's
// tear-down loses the uncommitted rows: the next open finds the last
// committed state.
TEST(DatabaseApp, ADatabaseLeftOpenAtQuitIsCommittedAndClosed) {
  // The first two endings go through the engine's tear-down; ExitProcess ends the process without
  // it.
  enum class Ending { noWindowLeft, applicationQuit, exitProcess };
  struct Case {
    Ending ending;
    const char* what;
    // Whether the next run should find the three inserted rows.
    bool rowsKept;
  };
  for (const Case& c : {Case{Ending::noWindowLeft, "the loop ends with no window", true},
                        Case{Ending::applicationQuit, "ApplicationQuit in Open", true},
                        Case{Ending::exitProcess, "ExitProcess in Open", false}}) {
    SCOPED_TRACE(c.what);
    std::string dir = kova::test::makeTempDirectory("database_quit_app");
    {
      ReportApp app;
      uint32_t item = app.var(), db = app.var(), cursor = app.var();
      app.call("RuntimeGetFolderItem", {app.text("left.kdb")}, item);
      app.call("newKOVADatabase", {app.at(item)}, db);
      app.execute(db, "create table notes (n integer, body varchar(40))");
      // The commit keeps the table even in the ExitProcess case, where the reader then finds a
      // header and no rows.
      app.call("databaseCommit", {app.at(db)});
      for (const char* row : {"1, 'one'", "2, 'two'", "3, 'three'"})
        app.execute(db, std::string("insert into notes (n, body) values (") + row + ")");
      // The cursor is left open on purpose and never closed.
      app.call("databaseSQLSelect", {app.at(db), app.text("select n from notes")}, cursor);
      // The report is closed before the ending, so all three cases produce the same report.
      app.finishReport();
      if (c.ending == Ending::applicationQuit) app.call("ApplicationQuit", {});
      // Ends the process with code 0 inside Open, so expectCleanRun still passes.
      if (c.ending == Ending::exitProcess) app.call("!Xkernel32.dll!ExitProcess", {app.imm(0)});
      AppRun run = runApp(app, dir);
      expectCleanRun(run);
      // One "1|0|" for the create and one for each of the three inserts.
      expectLines(run.report, {"1|0|", "1|0|", "1|0|", "1|0|", "# end"});
    }
    EXPECT_TRUE(fileExists(dir + "\\left.kdb"));
    // The journal is checked right after the run only for the two endings that go through the
    // engine.
    if (c.rowsKept) {
      EXPECT_FALSE(fileExists(dir + "\\left.kdb-journal"));
    }

    ReportApp reader;
    uint32_t item = reader.var(), db = reader.var();
    reader.call("RuntimeGetFolderItem", {reader.text("left.kdb")}, item);
    reader.call("openKOVADatabase", {reader.at(item)}, db);
    reader.select(db, "select n, body from notes order by n");
    reader.call("databaseClose", {reader.at(db)});
    reader.finishReport();
    AppRun check = runApp(reader, dir);
    expectCleanRun(check);
    // Rows exist only when the engine finished the database at the end of the run.
    if (c.rowsKept)
      expectLines(check.report, {"n|body", "1|one", "2|two", "3|three", "# end"});
    else
      expectLines(check.report, {"n|body", "# end"});
    // After the reader's Close, no journal remains in any of the cases.
    EXPECT_FALSE(fileExists(dir + "\\left.kdb-journal")) << "the reader closed the file";
  }
}

// Files that are not whole databases, opened by openKOVADatabase and by a
// database item: the application gets nil or an error, never a crash, and
// the files are left as they were.
TEST(DatabaseApp, DamagedFilesOpenNothingAndStayUnchanged) {
  std::string dir = kova::test::makeTempDirectory("database_damaged_app");
  prepareDatabase(dir + "\\whole.kdb");
  ASSERT_FALSE(HasFatalFailure());
  // The whole file's bytes are sliced below into the half and 100-byte copies.
  std::vector<uint8_t> whole = kova::test::readFile(dir + "\\whole.kdb");
  std::string prose;
  for (int i = 0; i < 200; ++i) prose += "This is not a database.\r\n";
  struct Damaged {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Plain text, an empty file, the first half of a real database and its first 100 bytes.
  const std::vector<Damaged> files = {
      {"text.kdb", std::vector<uint8_t>(prose.begin(), prose.end())},
      {"empty.kdb", {}},
      {"half.kdb", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
      {"header.kdb", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)},
  };
  ReportApp app;
  for (const Damaged& file : files) {
    kova::test::writeFile(dir + "\\" + file.name, file.bytes);
    // Items are pushed in file order, so files[i] is item i + 1 below.
    app.items.push_back(app.data().databaseItem("kovadb", block(std::string("Z:") + file.name)));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    app.label(files[i].name);
    uint32_t item = app.var(), opened = app.var(), made = app.var(), fromItem = app.var();
    app.call("RuntimeGetFolderItem", {app.text(files[i].name)}, item);
    app.call("openKOVADatabase", {app.at(item)}, opened);
    app.isSet(opened, made);
    app.reportInteger(app.at(made));
    app.endLine();
    // Run on the nil from openKOVADatabase, this select gives the first "nil|0|" for each file.
    app.select(opened, "select id, name from people");
    app.call("databaseClose", {app.at(opened)});
    app.release(opened);
    app.release(item);
    app.call("RuntimeProjectObject", {app.imm(int32_t(i + 1))}, fromItem);
    // The database item gives the second "nil|0|".
    app.select(fromItem, "select id, name from people");
    app.call("databaseClose", {app.at(fromItem)});
    app.release(fromItem);
  }
  app.finishReport();

  AppRun run = runApp(app, dir);
  expectCleanRun(run);
  std::vector<std::string> expected;
  for (const Damaged& file : files) {
    SCOPED_TRACE(file.name);
    // Byte-for-byte equality shows that neither open wrote to the file.
    EXPECT_EQ(kova::test::readFile(dir + "\\" + file.name), file.bytes);
    EXPECT_FALSE(fileExists(dir + "\\" + file.name + "-journal"));
    // openKOVADatabase gives nil; both selects give nil and no error.
    expected.push_back(std::string("# ") + file.name);
    expected.insert(expected.end(), {"0", "nil|0|", "nil|0|"});
  }
  expected.push_back("# end");
  expectLines(run.report, expected);
}

// What compiled code may hand the entries by mistake: nil objects and
// texts, fields and cursors used after their cursor or database closed.
// Each call answers nil, 0 or an error, and the rows stay as they were.
TEST(DatabaseApp, NilAndClosedObjectsAreRefusedQuietly) {
  ReportApp app;
  auto at = [&](uint32_t v) { return app.at(v); };
  auto text = [&](const std::string& t) { return app.text(t); };
  // A zero word stands for a nil object or a nil text.
  auto nil = [&] { return app.imm(0); };
  // Reports only whether an object came back, then releases whatever the variable holds.
  auto reportMade = [&](const std::string& entry, std::vector<ReportApp::Arg> args) {
    uint32_t object = app.var(), made = app.var();
    app.call(entry, args, object);
    app.isSet(object, made);
    app.reportInteger(at(made));
    app.release(object);
  };

  uint32_t item = app.var(), db = app.var();
  app.call("RuntimeGetFolderItem", {text("odd.kdb")}, item);
  app.call("newKOVADatabase", {at(item)}, db);
  app.release(item);
  // The three statements give the three "1|0|" lines that open the expected report.
  app.execute(db, "create table t (a integer, b varchar(5))");
  app.execute(db, "insert into t (a, b) values (1, 'x')");
  app.execute(db, "insert into t (a, b) values (2, 'y')");

  app.label("nil texts and objects");
  // A nil SQL text is expected to behave like a syntax error: nil, code 200 and "Expected
  // 'SELECT'".
  reportMade("databaseSQLSelect", {at(db), nil()});
  app.reportErrorOf(db);
  app.endLine();
  // An empty statement gives ok 0 with code 0 and no message.
  app.execute(db, "");
  uint32_t record = app.var();
  app.call("RuntimeNewObject", {app.imm(recordClass)}, record);
  app.call("setDatabaseRecordIntegerColumn", {at(record), text("a"), app.imm(3)});
  // A nil table name is expected to give code 2003 and "Unknown table " with an empty name.
  app.call("databaseInsertRecord", {at(db), nil(), at(record)});
  app.reportErrorOf(db);
  app.endLine();
  app.release(record);
  // This value and the five calls below share one line, with a nil database, record or cursor each
  // time: "0|0|0||0|".
  reportMade("databaseSQLSelect", {nil(), text("select a from t")});
  app.reportBooleanEntry("databaseSQLExecute", {nil(), text("delete from t")});
  app.reportIntegerEntry("databaseErrorCodeGetter", {nil()});
  app.reportStringEntry("getDatabaseRecordColumn", {nil(), text("a")});
  app.reportIntegerEntry("cursorFieldCount", {nil()});
  app.reportStringEntry("cursorFieldStringValueGetter", {nil()});
  app.endLine();

  app.label("a closed cursor and its field");
  uint32_t cursor = app.var();
  app.call("databaseSQLSelect", {at(db), text("select a, b from t")}, cursor);
  // A nil field name gives no field: the first 0 of the closed-cursor line.
  reportMade("cursorGetFieldByName", {at(cursor), nil()});
  uint32_t field = app.field(cursor, "b");
  app.call("cursorClose", {at(cursor)});
  // On the closed cursor, EOF reads 1 and every read gives 0 or an empty value. The line is
  // "0|1|0||0||0".
  app.reportBooleanEntry("cursorEOFGetter", {at(cursor)});
  app.reportIntegerEntry("cursorFieldCount", {at(cursor)});
  app.reportStringEntry("cursorFieldStringValueGetter", {at(field)});
  app.reportDoubleEntry("cursorFieldDoubleValueGetter", {at(field)});
  app.reportStringEntry("cursorFieldNativeValueGetter", {at(field)});
  reportMade("cursorGetFieldByIndex", {at(cursor), app.imm(1)});
  app.endLine();
  app.call("cursorMoveNext", {at(cursor)});
  app.call("cursorEdit", {at(cursor)});
  app.call("cursorFieldStringValueSetter", {at(field), text("z")});
  app.call("cursorUpdate", {at(cursor)});
  app.call("cursorDeleteRecord", {at(cursor)});
  app.call("cursorClose", {at(cursor)});
  app.release(field);
  app.release(cursor);
  // None of the edits, updates or deletes on the closed cursor changed a row, so 1|x and 2|y
  // remain.
  app.select(db, "select a, b from t order by a");

  app.label("a cursor whose database closed");
  uint32_t orphan = app.var();
  app.call("databaseSQLSelect", {at(db), text("select a from t")}, orphan);
  uint32_t orphanField = app.field(orphan, "a");
  app.call("databaseClose", {at(db)});
  // With its database closed, the cursor reports EOF and its field reads 0: "1|0".
  app.reportBooleanEntry("cursorEOFGetter", {at(orphan)});
  app.reportIntegerEntry("cursorFieldIntegerValueGetter", {at(orphanField)});
  app.call("cursorEdit", {at(orphan)});
  app.call("cursorFieldIntegerValueSetter", {at(orphanField), app.imm(9)});
  app.call("cursorUpdate", {at(orphan)});
  app.call("cursorDeleteRecord", {at(orphan)});
  app.call("cursorMoveNext", {at(orphan)});
  // Only the two values above are on this line. The edit, update, delete and move calls are
  // expected to write nothing and change nothing.
  app.endLine();
  app.release(orphanField);
  app.call("cursorClose", {at(orphan)});
  app.release(orphan);
  app.release(db);

  uint32_t again = app.var(), reopened = app.var();
  // A new folder item, because the first one was released right after the database was made.
  app.call("RuntimeGetFolderItem", {text("odd.kdb")}, again);
  app.call("openKOVADatabase", {at(again)}, reopened);
  app.select(reopened, "select a, b from t order by a");
  app.call("databaseClose", {at(reopened)});
  app.finishReport();

  std::string dir = kova::test::makeTempDirectory("database_odd_app");
  AppRun run = runApp(app, dir);
  expectCleanRun(run);
  expectLines(run.report, {
                              "1|0|", "1|0|", "1|0|",
                              "# nil texts and objects",
                              "0|200|Expected 'SELECT'",
                              "0|0|",
                              "2003|Unknown table ",
                              "0|0|0||0|",
                              "# a closed cursor and its field",
                              "0|1|0||0||0",
                              "a|b", "1|x", "2|y",
                              "# a cursor whose database closed",
                              "1|0",
                              "a|b", "1|x", "2|y",
                              "# end",
                          });
}

// A text of 128 KiB, built by compiled code, goes through a DatabaseRecord
// into a long varchar column and comes back whole through StringValue and
// NativeValue, also after the database was closed and opened again.
TEST(DatabaseApp, ALongTextCrossesARecordAndAField) {
  ReportApp app;
  auto at = [&](uint32_t v) { return app.at(v); };
  auto text = [&](const std::string& t) { return app.text(t); };
  uint32_t big = app.var(), doubled = app.var();
  // Starts from 8 characters. Fourteen doublings give 8 * 2^14 = 131072, which is 128 KiB.
  app.call("RuntimeAddString", {text("abcd"), text("efgh")}, big);
  for (int i = 0; i < 14; ++i) {
    app.call("RuntimeAddString", {at(big), at(big)}, doubled);
    // The previous string is released before the new one takes its variable.
    app.releaseString(big);
    app.move(doubled, big);
  }
  uint32_t item = app.var(), db = app.var();
  app.call("RuntimeGetFolderItem", {text("long.kdb")}, item);
  app.call("newKOVADatabase", {at(item)}, db);
  app.execute(db, "create table docs (id integer not null, body long varchar, primary key (id))");
  uint32_t record = app.var();
  app.call("RuntimeNewObject", {app.imm(recordClass)}, record);
  app.call("setDatabaseRecordIntegerColumn", {at(record), text("id"), app.imm(1)});
  app.call("setDatabaseRecordColumn", {at(record), text("body"), at(big)});
  app.call("databaseInsertRecord", {at(db), text("docs"), at(record)});
  app.reportErrorOf(db);
  app.endLine();
  app.release(record);
  // The record's insert must survive a close and a reopen through the same folder item, which was
  // never released.
  app.call("databaseClose", {at(db)});
  app.release(db);
  app.call("openKOVADatabase", {at(item)}, db);
  uint32_t cursor = app.var();
  app.call("databaseSQLSelect", {at(db), text("select body from docs where id = 1")}, cursor);
  uint32_t body = app.field(cursor, "body");
  for (const char* getter : {"cursorFieldStringValueGetter", "cursorFieldNativeValueGetter"}) {
    uint32_t value = app.var(), order = app.var();
    app.call(getter, {at(body)}, value);
    app.reportLength(value);
    // A result of 0 means the string read back equals the one written, and reportLength gives
    // 131072 for each getter.
    app.call("RuntimeStringCompare", {at(value), at(big)}, order);
    app.reportInteger(at(order));
    app.releaseString(value);
  }
  app.endLine();
  app.call("cursorClose", {at(cursor)});
  app.release(body);
  app.release(cursor);
  app.call("databaseClose", {at(db)});
  app.finishReport();

  std::string dir = kova::test::makeTempDirectory("database_long_app");
  AppRun run = runApp(app, dir);
  expectCleanRun(run);
  // A clean create line, no insert error, then length and comparison for StringValue and
  // NativeValue.
  expectLines(run.report, {"1|0|", "0|", "131072|0|131072|0", "# end"});
}
