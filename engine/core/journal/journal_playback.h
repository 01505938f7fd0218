// Playing a journal (journal_format.h) onto a table, and ending the journal a dead process left.
//
// Undo: the images go back to their places, each file is cut to its previous length, and the data
// header gets the change count the writer stored, one past any count its flush wrote, so that no
// process keeps a cache of the undone state. Redo: the entries run in order; each is a step that
// may run twice (a rename or delete whose source is gone is skipped, a copy or an image writes the
// same bytes again). Durable playbacks sync the files they changed, and the folder after renames
// and deletes, before the journal goes.
//
// Deciding what a journal found on disk means (RecoverTableJournal):
//   held by a live writer          live: left alone
//   ended, empty (header not live) nothing to do: the kept file stays, prepared files go
//   torn (no valid closing record) nothing it covers was changed yet: removed
//   with a master that is valid    undo: the change is in flight: played back
//                                  redo: the change is decided: played (finished)
//   with a master that is gone     undo: committed; redo: never decided, or finished: removed
//   without a master               undo: played back; redo: played (finished)
// and the journal's prepared files go with it. The master goes with its last child.
//
// Errors: playback raises the engine's read and write errors (9217, 9218); a journal that could
// not be played stays on disk for the next attempt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer_block_file.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/journal/journal_format.h"

namespace cairn {

// The files of the table a journal is played onto.
class JournalTarget {
 public:
  virtual ~JournalTarget() = default;
  // The table's file of this kind, open for writing (opened on demand). When the table has no such
  // file: made anew in the folder under createAs when that is given (a copy brings a whole file),
  // else null, and then the entry is skipped.
  virtual BlockFile* TableFile(FileKind kind, std::string_view createAs) = 0;
};

struct PlaybackOptions {
  bool durable = false;  // sync what was changed before the journal is removed
};

// Plays the entries of a complete journal onto the target; renames, deletes and copies name files
// of the folder. The files the target handed out are synced when durable.
void PlayJournal(TDataEngine& engine, const std::string& folder, const ParsedJournal& journal, JournalTarget& target,
                 const PlaybackOptions& options);

enum class JournalOutcome {
  kNone,     // the table has no journal
  kLive,     // its writer (or another recoverer) holds it: nothing was done
  kRemoved,  // torn, committed or undecided: removed without playing
  kPlayed,   // played back (undo) or finished (redo), then removed
};

// Ends the journal of the table, if it has one (rules above). The caller holds the table's write
// lock where the table has one, so no reader sees the playback half done.
JournalOutcome RecoverTableJournal(TDataEngine& engine, const std::string& folder, std::string_view tableName,
                                   JournalTarget& target, const PlaybackOptions& options);

// Deletes the files a journal prepared ("<journal>.t<n>") that are still there (9218 when one
// cannot be deleted).
void RemovePreparedFiles(TDataEngine& engine, const std::string& folder, const std::string& journal);

// True when the table has a journal file, live or not: one probe of the folder.
bool TableJournalExists(const std::string& folder, std::string_view tableName);
// True when the table's journal file has a live header (JournalProbe; one look, nothing kept).
bool TableJournalLive(const std::string& folder, std::string_view tableName);

// Removes masters of the folder none of whose children is live (a process died after its last
// child ended). Masters held by a live writer stay.
void RemoveOrphanMasters(TDataEngine& engine, const std::string& folder);

// The tables of the folder that have a journal file ("<table>.jnl"), live or not.
std::vector<std::string> TablesWithJournalFiles(const std::string& folder);
// The tables of the folder whose journal is live: a change in flight or one a dead process left.
std::vector<std::string> TablesWithJournals(const std::string& folder);

}  // namespace cairn
