// Shared pieces of the window tests: a shown window with the focus, and a small chart of
// accounts as in-memory datasets.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_test_support.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace platform::ui_testing {

using testing_support::VectorDataSet;

// Shows a window and makes it the active one, so that focus moves as a user's would.
inline void ShowActive(Form& form) {
  form.Show();
  QApplication::setActiveWindow(&form);
}

// Moves the focus as the user does (the previous control is left, its exit runs).
inline void Focus(QWidget* control) {
  control->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

// Accounts: GLAccountID, GLAccount (required, "Account no."), AccountName, AccountType.
inline std::unique_ptr<VectorDataSet> MakeAccounts() {
  auto accounts = testing_support::MakeDataSet({{"GLAccountID", ftInteger},
                                                {"GLAccount", ftString, 10},
                                                {"AccountName", ftString, 50},
                                                {"AccountType", ftSmallint}},
                                               {{1, "1000", "Cash", 1},
                                                {2, "1200", "Accounts Receivable", 1},
                                                {3, "2000", "Accounts Payable", 2},
                                                {4, "4000", "Sales", 3}});
  accounts->FieldByName("GLAccount").SetDisplayLabel("Account no.");
  accounts->FieldByName("GLAccount").SetRequired(true);
  return accounts;
}

}  // namespace platform::ui_testing
