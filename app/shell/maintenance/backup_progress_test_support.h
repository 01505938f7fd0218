// What a bookkeeper sees of a backup: its progress window, from before the first file is copied
// until the copy is done, with its words in the window itself (a desktop may show no title bar).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <string>
#include <utility>

#include "app/shell/maintenance/backup_forms.h"
#include "platform/ui/qt_text.h"

namespace kestal::maintenance_testing {

// Watches every window titled "Backing up database" while it lives: whether one showed before the
// company table's file reached `target`, and whether it closed once it had. Once shown, the window
// is drawn as the screen shows it (Shot) and the words it shows are kept.
class BackupProgressWatch : public QObject {
 public:
  explicit BackupProgressWatch(std::string target) : target_(std::move(target)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~BackupProgressWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

  void ExpectShownWhileCopying(const std::string& what) const {
    EXPECT_TRUE(shown_before_copy_) << what << ": no window \"" << kBackupProgressTitle << "\" before the copy";
    EXPECT_TRUE(closed_after_copy_) << what << ": the window did not close after the copy";
    EXPECT_FALSE(shot_.isNull()) << what << ": the window was not drawn while it showed";
    EXPECT_NE(shown_words_.indexOf(platform::ToQt(kBackupProgressTitle)), -1)
        << what << ": the window shows \"" << platform::FromQt(shown_words_.join(QStringLiteral(" | ")))
        << "\" but not its title's words";
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(IsProgress(*window) && window->isVisible()) << what << ": the window stays open";
    }
  }

  // The progress window as drawn while the copy went on.
  const QImage& Shot() const { return shot_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !IsProgress(*widget)) return false;
    if (event->type() == QEvent::Show && !Copied()) {
      shown_before_copy_ = true;
      // Drawn once the window is laid out: the copy lets events run right after showing it.
      QMetaObject::invokeMethod(
          this, [this, window = QPointer<QWidget>(widget)] { Draw(window); }, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::Hide && shown_before_copy_ && Copied()) closed_after_copy_ = true;
    return false;
  }

 private:
  static bool IsProgress(const QWidget& widget) {
    return widget.isWindow() && platform::FromQt(widget.windowTitle()) == kBackupProgressTitle;
  }
  void Draw(const QPointer<QWidget>& window) {
    if (window.isNull() || !window->isVisible() || !shot_.isNull()) return;
    shot_ = window->grab().toImage();
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) shown_words_.append(label->text());
    }
  }
  bool Copied() const {
    namespace fs = std::filesystem;
    return fs::exists(fs::path(target_) / "Company.DAT") || fs::exists(fs::path(target_) / "Company.dat");
  }

  std::string target_;
  bool shown_before_copy_ = false;
  bool closed_after_copy_ = false;
  QImage shot_;
  QStringList shown_words_;
};

}  // namespace kestal::maintenance_testing
