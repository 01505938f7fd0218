/*
 * Runs the steps that fill a new party as one callback of StartOrRelease, with `own` last so it
 * can override the defaults.
 */
#include "app/kit/parties/new_party.h"

#include "app/kit/core/application_context.h"

namespace kestal {

void StartNewParty(EntryWindow& window, platform::TDataSet& party, const std::function<void()>& numbers,
                   const std::function<void()>& own) {
  window.StartOrRelease([&] {
    numbers();
    const platform::TField& currency = window.Context().Company().FieldByName("DefaultCurrencyID");
    // A null, zero or negative default leaves CurrencyID untouched.
    if (!currency.IsNull() && currency.AsInteger() > 0)
      party.FieldByName("CurrencyID").SetAsInteger(currency.AsInteger());
    party.FieldByName("Suspended").SetAsBoolean(false);
    if (own) own();
  });
}

}  // namespace kestal
