// Menus and their items: the main menu of a window, submenus, separators, check and radio
// items, shortcuts, items added and removed while the program runs, and pop-up menus of
// controls.
//
// Captions are Windows-1252 with "&" before the access key ("&&" is an "&"); a caption "-" is
// a separator. Shortcuts are written as the windows name them: "Ctrl+F", "F5",
// "Ctrl+Insert" (or "Ctrl+Ins"), "Ctrl+Delete" (or "Ctrl+Del"), "Ctrl+Enter" (the main and the
// keypad Enter key).
#pragma once

#include <QAction>
#include <QMenu>
#include <functional>
#include <string>
#include <string_view>

class QActionGroup;
class QKeyEvent;
class QMenuBar;

namespace platform {

class MenuItem : public QAction {
  Q_OBJECT

 public:
  MenuItem(std::string_view caption, QObject* parent);
  std::string Caption() const;
  void SetCaption(std::string_view caption);
  void SetShortCut(std::string_view shortcut);
  bool Checked() const { return isChecked(); }
  // Makes the item checkable as well.
  void SetChecked(bool checked);
  // Puts the item into a group of radio items: checking one unchecks the others.
  void SetRadioGroup(QActionGroup* group);
  // Runs when the item is chosen (a check item has changed its check first).
  std::function<void()> OnClick;
};

// Whether a key is the shortcut of an enabled menu item of the control's window: an item of
// its menu bar, or of a pop-up menu of the control or of a control that holds it. Edits give
// such keys up to the menus (Ctrl+Insert is the pop-up's "New", not the edit's copy).
bool IsMenuShortcut(const QWidget& control, const QKeyEvent& key);
// For an edit's event(): true, the event left to the menus, when it asks whether the edit
// wants a key that is a menu shortcut.
bool LeaveShortcutToMenus(const QWidget& control, QEvent& event);

// A new group for radio items.
QActionGroup* NewRadioGroup(QObject* owner);

// A submenu of the menu bar or of a menu.
QMenu* AddSubmenu(QMenuBar& bar, std::string_view caption);
QMenu* AddSubmenu(QMenu& menu, std::string_view caption);
// An item at the end of a menu (a caption "-" gives a separator and no handler is kept).
MenuItem* AddMenuItem(QMenu& menu, std::string_view caption, std::function<void()> on_click = nullptr,
                      std::string_view shortcut = {});

// A pop-up menu of a control: shown on the control's context-menu request, after OnPopup
// (which may enable the items, or refuse to show the menu); its shortcuts work while the
// control or one of its children has the focus.
class PopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit PopupMenu(QWidget* control);
  MenuItem* AddItem(std::string_view caption, std::function<void()> on_click = nullptr, std::string_view shortcut = {});
  // Shows the menu at a position of the control, as its context-menu request does.
  void Popup(const QPoint& control_position);
  std::function<void(bool& show)> OnPopup;

 private:
  QWidget* control_;
};

}  // namespace platform
