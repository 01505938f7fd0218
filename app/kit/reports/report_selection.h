// ReportSelectionWindow: the window a module's reports are chosen and started from.
//
// The first page lists the reports ("Choose a report."); Next (or a double-click on the list)
// shows the options page: the chosen report's name and only the options that report takes, the
// others hidden and disabled, the first one focused, and Next captioned "&Preview". A report may
// pass through a page of the module's own between the two (a list to choose what to print from):
// Next there goes on to the options, titled with what was chosen, or stays when nothing is. Back
// returns one page. Preview refuses without a default printer ("You do not have a default printer
// defined..."), checks the period typed, makes the report (from its design and the options
// chosen, or by the module's own making), returns one page and previews the report. Cancel hides
// the window: it is made once (its kind in the window registry) and each showing starts on its
// list, the first report chosen, the options as new.
//
// Options: a ledger period in the kit's period and year boxes (period_year_box.h), each box read
// when it is left and again at Preview, starting on the company's default period and year
// (today's month and year where the company has none); dates in the kit's date boxes, likewise
// read, starting on today; typed boxes; and lists of choices, starting
// empty (Delete empties one again), whose chosen value a report reads (nothing chosen:
// Unassigned); a look-up list offers a table's records by name, read when it drops down, and one
// left dropped down at Preview takes its highlighted record.
//
// Where the options stand: one under the other, or, once the module places the options of a
// report, each at its design position (its input's top and lefts, its label 4 pixels lower)
// times the screen scale. The first option shown gets the focus; with none, the Next button.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/controls/date_box.h"
#include "app/kit/controls/lookup_source.h"
#include "app/kit/controls/period_year_box.h"
#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form.h"

class QFormLayout;
class QLabel;
class QStackedWidget;

namespace kestal {

// A report of the module's own making (where a ReportDesign does not say what it prints), made
// for one preview.
class PreviewableReport {
 public:
  virtual ~PreviewableReport() = default;
  // Shows the report in the print preview; returns when the preview closes.
  virtual void Preview() = 0;
};

class ReportSelectionWindow : public platform::Form {
  Q_OBJECT

 public:
  ReportSelectionWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption);

  ApplicationContext& Context() const { return context_; }

  // The names of the options the modules' report windows share: a report names the options it
  // takes, and reads the ones chosen, by them.
  static constexpr char kPeriod[] = "Period";
  static constexpr char kStatus[] = "Status";
  static constexpr char kCurrency[] = "Currency";
  static constexpr char kVendor[] = "Vendor";
  static constexpr char kCustomer[] = "Customer";
  static constexpr char kSalesman[] = "Salesman";
  static constexpr char kItemType[] = "ItemType";
  static constexpr char kItem[] = "Item";

  // ---- What the module says.
  // The period option (kPeriod).
  void AddPeriodOption();
  // A list option: `label` before it, its captions and the value each stands for.
  platform::ComboBox& AddChoiceOption(std::string name, std::string_view label,
                                      std::vector<std::pair<std::string, platform::Variant>> choices);
  // A list option whose choices are read anew at each showing (the company's warehouses by
  // name).
  using ReadChoices = std::function<std::vector<std::pair<std::string, platform::Variant>>()>;
  platform::ComboBox& AddChoiceOption(std::string name, std::string_view label, ReadChoices read);
  // A list option of the records of a company table, read anew at each showing (TableChoices).
  platform::ComboBox& AddTableOption(std::string name, std::string_view label, std::string table, std::string key,
                                     std::vector<std::string> names);
  // A look-up list option: `label` before it, the records of `table` by its name index, showing
  // its list fields and choosing its key.
  platform::DBLookupComboBox& AddLookupOption(std::string name, std::string_view label, const LookupTable& table);
  // Where an option of a report stands, in design pixels: its input's top, its label's left, its
  // input's left and, for the period, the year box's left.
  struct OptionPlace {
    std::string name;
    int top = 0;
    int label_left = 20;
    int input_left = 82;
    int second_left = 109;
  };
  // Places the options of the report `entry` (see the file comment).
  void PlaceOptions(std::string_view entry, std::vector<OptionPlace> places);
  // Choices read from a company table: each row's `names` joined by a blank stand for its integer
  // `key`, in the order of their captions.
  static ReadChoices TableChoices(ApplicationContext& context, std::string table, std::string key,
                                  std::vector<std::string> names);
  // Choices numbered in their order from 1 (a status list's texts, which stand for their codes).
  static std::vector<std::pair<std::string, platform::Variant>> NumberedChoices(const std::vector<std::string>& texts);
  // A typed option: its box after `label`. `start` gives its text at each showing; `read` takes
  // what was typed (refusing with an exception, the box then keeping the focus with its text
  // selected) and answers the text the box shows after. The box is read when it is left for
  // another control of the options, and again at Preview.
  struct TypedOption {
    std::function<std::string()> start;
    std::function<std::string(const std::string& typed)> read;
  };
  platform::Edit& AddTypedOption(std::string name, std::string_view label, TypedOption typed);
  // A date option: the kit's date box (date_box.h) after `label`, its calendar captioned
  // `calendar_caption`, showing today at each showing; `parse` reads a typed text (nothing: the
  // program's date rules). The box is read when it is left for another control of the options,
  // and again at Preview.
  DateBox& AddDateOption(std::string name, std::string_view label, std::string calendar_caption,
                         std::function<platform::DateTime(std::string_view)> parse = {});
  // A report of the list: its entry, the options it takes (by name, in order) and how its
  // design is made from the chosen options.
  void AddReport(std::string entry, std::vector<std::string> options, std::function<ReportDesign()> make);
  // A report the module makes itself from the options chosen.
  void AddOwnReport(std::string entry, std::vector<std::string> options,
                    std::function<std::unique_ptr<PreviewableReport>()> make);
  // The report `entry` passes through `page` (the window's own, made by the module) between the
  // list and the options: entering it focuses `page`; Next there asks `chosen` for the options
  // page's title, and stays on `page` when it answers nothing.
  void SetChoicePage(std::string_view entry, QWidget* page, std::function<std::optional<std::string>()> chosen);

  // ---- The options chosen.
  int32_t Period() const { return period_box_->Period(); }
  int32_t Year() const { return period_box_->Year(); }
  platform::Variant Choice(std::string_view name) const;
  // The key of the choice made in the list or look-up option `name` (0 when none).
  int32_t ChoiceKey(std::string_view name) const;
  // The caption of the choice made in the list option `name` ("" when none).
  std::string ChoiceText(std::string_view name) const;

  // ---- The buttons.
  void Next();
  void Back();
  bool OnOptionsPage() const;
  // The module's page of the report chosen is showing.
  bool OnChoicePage() const;
  platform::ListBox& Reports() const { return *reports_; }
  platform::Button& BackButton() const { return *back_; }
  platform::Button& NextButton() const { return *next_; }
  platform::Edit& PeriodEdit() const { return period_box_->PeriodEdit(); }
  platform::Edit& YearEdit() const { return period_box_->YearEdit(); }

 private:
  struct Option {
    std::string name;
    QWidget* row;
    platform::ComboBox* list = nullptr;
    std::vector<platform::Variant> values = {};
    ReadChoices read = {};
    platform::DBLookupComboBox* lookup = nullptr;
    std::unique_ptr<LookupSource> records = {};
    QWidget* label = nullptr;  // once placed
    platform::Edit* edit = nullptr;
    TypedOption typed = {};
    std::unique_ptr<DateBox> date = {};
  };
  void ReadTyped(Option& option);
  struct Entry {
    std::string caption;
    std::vector<std::string> options;
    std::function<ReportDesign()> make;
    std::function<std::unique_ptr<PreviewableReport>()> make_own = {};
    QWidget* choice_page = nullptr;
    std::function<std::optional<std::string>()> chosen = {};
    std::vector<OptionPlace> places = {};
  };
  // Each showing: the list, the first report chosen, the options as new.
  void StartAfresh();
  void ShowList();
  void ShowChoicePage();
  void ShowOptions(const std::string& title);
  // Shows `page` with the focus on `focus` (none: where Qt puts it); the focus a box of the old
  // page loses there is no leaving of the box.
  void ChangePage(QWidget* page, QWidget* focus);
  const Entry& Chosen() const;
  void Preview();
  Option* FindOption(std::string_view name);
  // The options leave the rows of the page for their places (the first placing).
  void TakeOptionsOutOfRows();
  // Puts a shown option where `place` says.
  void PlaceOption(const Option& option, const OptionPlace& place);

  ApplicationContext& context_;
  QStackedWidget* pages_ = nullptr;
  platform::ListBox* reports_ = nullptr;
  QLabel* report_title_ = nullptr;
  QFormLayout* options_ = nullptr;
  QWidget* options_page_ = nullptr;
  bool placed_ = false;
  std::vector<Option> option_rows_;
  std::vector<Entry> entries_;
  std::unique_ptr<PeriodYearBox> period_box_;
  platform::Button* back_ = nullptr;
  platform::Button* next_ = nullptr;
  bool changing_page_ = false;
};

}  // namespace kestal
