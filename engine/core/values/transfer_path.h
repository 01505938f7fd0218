// The one rule for the files a remote client names for a transfer (a backup, an import, an
// export), which the server's requests and the SQL statements it runs for a client both follow;
// and the record of the files a server's exports made, which both follow before an export writes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace cairn {

// The path of the file: a bare file name (as IsValidTableName says) inside the database's transfer
// folder. 11308 with the database and the name when the folder is not set or the name is anything
// else, so that a client reaches no file outside that folder; nothing on the disk is touched.
std::string TransferFilePath(std::string_view folder, std::string_view database, std::string_view name);

// The bytes of an export, in order from the file's start; a failure raises.
using ExportSink = std::function<void(std::string_view bytes)>;

// The files a database server's exports wrote in the transfer folders of its databases, each with
// what tells it apart on the disk (device, inode, size and the time of its last change).
//
// An export for a remote client writes a file only where none is, or over a file an export wrote
// and nothing changed since; never over a backup or any other file in the folder, whatever the
// user's rights (a reader could otherwise destroy the backups of the database). What an export
// may write again is the very file it wrote through its own descriptor, and only while the path
// still names that file: a file another request puts at the name meanwhile (a backup renamed over
// it) is nobody's export. One record serves every session of the server and both roads to an
// export, the request and the SQL statement. Kept in memory: after a restart the server's earlier
// exports count as other files.
class ExportedFiles {
 public:
  // Runs `write` with a sink into the file at `path` when the rule above allows it; else 11310
  // naming the table and the file, before anything is touched. The file is opened here once, never
  // through a link: a missing one is made (so that nothing else takes the name meanwhile); an
  // existing one is opened, and emptied, only when it is the file an export left there, as it left
  // it. `write` writes through that descriptor, whatever stands at the name meanwhile. Afterwards
  // the file is recorded as an export's while the path still names it; a file this export made
  // that stayed empty when `write` failed is removed again. Two exports onto one name at once: the
  // second is refused.
  void Export(const std::string& path, std::string_view database, std::string_view table,
              const std::function<void(const ExportSink& sink)>& write);

 private:
  struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
    bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  };
  static FileIdentity IdentityOf(const struct stat& info);
  // What is at the path, not following a link: nothing, a regular file's identity, or (for a link,
  // a folder or anything else) an identity no export ever records.
  enum class Found : uint8_t { kNothing, kFile, kOther };
  static Found Identify(const std::string& path, FileIdentity& identity);
  // Opens the file the rule allows writing at the path, under the lock; its descriptor, and
  // whether this export made it.
  int OpenAllowed(const std::string& path, std::string_view database, std::string_view table, bool& made);
  // Records the file of the descriptor as it is now, while the path names it, and closes the
  // descriptor; a file this export made that stayed empty after a failure goes again.
  void Finish(const std::string& path, int fd, bool dropEmpty);

  std::mutex mutex_;
  std::map<std::string, FileIdentity> made_;
  std::set<std::string> writing_;
};

// Where a database's transfers go on a server, and the record of the files its exports made there
// (none for a database without a transfer folder, or outside a server).
struct TransferPlace {
  std::string folder{};
  ExportedFiles* exports = nullptr;
};

}  // namespace cairn
