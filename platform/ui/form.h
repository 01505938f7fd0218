// Form: a window of the application, of one of the kinds the windows are built as.
//
// Kinds and what they do on close by default:
//   kMain    the program's window: a fixed single border, system menu and minimize only;
//            closing it ends the program's event loop.              default action kFree
//   kList    a list or report-selection window, made once and kept: closing hides it.  kHide
//   kEntry   an entry window, one per record (several may be open): closing frees it.  kFree
//   kDialog  a dialog (fixed border, shown modally or not), its contents inside the
//            platform's margins and spacing.                                       kHide
//   kSplash  a borderless window centred on the screen.                             kHide
//
// Main and list windows are framed as main windows: a QMainWindow inside the window holds the
// menu bar, the tool bar and the status bar around the contents.
//
// A window may stay on top of the program's other windows with only a close button in its frame
// (SetStaysOnTop: a small window that follows another, beside it), and may be placed at its first
// showing in the centre of the screen or in its top-right corner (left = the screen's width - the
// window's width, top = 0). Wherever it is placed, a window is whole on the screen's work area
// from its first showing, frame and all, by the size its first showing gave it (its OnFirstShow
// and OnShow): one that would overhang an edge moves in, one larger than the work area shrinks to
// it as far as its contents let it (and what still does not fit overhangs the right and the
// bottom, never the title bar). A window the program does not place is centred on the work area.
// A window the program makes larger later (SetClientSize) moves in the same way.
//
// Closing runs the close query (OnCloseQuery may refuse), then OnClose, which may change the
// action (kNone keeps the window open). Closing a modal showing, or setting its modal result
// to anything but mrNone (a button with a modal result does that), runs the same protocol; the
// showing ends with that result unless the query or OnClose refused, which leaves the result
// mrNone and the window open. Escape presses the cancel button when there is one and does
// nothing otherwise. Enter, the main keyboard's or the keypad's, clicks the default button only
// when no modifier is held.
//
// Keys: with KeyPreview the window's OnKeyDown sees each key before the control that has the
// focus, and may consume it (handled) or replace the typed text. With EnterMovesFocus, Enter
// (without Ctrl or Alt) that nobody consumed moves the focus to the next control, except in a
// memo, a grid and on a button, where Enter keeps its own meaning.
#pragma once

#include <QDialog>
#include <QSize>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dataset/event.h"
#include "platform/ui/modal.h"

class QAbstractButton;
class QMainWindow;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace platform {

enum class FormKind { kMain, kList, kEntry, kDialog, kSplash };
enum class CloseAction { kNone, kHide, kFree, kMinimize };
enum class FormPosition { kDesigned, kScreenCenter, kScreenTopRight };

struct KeyEvent {
  int key = 0;  // Qt::Key
  Qt::KeyboardModifiers modifiers;
  QString text;  // what the key types; a handler may replace it
  bool handled = false;
  // Exactly the Ctrl key is held (Ctrl+Shift is not).
  bool OnlyCtrl() const { return (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier; }
};

class Form : public QDialog {
  Q_OBJECT

 public:
  // `name` is the form name the registry finds it by; when a live window has it already the
  // window becomes name_1, name_2 ...
  Form(std::string_view name, FormKind kind, QWidget* parent = nullptr);
  ~Form() override;

  const std::string& Name() const { return name_; }
  FormKind Kind() const { return kind_; }
  std::string Caption() const;
  void SetCaption(std::string_view caption);
  // The window's contents, top to bottom, below its menu bar (and tool bar).
  QVBoxLayout* ContentLayout() const { return content_; }
  // The menu bar, made on first use.
  QMenuBar* MenuBar();
  // Main and list windows: the main-window frame around the contents; nullptr for the others.
  QMainWindow* Frame() const { return frame_; }
  // The tool bar and the status bar of a main or list window, made on first use
  // (std::logic_error for the other kinds).
  QToolBar* ToolBar();
  QStatusBar* StatusBar();

  void SetPosition(FormPosition position) { position_ = position; }
  // Keeps the window in front of the program's other windows, its frame with only a close
  // button. Set before the window is first shown.
  void SetStaysOnTop();
  // A window that is not sizable keeps the size it has when first shown (or is given later).
  void SetSizable(bool sizable);

  // Shows the window (not modally) in front of the others.
  void Show();
  // Restores a minimized window.
  void Restore();
  ModalResult ShowModal();
  bool ShowingModally() const { return modal_; }
  ModalResult GetModalResult() const { return modal_result_; }
  // In a modal showing, a result other than mrNone closes the window with it (see above).
  void SetModalResult(ModalResult result);
  // Closes the window by the protocol above.
  void Close();
  // Hides the window and, when the application owns it, deletes it once pending events ran.
  void Release();
  // OnCloseQuery's answer (true without a handler; false when it raised).
  bool CloseQuery();
  // Runs OnShow as a showing does (lists reload this way when they are already visible).
  void RunOnShow();

  // The client size, and the one remembered to go back to.
  QSize ClientSize() const { return size(); }
  void SetClientSize(QSize size);
  void RememberClientSize() { remembered_size_ = size(); }
  void RestoreClientSize();

  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool value) { key_preview_ = value; }
  bool EnterMovesFocus() const { return enter_moves_focus_; }
  void SetEnterMovesFocus(bool value) { enter_moves_focus_ = value; }
  // Moves the focus to the next (or previous) control in tab order.
  void SelectNext(bool forward = true) { focusNextPrevChild(forward); }
  void SetCancelButton(QAbstractButton* button) { cancel_button_ = button; }

  // The first showing runs OnFirstShow, then OnShow; every later one OnShow. Each event runs
  // all its handlers (a base window's and the window's own), in the order they were added; a
  // key handler sees `handled` set by an earlier one.
  Event<> OnFirstShow;
  Event<> OnShow;
  Event<bool&> OnCloseQuery;
  Event<CloseAction&> OnClose;
  Event<KeyEvent&> OnKeyDown;

  void done(int code) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class Application;
  friend class WidgetApplication;

  CloseAction DefaultCloseAction() const;
  // The close query and OnClose; false when either refused.
  bool CloseProtocol(CloseAction& action);
  void ApplyCloseAction(CloseAction action);
  // The first showing's placement (see the file comment); `centre` centres the window first.
  void PlaceWholeOnScreen(bool centre);
  // The key routing of a key that reached a control of this window; true when consumed.
  bool RouteKey(QWidget* target, QKeyEvent& event);
  // Ends a modal showing as by Cancel; one whose close query or OnClose refuses ends anyway
  // (the application terminates).
  void EndModalShowing();

  std::string name_;
  FormKind kind_;
  FormPosition position_ = FormPosition::kDesigned;
  QVBoxLayout* content_ = nullptr;
  QMenuBar* menu_bar_ = nullptr;
  QMainWindow* frame_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  QAbstractButton* cancel_button_ = nullptr;
  bool owned_by_application_ = false;
  bool released_ = false;  // freed at the next turn of the event loop; no longer found by name
  bool sizable_ = true;
  bool modal_ = false;
  bool shown_before_ = false;
  bool placed_ = false;  // the first showing placed the window whole on the screen
  ModalResult modal_result_ = mrNone;
  QSize remembered_size_;
  bool key_preview_ = false;
  bool enter_moves_focus_ = false;
  bool replaying_key_ = false;  // sending the text a key handler typed in place of a key
};

}  // namespace platform
