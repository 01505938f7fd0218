// What a bookkeeper sees of a backup: its progress window, from before the first file is copied
// until the copy is done.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <filesystem>
#include <string>
#include <utility>

#include "app/shell/maintenance/backup_forms.h"
#include "platform/ui/qt_text.h"

namespace kestal::maintenance_testing {

// Watches every window titled "Backing up database" while it lives: whether one showed before the
// company table's file reached `target`, and whether it closed once it had.
class BackupProgressWatch : public QObject {
 public:
  explicit BackupProgressWatch(std::string target) : target_(std::move(target)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~BackupProgressWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

  void ExpectShownWhileCopying(const std::string& what) const {
    EXPECT_TRUE(shown_before_copy_) << what << ": no window \"" << kBackupProgressTitle << "\" before the copy";
    EXPECT_TRUE(closed_after_copy_) << what << ": the window did not close after the copy";
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(IsProgress(*window) && window->isVisible()) << what << ": the window stays open";
    }
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !IsProgress(*widget)) return false;
    if (event->type() == QEvent::Show && !Copied()) shown_before_copy_ = true;
    if (event->type() == QEvent::Hide && shown_before_copy_ && Copied()) closed_after_copy_ = true;
    return false;
  }

 private:
  static bool IsProgress(const QWidget& widget) {
    return widget.isWindow() && platform::FromQt(widget.windowTitle()) == kBackupProgressTitle;
  }
  bool Copied() const {
    namespace fs = std::filesystem;
    return fs::exists(fs::path(target_) / "Company.DAT") || fs::exists(fs::path(target_) / "Company.dat");
  }

  std::string target_;
  bool shown_before_copy_ = false;
  bool closed_after_copy_ = false;
};

}  // namespace kestal::maintenance_testing
