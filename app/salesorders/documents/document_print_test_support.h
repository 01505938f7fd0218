// The order documents' print runs as their tests drive them: the document dialog's OK, one copy in
// the system print dialog, the questions answered by script, and the PDF files printed read back
// as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/documents/document_print_dialog.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"

namespace kestal::document_testing {

// Runs `print` with the document dialog's OK, one copy in the system print dialog (preset to two
// collated copies), then `answers`; the texts of the boxes shown, the dialog's caption and label
// in `caption` and `label` when given.
inline std::vector<std::string> RunDocumentPrint(const std::function<void()>& print,
                                                 const std::vector<platform::ModalResult>& answers,
                                                 std::string* caption = nullptr, std::string* label = nullptr) {
  platform::ModalScript script;
  script.Respond([caption, label](QDialog& dialog) {
    auto& documents = dynamic_cast<DocumentPrintDialog&>(dialog);
    if (caption != nullptr) *caption = documents.Caption();
    if (label != nullptr) *label = documents.LabelText();
    platform::RunHandler([&documents] { documents.Run(); });
    return documents.GetModalResult();
  });
  script.Respond([](QDialog& dialog) {
    auto& system = dynamic_cast<platform::PrintDialog&>(dialog);
    EXPECT_EQ(system.Settings().copies, 2) << "two copies, collated, by default";
    EXPECT_TRUE(system.Settings().collate);
    system.SetCopies(1);
    return platform::mrOk;
  });
  for (platform::ModalResult answer : answers) script.Answer(answer);
  platform::RunHandler(print);
  std::vector<std::string> shown;
  for (const auto& modal : script.Shown()) shown.push_back(modal.text);
  return shown;
}

// The text of every page printed into `folder`; the last file read in `last_pdf`.
inline std::vector<std::string> PrintedPageTexts(const std::string& folder, std::string& last_pdf) {
  std::vector<std::string> pages;
  if (!std::filesystem::exists(folder)) return pages;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    const std::string path = file.path().string();
    const int count = static_cast<int>(platform::testing_support::PdfPageSizes(path).size());
    for (int page = 1; page <= count; ++page) pages.push_back(platform::testing_support::PdfPageText(path, page));
    last_pdf = path;
  }
  return pages;
}

}  // namespace kestal::document_testing
