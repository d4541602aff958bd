// The members of FolderItem, TextInputStream, TextOutputStream and
// BinaryStream as applications see them (properties with their getter and
// setter entries, methods with their entries), registered once on the
// built-in class records. Compiled code links to them by name.
#include <initializer_list>

#include "devices/file_entries.h"
#include "objects/builtin_classes.h"
#include "objects/class_record.h"

namespace kova::devices {
namespace {

// The scalar value types the property tables below point at; a property whose type is a class,
// such as Parent or CreationDate, names that class in typeClass instead.
const objects::ValueType stringType{"String"}, integerType{"Integer"}, booleanType{"Boolean"};

// One property row: its name, its type (see typeClass), and the getter and setter entries compiled
// code links to by name, the setter being null where the table gives none.
struct Property {
  const char* name;
  const void* type;        // a ValueType, or null for a class named by typeClass
  // When set, it takes precedence over type: addMembers looks this name up as a built-in class
  // record at registration, so "FolderItem" for Parent and Alias and "Date" for the two dates.
  const char* typeClass;
  const void* getter;
  const void* setter;
};

// One method row: a name and its entry. A name may appear both here and as a property, as EOF does
// for TextInputStream and BinaryStream, sharing one entry.
struct Method {
  const char* name;
  const void* entry;
};

// Erases any function pointer to the untyped pointer both tables store, so entries with different
// parameter lists fit one field; nothing about the signature is kept.
template <typename F>
const void* entry(F* function) {
  return reinterpret_cast<const void*>(function);
}

// Looks the class record up once, then adds the properties and then the methods, each in the order
// the lists give them.
void addMembers(const char* className, std::initializer_list<Property> properties,
                std::initializer_list<Method> methods) {
  // The named class must already be registered.
  objects::ClassRecord* record = objects::findBuiltinClass(className);
  for (const Property& p : properties) {
    // For a class-typed property, the pointer handed on is the class record itself and isClass
    // tells addProperty which kind of pointer it gets: Parent passes the FolderItem record, Name
    // passes &stringType.
    bool isClass = p.typeClass != nullptr;
    const void* type = isClass ? static_cast<const void*>(objects::findBuiltinClass(p.typeClass)) : p.type;
    objects::addProperty(record, p.name, type, isClass, p.getter, p.setter, -1);
  }
  // Methods are added only after all the properties of the same class.
  for (const Method& m : methods) objects::addMethod(record, m.name, m.entry, nullptr);
}

}  // namespace

// Adds the members of the four file classes. Calling it again adds nothing, because the FolderItem
// record then already has properties.
void registerFileMembers() {
  objects::ClassRecord* folderItem = objects::findBuiltinClass("FolderItem");
  // An empty property list marks a record not yet filled; a missing FolderItem record also ends
  // the call, before the other three classes are touched.
  if (!folderItem || folderItem->properties.head) return;
  addMembers("FolderItem",
             {{"Name", &stringType, nullptr, entry(fileNameGetter), entry(fileNameSetter)},
              {"AbsolutePath", &stringType, nullptr, entry(fileAbsolutePathGetter), nullptr},
              {"Parent", nullptr, "FolderItem", entry(fileParentGetter), nullptr},
              {"Count", &integerType, nullptr, entry(fileCountGetter), nullptr},
              {"Exists", &booleanType, nullptr, entry(fileExistsGetter), nullptr},
              {"Directory", &booleanType, nullptr, entry(fileDirectoryGetter), nullptr},
              {"Length", &integerType, nullptr, entry(fileLengthGetter), nullptr},
              {"Locked", &booleanType, nullptr, entry(fileLockedGetter), entry(fileLockedSetter)},
              {"Visible", &booleanType, nullptr, entry(fileVisibleGetter), entry(fileVisibleSetter)},
              {"CreationDate", nullptr, "Date", entry(fileCreationDateGetter), entry(fileCreationDateSetter)},
              {"ModificationDate", nullptr, "Date", entry(fileModificationDateGetter),
               entry(fileModificationDateSetter)},
              {"Type", &stringType, nullptr, entry(fileTypeGetter), nullptr},
              {"MacType", &stringType, nullptr, entry(fileMacTypeGetter), entry(fileMacTypeSetter)},
              {"MacCreator", &stringType, nullptr, entry(fileMacCreatorGetter), entry(fileMacCreatorSetter)},
              {"Alias", nullptr, "FolderItem", entry(fileAliasGetter), nullptr},
              {"ResourceForkLength", &integerType, nullptr, entry(fileResourceForkLengthGetter), nullptr}},
             {{"Child", entry(FolderItemChild)},
              {"TrueChild", entry(FolderItemTrueChild)},
              {"Item", entry(FolderItemItem)},
              {"TrueItem", entry(FolderItemTrueItem)},
              {"Delete", entry(FolderItemDelete)},
              {"CreateAsFolder", entry(FolderItemCreateAsFolder)},
              {"CopyFileTo", entry(FolderItemCopyFileTo)},
              {"MoveFileTo", entry(FolderItemMoveFileTo)},
              {"Launch", entry(FolderItemLaunch)},
              {"CreateTextFile", entry(FolderItemCreateTextFile)},
              {"AppendToTextFile", entry(FolderItemAppendToTextFile)},
              {"OpenAsTextFile", entry(FolderItemOpenTextFile)},
              {"OpenAsBinaryFile", entry(FolderItemOpenBinaryFile)},
              {"CreateBinaryFile", entry(FolderItemCreateBinaryFile)},
              {"OpenAsPicture", entry(FolderItemOpenImage)},
              {"SaveAsPicture", entry(FolderItemSaveAsPicture)},
              {"SaveAsJPEG", entry(FolderItemSaveAsJPEG)}});
  // EOF is reachable both as a method and as a property.
  addMembers("TextInputStream", {{"EOF", &booleanType, nullptr, entry(TextInputStreamEOF), nullptr}},
             {{"ReadLine", entry(TextInputStreamReadLine)},
              {"ReadAll", entry(TextInputStreamReadAll)},
              {"EOF", entry(TextInputStreamEOF)},
              {"Close", entry(TextInputStreamClose)}});
  // Delimiter is readable and writable; the three methods take their entries from the same set of
  // linked functions.
  addMembers("TextOutputStream",
             {{"Delimiter", &stringType, nullptr, entry(TextOutputStreamDelimiterGetter),
               entry(TextOutputStreamDelimiterSetter)}},
             {{"Write", entry(TextOutputStreamWrite)},
              {"WriteLine", entry(TextOutputStreamWriteLine)},
              {"Close", entry(TextOutputStreamClose)}});
  // Position, Length and LittleEndian have setters; EOF is read-only and, as for TextInputStream,
  // also listed as a method with the same entry.
  addMembers("BinaryStream",
             {{"Position", &integerType, nullptr, entry(BinaryStreamPositionGetter), entry(BinaryStreamPositionSetter)},
              {"Length", &integerType, nullptr, entry(BinaryStreamLengthGetter), entry(BinaryStreamLengthSetter)},
              {"LittleEndian", &booleanType, nullptr, entry(BinaryStreamLittleEndianGetter),
               entry(BinaryStreamLittleEndianSetter)},
              {"EOF", &booleanType, nullptr, entry(BinaryStreamEOF), nullptr}},
             {{"ReadByte", entry(BinaryStreamReadByte)},
              {"ReadShort", entry(BinaryStreamReadShort)},
              {"ReadLong", entry(BinaryStreamReadLong)},
              {"ReadSingle", entry(BinaryStreamReadSingle)},
              {"ReadDouble", entry(BinaryStreamReadDouble)},
              {"ReadPString", entry(BinaryStreamReadPString)},
              {"Read", entry(BinaryStreamRead)},
              {"WriteByte", entry(BinaryStreamWriteByte)},
              {"WriteShort", entry(BinaryStreamWriteShort)},
              {"WriteLong", entry(BinaryStreamWriteLong)},
              {"WriteSingle", entry(BinaryStreamWriteSingle)},
              {"WriteDouble", entry(BinaryStreamWriteDouble)},
              {"WritePString", entry(BinaryStreamWritePString)},
              {"Write", entry(BinaryStreamWrite)},
              {"EOF", entry(BinaryStreamEOF)},
              {"Close", entry(BinaryStreamClose)}});
}

}  // namespace kova::devices
