/*
 * Builds the bank book window and keeps its grid filled with the register of the bank chosen in
 * the box. A showing settles the bank first, then reads the register through `reader_`, and the
 * first showing ends by fitting the window to the texts just read. `bank_named_` carries an
 * opener's choice up to that showing, and `sized_` keeps RefreshRegister from resizing before
 * FirstShow has run. The reader is made by the first reading that has a bank and dropped on
 * closing.
 */
#include "app/ledger/banks/bank_book.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/kit/controls/screen_scale.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/ledger_tables.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"

namespace kestal {
namespace {

constexpr int kRowsAtFirstShow = 12;
constexpr int kColumns = 5;

// The order must match the `cells` array in RefreshRegister, and the number of entries must equal
// kColumns.
std::vector<platform::StringGridColumn> RegisterColumns() {
  return {{"Date", 58},
          {"Cheque no.", 67},
          {"Description", 278},
          {"Amount", 82, platform::taRightJustify, platform::taCenter},
          {"Balance", 82, platform::taRightJustify, platform::taCenter}};
}

}  // namespace

BankBook::BankBook(ApplicationContext& context)
    : platform::Form("frmBankBook", platform::FormKind::kList),
      context_(context),
      banks_(context, "Bank", "BankName1") {
  SetCaption("Bank Book");

  QMenuBar* bar = MenuBar();
  QMenu* file = platform::AddSubmenu(*bar, "&File");
  platform::AddMenuItem(*file, "E&xit", [this] { Close(); });
  QMenu* view = platform::AddSubmenu(*bar, "&View");
  platform::AddMenuItem(
      *view, "&Refresh", [this] { RefreshRegister(); }, "F5");

  top_ = new platform::Panel(this);
  auto* row = new QHBoxLayout(top_);
  auto* label = new platform::Label("Bank:", top_);
  bank_box_ = new platform::DBLookupComboBox(top_);
  bank_box_->setObjectName("cboBank");
  banks_.Bind(*bank_box_, "BankID", "BankName");
  bank_box_->OnClick = [this] { RefreshRegister(); };
  label->SetFocusControl(bank_box_);
  row->addWidget(label);
  row->addWidget(bank_box_, 1);
  row->addStretch(1);
  top_->OnDblClick = [this] { RestoreClientSize(); };

  register_ = new platform::StringGrid(this);
  register_->setObjectName("StringGrid1");
  register_->SetColumns(RegisterColumns());
  register_->SetDefaultRowHeight(17);
  ShowEmptyRegister();
  ContentLayout()->addWidget(top_);
  ContentLayout()->addWidget(register_, 1);

  OnShow.Add([this] {
    // The flag is spent here, so a bank named by one opener does not carry over to a later showing
    // that names none. FirstShow comes last because it measures the texts RefreshRegister has
    // filled in.
    if (!bank_named_) SetDefaultBankID();
    bank_named_ = false;
    RefreshRegister();
    if (!sized_) FirstShow();
  });
  OnClose.Add([this](platform::CloseAction&) { reader_.reset(); });
}

// The register is read by then, so its columns are as wide as their texts.
void BankBook::FirstShow() {
  sized_ = true;
  const double scale = context_.ScreenScale();
  FitColumns(*register_, scale);
  // The window height less the grid's is what the rest takes up: with 400 and 330, the new height
  // is 70 plus that of twelve rows.
  SetClientSize(QSize(GridClientWidth(*register_, scale, 4, *ContentLayout()),
                      height() - register_->height() + register_->HeightForRows(kRowsAtFirstShow)));
  RememberClientSize();
  register_->ShowLastRow();
}

// The banks are read in name order here: a search by currency would follow the engine's choice of
// index instead.
void BankBook::SetDefaultBankID() {
  banks_.Table().Refresh();
  const int32_t default_currency = IntegerOf(context_.Company().FieldByName("DefaultCurrencyID"));
  platform::Variant chosen = platform::Variant::Null();
  // Below 1 the company names no currency; without this test a default of 0 would match a bank
  // whose CurrencyID is 0. The key then stays null and the box is cleared.
  if (default_currency >= 1) {
    const platform::TField& currency = banks_.Table().FieldByName("CurrencyID");
    for (banks_.Table().First(); !banks_.Table().Eof(); banks_.Table().Next()) {
      if (IntegerOf(currency) == default_currency) {
        chosen = platform::Variant(banks_.Table().FieldByName("BankID").AsInteger());
        break;
      }
    }
  }
  bank_box_->SetKeyValue(chosen);
}

void BankBook::SetBankID(int32_t bank_id) {
  // Only chooses the bank; the register is read by the OnShow handler, which sees `bank_named_`
  // and leaves the choice alone.
  banks_.Table().Refresh();
  bank_box_->SetKeyValue(platform::Variant(bank_id));
  bank_named_ = true;
}

int32_t BankBook::BankID() const {
  const platform::Variant key = bank_box_->KeyValue();
  return key.IsNullOrEmpty() ? 0 : key.AsInteger();
}

void BankBook::ShowEmptyRegister() {
  register_->SetRowCount(1);
  register_->ClearRow(0);
}

void BankBook::RefreshRegister() {
  const int32_t bank = BankID();
  if (bank == 0) {
    ShowEmptyRegister();
    return;
  }
  platform::HourglassCursor hourglass;
  if (!reader_) reader_ = std::make_unique<BankRegisterReader>(context_.Database());
  // The account is looked up at each refresh, so a bank moved to another ledger account shows that
  // account's rows. A bank with no account gives 0.
  const BankRegister book = reader_->Read(BankAccountOf(context_.Database(), bank));
  if (book.lines.empty()) {
    ShowEmptyRegister();
  } else {
    {
      // Painted once, when filled; back on even when the filling fails.
      register_->setUpdatesEnabled(false);
      const auto updates_back_on = qScopeGuard([this] { register_->setUpdatesEnabled(true); });
      register_->SetRowCount(static_cast<int>(book.lines.size()));
      for (int r = 0; r < static_cast<int>(book.lines.size()); ++r) {
        const RegisterLine& line = book.lines[static_cast<size_t>(r)];
        const std::string* cells[kColumns] = {&line.date, &line.cheque, &line.description, &line.amount, &line.balance};
        for (int c = 0; c < kColumns; ++c) register_->SetCell(r, c, *cells[c]);
      }
    }
    register_->WidenToTexts();
    // A wider amount than the window was made for widens the window rather than cut it.
    const int needed = GridClientWidth(*register_, context_.ScreenScale(), 4, *ContentLayout());
    // Only ever widens, and leaves the height as the user set it; before the first fitting,
    // FirstShow does the sizing.
    if (sized_ && width() < needed) SetClientSize(QSize(needed, height()));
  }
  register_->ShowLastRow();
}

BankBook* BankBook::Open(ApplicationContext& context, int32_t bank_id) {
  if (!WindowRegistered(context, "frmBankBook") || !MayOpen(context, "frmBankBook")) return nullptr;
  BankBook* book = nullptr;
  {
    platform::HourglassCursor hourglass;
    book = &RegisteredWindowAs<BankBook>(context, "frmBankBook");
    if (bank_id != 0) book->SetBankID(bank_id);
  }
  book->Restore();
  // A book already on screen gets its OnShow handlers run here, so that it takes the bank named
  // above and reads again; a hidden one is left to Show.
  if (book->isVisible()) book->RunOnShow();
  book->Show();
  return book;
}

}  // namespace kestal
