// The preview window: its caption and size, page navigation, and printing a range in copies,
// collated or not, on the PDF printer.
#include "app/shell/maintenance/preview_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QSpinBox>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using platform::testing_support::ListReport;
using platform::testing_support::MakeDataSet;
using platform::testing_support::PdfPageSizes;
using platform::testing_support::PdfPageText;

// The preview's size on a screen taller than 600: 827 by 630 where the work area has room for it
// (a window is whole on the screen first).
QSize TallScreenSize(const QWidget& form) {
  const QSize frame = form.frameGeometry().size() - form.size();
  return QSize(827, 630).boundedTo(platform::Application::WorkArea().size() - frame);
}

class PreviewFormTest : public ::testing::Test {
 protected:
  PreviewFormTest() { platform::Application::Instance().SetTitle("KESTAL ERP"); }
  ~PreviewFormTest() override {
    platform::Application::Instance().FreeAllForms();
    platform::SetPdfPrinter(std::nullopt);
  }

  // A preview of a list of `rows` numbers (45 to a page).
  PreviewForm& Open(int rows) {
    std::vector<std::vector<platform::Variant>> data;
    for (int i = 1; i <= rows; ++i) data.push_back({i});
    dataset_ = MakeDataSet({{"ID", platform::ftInteger}}, data);
    list_ = std::make_unique<ListReport>(*dataset_, "ID");
    return PreviewForm::Open(nullptr, list_->report.Prepare());
  }

  // The page footers of the printed file, in order.
  std::vector<std::string> PrintedFooters() {
    const std::string path = dir_.File("printed/List.pdf");
    std::vector<std::string> footers;
    for (size_t page = 1; page <= PdfPageSizes(path).size(); ++page) {
      std::string text = PdfPageText(path, static_cast<int>(page));
      footers.push_back(text.substr(text.rfind("Page ")));
      footers.back().erase(footers.back().find_last_not_of(" \n\f") + 1);
    }
    std::filesystem::remove(path);
    return footers;
  }

  std::unique_ptr<platform::testing_support::VectorDataSet> dataset_;
  std::unique_ptr<ListReport> list_;
  testing_support::TempDir dir_;
};

TEST_F(PreviewFormTest, OpensOnTheFirstPageAndNavigatesWithinThePages) {
  PreviewForm& form = Open(100);  // three pages
  EXPECT_EQ(form.Name(), "frmPreview");
  EXPECT_EQ(form.Caption(), "KESTAL ERP Reports");
  EXPECT_TRUE(form.isVisible());
  if (QGuiApplication::primaryScreen()->geometry().height() > 600) {
    EXPECT_EQ(form.size(), TallScreenSize(form));
  } else {
    EXPECT_EQ(form.frameGeometry(), platform::Application::WorkArea()) << "a small screen: the whole work area";
  }
  platform::ReportPreview& preview = form.Preview();
  EXPECT_EQ(preview.Zoom(), 100);
  EXPECT_EQ(preview.PageLabel()->text(), "Page 1 of 3");
  struct Step {
    QToolButton* button;
    int page;
  };
  const Step steps[] = {{preview.PriorButton(), 1}, {preview.NextButton(), 2},  {preview.NextButton(), 3},
                        {preview.NextButton(), 3},  {preview.FirstButton(), 1}, {preview.LastButton(), 3},
                        {preview.PriorButton(), 2}};
  for (const Step& step : steps) {
    step.button->click();
    EXPECT_EQ(preview.PageNumber(), step.page);
    EXPECT_EQ(preview.PageLabel()->text().toStdString(), "Page " + std::to_string(step.page) + " of 3");
  }
  preview.ZoomBox()->setValue(150);
  EXPECT_EQ(preview.Zoom(), 150);
  // A second preview opens beside the first; each frees itself when closed.
  PreviewForm& second = Open(3);
  EXPECT_NE(second.Name(), form.Name());
  second.Close();
  platform::Application::ProcessMessages();
  EXPECT_EQ(platform::Application::Instance().FindForm("frmPreview"), &form);
}

// The preview of a list on the screen the test gave this child: answers 0 when its size and
// place are right for that screen, else 1 with what it found on the error output.
KESTAL_CHILD(preview_on_a_screen) {
  return platform::ui_testing::WithOwnApplication([] {
    platform::Application::Instance().SetTitle("KESTAL ERP");
    auto rows = MakeDataSet({{"ID", platform::ftInteger}}, {{1}, {2}});
    ListReport list(*rows, "ID");
    PreviewForm& form = PreviewForm::Open(nullptr, list.report.Prepare());
    QApplication::processEvents();
    const QRect area = platform::Application::WorkArea();
    const QRect frame = form.frameGeometry();
    const bool tall = QGuiApplication::primaryScreen()->geometry().height() > 600;
    const bool right =
        area.contains(frame) && form.Caption() == "KESTAL ERP Reports" &&
        (tall ? form.size() == QSize(827, 630) && std::abs(frame.center().x() - area.center().x()) <= 1 &&
                    std::abs(frame.center().y() - area.center().y()) <= 1
              : frame == area);
    if (!right) {
      std::fprintf(stderr, "preview %s (client %dx%d) on %s\n", platform::ui_testing::RectText(frame).c_str(),
                   form.width(), form.height(), platform::ui_testing::RectText(area).c_str());
    }
    form.Close();
    return right ? 0 : 1;
  });
}

// 827 by 630 and centred on a screen taller than 600, else the whole work area.
TEST_F(PreviewFormTest, ThePreviewFitsItsScreen) {
  for (const QSize screen : {QSize(800, 600), QSize(1280, 1024), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    platform::ui_testing::OffscreenScreenForChildren on(screen.width(), screen.height());
    EXPECT_EQ(testing_support::RunChild("preview_on_a_screen"), 0);
  }
}

// A report form's preview: the same window, shown until it closes; Escape closes it.
TEST_F(PreviewFormTest, AReportsPreviewReturnsWhenEscapeClosesIt) {
  PreviewForm& open = Open(3);
  open.Close();
  platform::ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& form = dynamic_cast<PreviewForm&>(dialog);
    EXPECT_EQ(form.Caption(), "KESTAL ERP Reports");
    if (QGuiApplication::primaryScreen()->geometry().height() > 600) {
      EXPECT_EQ(form.size(), TallScreenSize(form));
    }
    EXPECT_EQ(form.Preview().PageLabel()->text(), "Page 1 of 1");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.Preview().NextButton(), &escape);
    EXPECT_FALSE(form.isVisible()) << "Escape closed the preview";
    return platform::mrNone;
  });
  EXPECT_EQ(PreviewForm::ShowPages(list_->report.Prepare()), platform::mrCancel);
  EXPECT_EQ(script.Pending(), 0);
}

TEST_F(PreviewFormTest, PrintsTheChosenRangeInCopiesCollatedOrNot) {
  platform::SetPdfPrinter(platform::PdfPrinterSettings{"PDF", dir_.File("printed"), QPageSize(QPageSize::Letter)});
  PreviewForm& form = Open(100);
  struct Case {
    int from, to, copies;
    bool collate;
    std::vector<std::string> footers;
  };
  const Case cases[] = {
      {1, 3, 1, true, {"Page 1", "Page 2", "Page 3"}},
      {2, 3, 3, true, {"Page 2", "Page 3", "Page 2", "Page 3", "Page 2", "Page 3"}},
      // Without collation the printer is asked for the copies; the PDF printer makes none, so
      // the range is printed as many times.
      {1, 2, 2, false, {"Page 1", "Page 2", "Page 1", "Page 2"}},
  };
  for (const Case& c : cases) {
    platform::PrintSettings offered;
    platform::ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& print = dynamic_cast<platform::PrintDialog&>(dialog);
      offered = print.Settings();
      print.SelectPages(c.from, c.to);
      print.SetCopies(c.copies);
      print.SetCollate(c.collate);
      print.ClickOK();
      return platform::mrOk;
    });
    form.Preview().PrintButton()->click();
    EXPECT_TRUE(offered.all_pages);
    EXPECT_EQ(offered.max_page, 3);
    EXPECT_EQ(offered.copies, 1);
    EXPECT_TRUE(offered.collate) << "more than one page: collated";
    EXPECT_EQ(PrintedFooters(), c.footers) << c.from << "-" << c.to << " x" << c.copies;
  }
}

}  // namespace
}  // namespace kestal
