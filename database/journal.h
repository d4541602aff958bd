// The rollback journal beside a database file ("<file>-journal"): while a
// write transaction is open it holds the header and page count the file had
// when the transaction began, and the previous bytes of every page before
// that page is first overwritten. Every entry is made durable before the
// page it saves is written. Committing deletes the journal; a journal found
// when the file is opened is played back, which restores the file exactly as
// the last committed transaction left it. Entries carry a checksum, so a
// journal cut short by a crash is played back as far as it is whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_file.h"
#include "database/file_format.h"

namespace kova::database {

class Journal {
 public:
  static std::string pathFor(const char* databasePath);

  // Creates the journal with the file's header and page count at the start
  // of the transaction and makes it durable.
  Status begin(const std::string& path, const uint8_t* header, uint32_t pageCount);
  bool isOpen() const { return file_.isOpen(); }
  uint32_t startPageCount() const { return startPageCount_; }
  // True when the page's previous bytes must be saved before it is written.
  bool needsPage(uint32_t page) const;
  Status savePage(uint32_t page, const uint8_t* bytes);   // appends; durable after sync()
  Status sync();
  // Ends the transaction's journal: deletes it, or at worst empties it so
  // that it can never be played back.
  Status finish();
  // Closes the journal and leaves it where it is (a crash).
  void abandon();

  // Plays back and deletes a journal left beside the database: ok when there
  // was none or it was played back; the database file must be open read-write.
  static Status recover(const char* databasePath, DiskFile& database);
  static bool exists(const char* databasePath);

 private:
  DiskFile file_;
  std::string path_;
  uint32_t startPageCount_ = 0;
  int64_t end_ = 0;
  std::vector<bool> saved_;
};

}  // namespace kova::database
