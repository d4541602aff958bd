// The process-wide registry of open databases and cursors. It holds no
// references: objects enter when they open and leave when they close or
// die. Closing a database closes its cursors first; at shutdown every
// cursor is closed, then every database.
#pragma once
#include "objects/object.h"

namespace kova::database {

void registerDatabase(objects::Object* database);
void forgetDatabase(objects::Object* database);
void registerCursor(objects::Object* cursor);
void forgetCursor(objects::Object* cursor);
// Closes every open cursor that belongs to the database.
void closeCursorsOf(objects::Object* database);

void registerDatabaseObjectClass();
void registerCursorClasses();
void registerRecordClasses();
void registerQueryClass();

}  // namespace kova::database
