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

}  // namespace

PostingOutcome PostDocuments(cairn::TCairnDatabase& database, DocumentPoster& poster,
                             const std::vector<int32_t>& documents, const std::function<void()>& step) {
  if (database.InTransaction()) throw std::logic_error("documents are posted outside any other transaction");
  std::vector<std::string> tables = poster.TablesWritten();
  for (const std::string& read : poster.TablesRead()) {
    if (std::find(tables.begin(), tables.end(), read) == tables.end()) tables.push_back(read);
  }
  PostingOutcome outcome;
  for (int32_t document : documents) {
    const char* skipped = nullptr;
    std::string failure;
    try {
      ScopedTransaction transaction(database, tables);
      switch (poster.ReadAgain(document)) {
        case DocumentState::kUnposted:
          poster.Post(document);
          transaction.Commit();
          ++outcome.posted;
          break;
        case DocumentState::kPosted:
          skipped = kPostedMeanwhile;
          break;
        case DocumentState::kGone:
          skipped = kDeletedMeanwhile;
          break;
      }
    } catch (const std::exception& error) {
      failure = ReasonOf(error);
    }
    if (skipped != nullptr || !failure.empty()) {
      std::string number;
      try {
        number = poster.DocumentNumber(document);
      } catch (const std::exception&) {
        number = std::to_string(document);
      }
      if (skipped != nullptr) {
        outcome.skipped.push_back({std::move(number), skipped});
      } else {
        outcome.failures.push_back({std::move(number), std::move(failure)});
      }
    }
    if (step) step();
  }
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
