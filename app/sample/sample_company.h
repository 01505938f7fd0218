// The sample company made whole or not at all: a company created for it in a folder that holds
// none, its tables written before the company is put in place (company_creator.h), so a failure or
// a kill leaves no half-filled sample behind and the next attempt starts clean.
#pragma once

#include "app/sample/sample_writer.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// Creates the company's tables in `database` (closed, pointing at a local folder that holds no
// company) with the sample rows written into them. A folder that holds a company table already is
// refused by the creation (engine error 13060) and left exactly as it was. When the writing fails
// nothing of the company is left, nor the folder when this call made it, and the error passes on
// unchanged.
void CreateSampleCompany(cairn::TCairnDatabase& database, const SampleClock& clock, SampleShell& shell);

// A shell that does nothing around the run (no cursor, no company table to refresh).
class QuietSampleShell : public SampleShell {
 public:
  void BeginWait() override {}
  void EndWait() override {}
  void RefreshCompany() override {}
};

// Registers the sample writer with the company creator's sample-data hook: the hook then writes
// the rows into the tables of the company being created, dated by `clock`, with `shell` around
// the run. `shell` must outlive the registration.
void RegisterSampleCompanyWriter(SampleClock clock, SampleShell& shell);

}  // namespace kestal
