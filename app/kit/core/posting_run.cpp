#include "app/kit/core/posting_run.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/kit/core/right_refusal.h"
#include "app/kit/core/scoped_transaction.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {

std::string ConflictingProgramMessage(std::string_view entry_caption) {
  return "A conflicting program is running...\rPlease close '" + std::string(entry_caption) + "' form";
}

std::string TableLockPrompt(std::string_view name) {
  return "Unable to lock " + std::string(name) + " table... this table is being updated by another job.";
}

std::string ControlOpenPrompt(std::string_view name) {
  return "Unable to open " + std::string(name) + " Control table exclusively.";
}

void RetryWhileAsked(const std::function<void()>& attempt, const std::string& message, const RetryPrompt& prompt,
                     std::string_view table_name) {
  for (;;) {
    try {
      attempt();
      return;
    } catch (const cairn::ECairnEngineError& error) {
      // No retry mends a right the user lacks: it travels on at once, told as such.
      RaiseIfRightRefusal(error, RefusedDoing::kChange, table_name);
      if (prompt(message)) continue;
      if (table_name.empty()) throw;
      // The engine names the table by its file, whose path tells the user nothing.
      cairn::ErrorContext context = error.Context();
      context.Table = std::string(table_name);
      throw cairn::ECairnEngineError(error.Code(), context);
    } catch (const std::exception&) {
      if (!prompt(message)) throw;
    }
  }
}

TableLocks::TableLocks(const std::vector<Entry>& tables, const RetryPrompt& prompt) {
  try {
    for (const Entry& entry : tables) {
      RetryWhileAsked([&] { entry.table->LockTable(); }, TableLockPrompt(entry.prompt_name), prompt,
                      entry.table->TableName());
      locked_.push_back(entry.table);
    }
  } catch (...) {
    Release();
    throw;
  }
}

TableLocks::~TableLocks() { Release(); }

void TableLocks::Release() {
  for (auto it = locked_.rbegin(); it != locked_.rend(); ++it) {
    try {
      if ((*it)->Active()) (*it)->UnlockTable();
    } catch (const std::exception&) {
      // The lock goes with the table's close at the latest; releasing the others matters more.
    }
  }
  locked_.clear();
}

PostingHolds::PostingHolds(cairn::TCairnDatabase& database, DocumentPoster& poster, const RetryPrompt& prompt)
    : poster_(poster) {
  if (const std::optional<NumberSource> source = poster.Numbers()) {
    RetryWhileAsked([&] { numbers_ = std::make_unique<ControlRecord>(database, source->control_table); },
                    ControlOpenPrompt(source->prompt_name), prompt, source->control_table);
    poster.DrawNumbersFrom(numbers_.get());
  }
  try {
    locks_.emplace(poster.RunLocks(), prompt);
  } catch (...) {
    poster.DrawNumbersFrom(nullptr);
    throw;
  }
}

PostingHolds::~PostingHolds() {
  locks_.reset();
  if (numbers_) poster_.DrawNumbersFrom(nullptr);
}

namespace {

// The reason a document failed: the refusal or error as it reads, the lock another copy holds on
// the document's row, or the right the user lacks for a table the document writes.
std::string ReasonOf(const std::exception& error) {
  const auto* engine = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  if (engine != nullptr && engine->Code() == cairn::CAIRN_RECLOCKFAILED) return kLockedByAnotherUser;
  if (engine != nullptr && IsRightRefusal(error)) return RightRefusalText(engine->Context(), RefusedDoing::kChange);
  return error.what();
}

// How often one document is started again after its transaction gave a row up to another copy
// that waited for its tables: each time that copy went first, so more means copies taking turns
// with this one without end, and the document is refused as locked.
constexpr int kTurnsGivenPerDocument = 10;

}  // namespace

namespace {

// What one document's posting came to.
struct DocumentEnd {
  const char* skipped = nullptr;  // posted or deleted meanwhile
  std::string failure;            // its reason when it failed
  bool locked = false;            // failed on a row another copy holds
};

// Posts one document in its own transaction (see the file comment).
DocumentEnd PostOne(cairn::TCairnDatabase& database, DocumentPoster& poster, const std::vector<std::string>& written,
                    const std::vector<std::string>& read, int32_t document) {
  DocumentEnd end;
  for (int turns_given = 0;; ++turns_given) {
    try {
      ScopedTransaction transaction(database, written, read);
      switch (poster.ReadAgain(document)) {
        case DocumentState::kUnposted:
          poster.Post(document);
          transaction.Commit();
          break;
        case DocumentState::kPosted:
          end.skipped = kPostedMeanwhile;
          break;
        case DocumentState::kGone:
          end.skipped = kDeletedMeanwhile;
          break;
      }
    } catch (const std::exception& error) {
      // A row held by a copy that waits for this document's tables (a window saving the row it
      // keeps in edit): rolled back, the document lets that copy save first and starts again.
      if (database.TransactionGaveWay() && turns_given < kTurnsGivenPerDocument) continue;
      const auto* engine = dynamic_cast<const cairn::ECairnEngineError*>(&error);
      end.locked = engine != nullptr && engine->Code() == cairn::CAIRN_RECLOCKFAILED;
      end.failure = ReasonOf(error);
    }
    return end;
  }
}

}  // namespace

PostingOutcome PostDocuments(cairn::TCairnDatabase& database, DocumentPoster& poster,
                             const std::vector<int32_t>& documents, const std::function<void()>& step) {
  if (database.InTransaction()) throw std::logic_error("documents are posted outside any other transaction");
  const std::vector<std::string> written = poster.TablesWritten();
  std::vector<std::string> read;
  for (const std::string& table : poster.TablesRead()) {
    if (std::find(written.begin(), written.end(), table) == written.end()) read.push_back(table);
  }
  PostingOutcome outcome;
  const auto account = [&](int32_t document, DocumentEnd end) {
    if (end.skipped == nullptr && end.failure.empty()) {
      ++outcome.posted;
    } else {
      std::string number;
      try {
        number = poster.DocumentNumber(document);
      } catch (const std::exception&) {
        number = std::to_string(document);
      }
      if (end.skipped != nullptr) {
        outcome.skipped.push_back({std::move(number), end.skipped});
      } else {
        outcome.failures.push_back({std::move(number), std::move(end.failure)});
      }
    }
    if (step) step();
  };
  // A document whose row another copy holds in edit is set aside and tried once more after the
  // others: the user may well have saved it by then. Only a row still held then refuses it.
  std::vector<int32_t> set_aside;
  for (int32_t document : documents) {
    DocumentEnd end = PostOne(database, poster, written, read, document);
    if (end.locked) {
      set_aside.push_back(document);
    } else {
      account(document, std::move(end));
    }
  }
  for (int32_t document : set_aside) account(document, PostOne(database, poster, written, read, document));
  return outcome;
}

PostingOutcome PostUnposted(cairn::TCairnDatabase& database, DocumentPoster& poster, const RetryPrompt& prompt,
                            const std::function<void()>& step) {
  PostingHolds holds(database, poster, prompt);
  // Chosen under the holds: a document another copy posted before them is not even attempted.
  const std::vector<int32_t> documents = poster.Unposted();
  return PostDocuments(database, poster, documents, step);
}

std::string DescribeOutcome(const PostingOutcome& outcome, std::string_view documents_word) {
  std::string text = std::to_string(outcome.posted) + " " + std::string(documents_word) + " posted.";
  for (const std::vector<PostingFailure>* named : {&outcome.failures, &outcome.skipped}) {
    for (const PostingFailure& document : *named) {
      text += "\r" + std::string(documents_word) + " " + document.document + " not posted: " + document.message;
    }
  }
  return text;
}

}  // namespace kestal
