// The file entries compiled code calls: obtaining folder items, FolderItem
// properties and methods, and the three stream classes. Objects come first;
// a nil object gives the neutral result (nil, 0, false, "") and does nothing.
// Results carry one reference for the caller; arguments are borrowed.
#pragma once
#include <cstdint>

#include "objects/object.h"
#include "values/string.h"

extern "C" {

// ---- obtaining folder items (file_places.cpp, file_dialogs.cpp)
kova::objects::Object* RuntimeGetFolderItem(kova::values::String* path);
kova::objects::Object* RuntimeGetTrueFolderItem(kova::values::String* path);
// Shows the common open dialog with a 256-byte name buffer and a filter built from typeNames. The
// file and its path must exist; cancelling gives nil.
kova::objects::Object* RuntimeGetOpenFolderItem(kova::values::String* typeNames);
// The default name is cut to 255 bytes to fit the buffer. The default extension comes from the
// type names, and replacing a file that exists asks first.
kova::objects::Object* RuntimeGetSaveFolderItem(kova::values::String* typeNames, kova::values::String* defaultName);
kova::objects::Object* getTemporaryFolderItem();
kova::objects::Object* getDesktopFolder();
kova::objects::Object* getStartupItemsFolder();
kova::objects::Object* getFontsFolder();
kova::objects::Object* getTrashFolder();
kova::objects::Object* getAppleMenuFolder();
kova::objects::Object* getControlPanelsFolder();
kova::objects::Object* getSystemFolder();
kova::objects::Object* getExtensionsFolder();
kova::objects::Object* getPreferencesFolder();
kova::objects::Object* getApplicationSupportFolder();
kova::objects::Object* getTemporaryItemsFolder();
kova::objects::Object* getShutdownItemsFolder();
// Together with getVolume this enumerates volumes by index.
int32_t getVolumeCount();
kova::objects::Object* getVolume(int32_t index);

// ---- FolderItem properties (folder_item_queries.cpp)
kova::values::String* fileNameGetter(kova::objects::Object* item);
// Pairs with fileNameGetter; the setter takes the new name as a String.
void fileNameSetter(kova::objects::Object* item, kova::values::String* name);
kova::values::String* fileAbsolutePathGetter(kova::objects::Object* item);
kova::objects::Object* fileParentGetter(kova::objects::Object* item);
int32_t fileCountGetter(kova::objects::Object* item);
uint8_t fileExistsGetter(kova::objects::Object* item);
uint8_t fileDirectoryGetter(kova::objects::Object* item);
// The result is an int32_t, so a length beyond its range cannot be shown here.
int32_t fileLengthGetter(kova::objects::Object* item);
uint8_t fileLockedGetter(kova::objects::Object* item);
void fileLockedSetter(kova::objects::Object* item, uint8_t locked);
uint8_t fileVisibleGetter(kova::objects::Object* item);
void fileVisibleSetter(kova::objects::Object* item, uint8_t visible);
// Dates travel as objects in both directions, as with the modification date below.
kova::objects::Object* fileCreationDateGetter(kova::objects::Object* item);
void fileCreationDateSetter(kova::objects::Object* item, kova::objects::Object* date);
kova::objects::Object* fileModificationDateGetter(kova::objects::Object* item);
void fileModificationDateSetter(kova::objects::Object* item, kova::objects::Object* date);
kova::values::String* fileTypeGetter(kova::objects::Object* item);
kova::values::String* fileMacTypeGetter(kova::objects::Object* item);
// The type code, like the creator code below, is passed as a String.
void fileMacTypeSetter(kova::objects::Object* item, kova::values::String* code);
kova::values::String* fileMacCreatorGetter(kova::objects::Object* item);
void fileMacCreatorSetter(kova::objects::Object* item, kova::values::String* code);
kova::objects::Object* fileAliasGetter(kova::objects::Object* item);
int32_t fileResourceForkLengthGetter(kova::objects::Object* item);

// ---- FolderItem methods (folder_item_actions.cpp, folder_listing.cpp)
kova::objects::Object* FolderItemChild(kova::objects::Object* item, kova::values::String* name);
// Has the same shape as FolderItemChild, taking the parent and a child name.
kova::objects::Object* FolderItemTrueChild(kova::objects::Object* item, kova::values::String* name);
// The item is picked by an integer index; FolderItemTrueItem has the same shape.
kova::objects::Object* FolderItemItem(kova::objects::Object* item, int32_t index);
kova::objects::Object* FolderItemTrueItem(kova::objects::Object* item, int32_t index);
void FolderItemDelete(kova::objects::Object* item);
void FolderItemCreateAsFolder(kova::objects::Object* item);
void FolderItemCopyFileTo(kova::objects::Object* item, kova::objects::Object* destination);
void FolderItemMoveFileTo(kova::objects::Object* item, kova::objects::Object* destination);
void FolderItemLaunch(kova::objects::Object* item);
kova::objects::Object* FolderItemCreateTextFile(kova::objects::Object* item);
kova::objects::Object* FolderItemAppendToTextFile(kova::objects::Object* item);
kova::objects::Object* FolderItemOpenTextFile(kova::objects::Object* item);
// The writable flag is a byte; the result is the stream object.
kova::objects::Object* FolderItemOpenBinaryFile(kova::objects::Object* item, uint8_t writable);
kova::objects::Object* FolderItemCreateBinaryFile(kova::objects::Object* item);

// ---- pictures in files (file_pictures.cpp): Windows bitmap files; JPEG
// and exporting need QuickTime, which is absent: they answer false.
kova::objects::Object* FolderItemOpenImage(kova::objects::Object* item);
void FolderItemSaveAsPicture(kova::objects::Object* item, kova::objects::Object* picture);
uint8_t FolderItemSaveAsJPEG(kova::objects::Object* item, kova::objects::Object* picture);
uint8_t exportPicture(kova::objects::Object* picture);

// ---- TextInputStream (text_input_stream.cpp)
kova::values::String* TextInputStreamReadLine(kova::objects::Object* stream);
kova::values::String* TextInputStreamReadAll(kova::objects::Object* stream);
uint8_t TextInputStreamEOF(kova::objects::Object* stream);
void TextInputStreamClose(kova::objects::Object* stream);

// ---- TextOutputStream (text_output_stream.cpp)
void TextOutputStreamWrite(kova::objects::Object* stream, kova::values::String* text);
void TextOutputStreamWriteLine(kova::objects::Object* stream, kova::values::String* text);
void TextOutputStreamClose(kova::objects::Object* stream);
kova::values::String* TextOutputStreamDelimiterGetter(kova::objects::Object* stream);
void TextOutputStreamDelimiterSetter(kova::objects::Object* stream, kova::values::String* delimiter);

// ---- BinaryStream (binary_stream.cpp)
int32_t BinaryStreamReadByte(kova::objects::Object* stream);
int32_t BinaryStreamReadShort(kova::objects::Object* stream);
int32_t BinaryStreamReadLong(kova::objects::Object* stream);
// The value read comes back as a double, as ReadDouble's does.
double BinaryStreamReadSingle(kova::objects::Object* stream);
double BinaryStreamReadDouble(kova::objects::Object* stream);
kova::values::String* BinaryStreamReadPString(kova::objects::Object* stream);
// The count argument sets how many bytes are read; the bytes come back as a String.
kova::values::String* BinaryStreamRead(kova::objects::Object* stream, int32_t count);
void BinaryStreamWriteByte(kova::objects::Object* stream, int32_t value);
void BinaryStreamWriteShort(kova::objects::Object* stream, int32_t value);
void BinaryStreamWriteLong(kova::objects::Object* stream, int32_t value);
void BinaryStreamWriteSingle(kova::objects::Object* stream, double value);
void BinaryStreamWriteDouble(kova::objects::Object* stream, double value);
void BinaryStreamWritePString(kova::objects::Object* stream, kova::values::String* text);
void BinaryStreamWrite(kova::objects::Object* stream, kova::values::String* text);
// Position and length are int32_t in both directions, as the setters below show.
int32_t BinaryStreamPositionGetter(kova::objects::Object* stream);
void BinaryStreamPositionSetter(kova::objects::Object* stream, int32_t position);
int32_t BinaryStreamLengthGetter(kova::objects::Object* stream);
void BinaryStreamLengthSetter(kova::objects::Object* stream, int32_t length);
uint8_t BinaryStreamEOF(kova::objects::Object* stream);
// The byte order used by the multi-byte reads and writes is kept per stream and read and set here.
uint8_t BinaryStreamLittleEndianGetter(kova::objects::Object* stream);
void BinaryStreamLittleEndianSetter(kova::objects::Object* stream, uint8_t littleEndian);
void BinaryStreamClose(kova::objects::Object* stream);

}  // extern "C"
