#include "app/kit/core/posting_run.h"

#include <exception>

#include "app/kit/core/scoped_transaction.h"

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

void RetryWhileAsked(const std::function<void()>& attempt, const std::string& message, const RetryPrompt& prompt) {
  for (;;) {
    try {
      attempt();
      return;
    } catch (const std::exception&) {
      if (!prompt(message)) throw;
    }
  }
}

TableLocks::TableLocks(const std::vector<Entry>& tables, const RetryPrompt& prompt) {
  try {
    for (const Entry& entry : tables) {
      RetryWhileAsked([&] { entry.table->LockTable(); }, TableLockPrompt(entry.prompt_name), prompt);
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

PostingOutcome PostDocuments(cairn::TCairnDatabase& database, DocumentPoster& poster,
                             const std::vector<int32_t>& documents, const std::function<void()>& step) {
  if (database.InTransaction()) throw std::logic_error("documents are posted outside any other transaction");
  const std::vector<std::string> tables = poster.TablesWritten();
  PostingOutcome outcome;
  for (int32_t document : documents) {
    try {
      ScopedTransaction transaction(database, tables);
      if (poster.StillUnposted(document)) {
        poster.Post(document);
        transaction.Commit();
        ++outcome.posted;
      } else {
        ++outcome.skipped;
      }
    } catch (const std::exception& error) {
      std::string number;
      try {
        number = poster.DocumentNumber(document);
      } catch (const std::exception&) {
        number = std::to_string(document);
      }
      outcome.failures.push_back({std::move(number), error.what()});
    }
    if (step) step();
  }
  return outcome;
}

std::string DescribeOutcome(const PostingOutcome& outcome, std::string_view documents_word) {
  std::string text = std::to_string(outcome.posted) + " " + std::string(documents_word) + " posted.";
  for (const PostingFailure& failure : outcome.failures) {
    text += "\r" + std::string(documents_word) + " " + failure.document + " not posted: " + failure.message;
  }
  return text;
}

}  // namespace kestal
