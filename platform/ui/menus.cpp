/*
 * Turns menu captions, shortcut texts and handlers into Qt actions, and tells an edit which keys
 * belong to a menu. An item runs its OnClick through RunHandler when Qt triggers it. A pop-up item
 * with a shortcut is also added to the control's own actions, and the walk in IsMenuShortcut finds
 * it there. An edit passes its events to LeaveShortcutToMenus, which uses that search to give up a
 * key.
 */
#include "platform/ui/menus.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenuBar>

#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {

MenuItem::MenuItem(std::string_view caption, QObject* parent) : QAction(ToQt(caption), parent) {
  connect(this, &QAction::triggered, this, [this] { RunHandler(OnClick); });
}

std::string MenuItem::Caption() const { return FromQt(text()); }

void MenuItem::SetCaption(std::string_view caption) { setText(ToQt(caption)); }

// An Enter shortcut becomes two sequences because Qt has separate keys for the main Return and the
// keypad Enter. "Ctrl+Enter" keeps its first 5 characters, "Ctrl+", and yields "Ctrl+Return" and
// "Ctrl+Enter".
void MenuItem::SetShortCut(std::string_view shortcut) {
  QString text = ToQt(shortcut);
  QList<QKeySequence> keys{QKeySequence::fromString(text, QKeySequence::PortableText)};
  if (text.endsWith(QLatin1String("+Enter"), Qt::CaseInsensitive) ||
      text.compare(QLatin1String("Enter"), Qt::CaseInsensitive) == 0) {
    QString prefix = text.left(text.size() - 5);
    keys = {QKeySequence::fromString(prefix + QStringLiteral("Return")),
            QKeySequence::fromString(prefix + QStringLiteral("Enter"))};
  }
  setShortcuts(keys);
}

void MenuItem::SetChecked(bool checked) {
  setCheckable(true);
  setChecked(checked);
}

void MenuItem::SetRadioGroup(QActionGroup* group) {
  setCheckable(true);
  group->addAction(this);
}

namespace {

// A disabled action ends the search before its submenu is entered, so items below a disabled
// submenu don't count even if they are enabled themselves.
bool HasShortcut(const QAction& action, const QKeySequence& key) {
  if (!action.isEnabled()) return false;
  for (const QKeySequence& shortcut : action.shortcuts()) {
    if (shortcut.matches(key) == QKeySequence::ExactMatch) return true;
  }
  if (QMenu* menu = action.menu()) {
    for (const QAction* inner : menu->actions()) {
      if (HasShortcut(*inner, key)) return true;
    }
  }
  return false;
}

}  // namespace

bool IsMenuShortcut(const QWidget& control, const QKeyEvent& key) {
  if (key.key() == 0 || key.key() == Qt::Key_unknown) return false;
  QKeySequence sequence(key.keyCombination());
  // The walk includes the window itself and stops there, so a dialog doesn't pick up the shortcuts
  // of the window that owns it.
  for (const QWidget* w = &control; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    for (const QAction* action : w->actions()) {
      if (HasShortcut(*action, sequence)) return true;
    }
  }
  for (const QMenuBar* bar : control.window()->findChildren<QMenuBar*>()) {
    for (const QAction* action : bar->actions()) {
      if (HasShortcut(*action, sequence)) return true;
    }
  }
  return false;
}

bool LeaveShortcutToMenus(const QWidget& control, QEvent& event) {
  if (event.type() != QEvent::ShortcutOverride || !IsMenuShortcut(control, static_cast<QKeyEvent&>(event))) {
    return false;
  }
  // Ignoring the ShortcutOverride lets Qt go on to match the key as a shortcut; accepted, it would
  // reach the edit as an ordinary key press.
  event.ignore();
  return true;
}

QActionGroup* NewRadioGroup(QObject* owner) {
  auto* group = new QActionGroup(owner);
  group->setExclusive(true);
  return group;
}

QMenu* AddSubmenu(QMenuBar& bar, std::string_view caption) { return bar.addMenu(ToQt(caption)); }

QMenu* AddSubmenu(QMenu& menu, std::string_view caption) { return menu.addMenu(ToQt(caption)); }

MenuItem* AddMenuItem(QMenu& menu, std::string_view caption, std::function<void()> on_click,
                      std::string_view shortcut) {
  // Callers get nullptr for a separator and must check before using the item.
  if (caption == "-") {
    menu.addSeparator();
    return nullptr;
  }
  auto* item = new MenuItem(caption, &menu);
  item->OnClick = std::move(on_click);
  if (!shortcut.empty()) item->SetShortCut(shortcut);
  menu.addAction(item);
  return item;
}

PopupMenu::PopupMenu(QWidget* control) : QMenu(control), control_(control) {
  control->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(control, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { Popup(at); });
}

MenuItem* PopupMenu::AddItem(std::string_view caption, std::function<void()> on_click, std::string_view shortcut) {
  MenuItem* item = AddMenuItem(*this, caption, std::move(on_click), shortcut);
  if (item != nullptr && !shortcut.empty()) {
    // The control must hold the action too: this context looks at the focus within the widgets the
    // action was added to.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    control_->addAction(item);
  }
  return item;
}

void PopupMenu::Popup(const QPoint& control_position) {
  bool show = true;
  // The menu stays closed if RunHandler returns false or OnPopup clears show.
  if (!RunHandler([&] {
        if (OnPopup) OnPopup(show);
      }) ||
      !show) {
    return;
  }
  popup(control_->mapToGlobal(control_position));
}

}  // namespace platform
