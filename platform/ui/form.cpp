#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMargins>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {

namespace {

bool KeepsItsOwnEnter(QWidget* target) {
  for (QWidget* w = target; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
        qobject_cast<QAbstractButton*>(w)) {
      return true;
    }
  }
  return false;
}

Qt::WindowFlags FlagsOf(FormKind kind) {
  switch (kind) {
    case FormKind::kMain:
      return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowCloseButtonHint;
    case FormKind::kList:
    case FormKind::kEntry:
      return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
             Qt::WindowCloseButtonHint;
    case FormKind::kDialog:
      return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    case FormKind::kSplash:
      return Qt::SplashScreen | Qt::FramelessWindowHint;
  }
  return Qt::Window;
}

}  // namespace

Form::Form(std::string_view name, FormKind kind, QWidget* parent)
    : QDialog(parent, FlagsOf(kind)), name_(Application::Instance().UniqueFormName(name)), kind_(kind) {
  if (qobject_cast<WidgetApplication*>(QCoreApplication::instance()) == nullptr) {
    throw std::logic_error("windows need the WidgetApplication as Qt's application object");
  }
  setObjectName(ToQt(name_));
  setModal(false);
  auto* root = new QVBoxLayout(this);
  content_ = root;
  // A dialog keeps the platform's margins around its contents and spacing between them; the
  // other windows fill themselves to their edges (a frame, a grid, panels of their own).
  if (kind != FormKind::kDialog) {
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
  }
  if (kind == FormKind::kMain || kind == FormKind::kList) {
    frame_ = new QMainWindow(this);
    // QMainWindow makes itself a window of its own; inside this one it is a child widget.
    frame_->setWindowFlags(Qt::Widget);
    frame_->setObjectName(QStringLiteral("frame"));
    root->addWidget(frame_);
    auto* central = new QWidget(frame_);
    frame_->setCentralWidget(central);
    content_ = new QVBoxLayout(central);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
  }
  if (kind == FormKind::kMain || kind == FormKind::kDialog) SetSizable(false);
  if (kind == FormKind::kSplash || kind == FormKind::kDialog) position_ = FormPosition::kScreenCenter;
  Application::Instance().Register(this);
}

Form::~Form() { Application::Instance().Unregister(this); }

std::string Form::Caption() const { return FromQt(windowTitle()); }

void Form::SetCaption(std::string_view caption) { setWindowTitle(ToQt(caption)); }

QMenuBar* Form::MenuBar() {
  if (menu_bar_ == nullptr) {
    if (frame_ != nullptr) {
      menu_bar_ = frame_->menuBar();
    } else {
      menu_bar_ = new QMenuBar(this);
      content_->setMenuBar(menu_bar_);
    }
  }
  return menu_bar_;
}

QToolBar* Form::ToolBar() {
  if (frame_ == nullptr) throw std::logic_error("only main and list windows have a tool bar");
  if (tool_bar_ == nullptr) {
    tool_bar_ = new QToolBar(frame_);
    tool_bar_->setMovable(false);
    tool_bar_->setFloatable(false);
    frame_->addToolBar(Qt::TopToolBarArea, tool_bar_);
  }
  return tool_bar_;
}

QStatusBar* Form::StatusBar() {
  if (frame_ == nullptr) throw std::logic_error("only main and list windows have a status bar");
  return frame_->statusBar();
}

void Form::SetStaysOnTop() {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
}

void Form::SetSizable(bool sizable) {
  sizable_ = sizable;
  setSizeGripEnabled(false);
  if (sizable) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else if (shown_before_) {
    setFixedSize(size());
  }
}

void Form::SetClientSize(QSize size) {
  if (!sizable_ && shown_before_) {
    // A fixed size never cuts into what the contents need.
    if (layout() != nullptr) size = size.expandedTo(layout()->totalMinimumSize());
    setFixedSize(size);
  } else {
    resize(size);
  }
  // A window that grows once it was placed stays whole on the screen.
  if (placed_ && isVisible()) PlaceWholeOnScreen(false);
}

void Form::Show() {
  show();
  raise();
  activateWindow();
}

void Form::Restore() {
  if (isMinimized()) showNormal();
}

ModalResult Form::ShowModal() {
  modal_result_ = mrNone;
  modal_ = true;
  setWindowModality(Qt::ApplicationModal);
  ModalResult result;
  try {
    result = RunModal(*this);
  } catch (...) {
    modal_ = false;
    setWindowModality(Qt::NonModal);
    throw;
  }
  modal_ = false;
  setWindowModality(Qt::NonModal);
  modal_result_ = result;
  return result;
}

void Form::SetModalResult(ModalResult result) {
  modal_result_ = result;
  if (modal_ && result != mrNone) done(result);
}

void Form::done(int code) {
  if (!modal_) {
    QDialog::done(code);
    return;
  }
  ModalResult result = code == 0 ? mrCancel : static_cast<ModalResult>(code);
  modal_result_ = result;
  CloseAction action;
  if (!CloseProtocol(action)) {
    modal_result_ = mrNone;
    return;
  }
  QDialog::done(result);
  if (action == CloseAction::kFree) Release();
}

void Form::EndModalShowing() {
  if (!modal_ || !isVisible()) return;
  done(mrCancel);
  if (modal_ && isVisible()) QDialog::done(mrCancel);
}

void Form::reject() {
  if (modal_) done(mrCancel);
}

void Form::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  CloseAction action;
  if (CloseProtocol(action)) ApplyCloseAction(action);
}

void Form::Release() {
  hide();
  if (!owned_by_application_) return;
  released_ = true;
  deleteLater();
}

bool Form::CloseQuery() {
  bool can_close = true;
  if (!RunHandler([&] {
        if (OnCloseQuery) OnCloseQuery(can_close);
      })) {
    return false;
  }
  return can_close;
}

void Form::RunOnShow() {
  RunHandler([this] { OnShow(); });
}

void Form::RestoreClientSize() {
  if (remembered_size_.isValid()) SetClientSize(remembered_size_);
}

CloseAction Form::DefaultCloseAction() const {
  return kind_ == FormKind::kEntry || kind_ == FormKind::kMain ? CloseAction::kFree : CloseAction::kHide;
}

bool Form::CloseProtocol(CloseAction& action) {
  if (!CloseQuery()) return false;
  action = DefaultCloseAction();
  if (!RunHandler([&] {
        if (OnClose) OnClose(action);
      })) {
    return false;
  }
  return action != CloseAction::kNone;
}

void Form::ApplyCloseAction(CloseAction action) {
  switch (action) {
    case CloseAction::kNone:
      return;
    case CloseAction::kHide:
      hide();
      break;
    case CloseAction::kFree:
      Release();
      break;
    case CloseAction::kMinimize:
      showMinimized();
      return;
  }
  if (kind_ == FormKind::kMain) QCoreApplication::exit(0);
}

void Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (shown_before_) {
    RunOnShow();
    return;
  }
  shown_before_ = true;
  // Qt centred a window it was not told where to put by the size it had before this showing.
  const bool placed_by_qt = !testAttribute(Qt::WA_Moved) && parentWidget() == nullptr;
  RunHandler([this] { OnFirstShow(); });
  RunOnShow();
  // The contents' needs as the first showing left them (a grid given its rows, boxes their
  // widths) hold before the size is final: the window is never smaller than they need.
  if (layout() != nullptr) layout()->activate();
  // After the first showing's own sizing, so that the window is placed by its final size.
  if (position_ == FormPosition::kScreenTopRight) {
    QRect area = Application::ScreenArea();
    if (area.isValid()) move(area.left() + area.width() - frameGeometry().width(), area.top());
  }
  const bool moved = testAttribute(Qt::WA_Moved);
  PlaceWholeOnScreen(position_ == FormPosition::kScreenCenter ||
                     (position_ == FormPosition::kDesigned && placed_by_qt && !moved));
  placed_ = true;
  if (!sizable_) setFixedSize(size());
}

namespace {

QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                  frame.bottom() - client.bottom());
}

// The frame the window system puts around `window`: its own once it is framed, else the frame of
// another window of the program (they all get the same), else none.
QMargins ExpectedFrame(const QWidget& window) {
  QMargins frame = FrameMargins(window);
  if (!frame.isNull()) return frame;
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == &window || !other->isVisible() || (other->windowFlags() & Qt::FramelessWindowHint)) continue;
    frame = FrameMargins(*other);
    if (!frame.isNull()) return frame;
  }
  return {};
}

// The start of a stretch of `length` placed within [start, start + room): where it was, moved in
// just enough; at the start when it is longer than the room.
int Within(int placed, int length, int start, int room) {
  return std::max(start, std::min(placed, start + room - length));
}

}  // namespace

void Form::PlaceWholeOnScreen(bool centre) {
  const QRect area = Application::WorkArea();
  if (!area.isValid()) return;
  const QMargins frame = (windowFlags() & Qt::FramelessWindowHint) ? QMargins() : ExpectedFrame(*this);
  const int frame_width = frame.left() + frame.right();
  const int frame_height = frame.top() + frame.bottom();
  // A window larger than the screen is made to fit as far as its contents let it.
  const QSize room(area.width() - frame_width, area.height() - frame_height);
  if (width() > room.width() || height() > room.height()) {
    resize(std::min(width(), room.width()), std::min(height(), room.height()));
  }
  const QSize outer(width() + frame_width, height() + frame_height);
  QPoint at = pos();
  if (centre)
    at = QPoint(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
  at = QPoint(Within(at.x(), outer.width(), area.left(), area.width()),
              Within(at.y(), outer.height(), area.top(), area.height()));
  if (at != pos()) move(at);
}

void Form::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (modal_) {
    done(mrCancel);
  } else {
    Close();
  }
}

void Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (cancel_button_ != nullptr && cancel_button_->isEnabled() && cancel_button_->isVisible()) {
      cancel_button_->click();
    }
    event->accept();
    return;
  }
  // The dialog would click its default button on the keypad's Enter whatever else is held, and on
  // Return only when nothing is: held with a modifier, neither clicks it.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Form::RouteKey(QWidget* target, QKeyEvent& event) {
  if (replaying_key_) return false;
  KeyEvent key{event.key(), event.modifiers(), event.text(), false};
  if (key_preview_ && OnKeyDown) {
    QPointer<QWidget> alive(target);
    RunHandler([&] { OnKeyDown(key); });
    if (key.handled || alive.isNull()) return true;
    if (key.text != event.text()) {
      // The handler typed something else in place of the key.
      QKeyEvent replaced(QEvent::KeyPress, key.key, key.modifiers, key.text, event.isAutoRepeat());
      QScopedValueRollback replaying(replaying_key_, true);
      QCoreApplication::sendEvent(target, &replaced);
      return true;
    }
  }
  bool enter = key.key == Qt::Key_Return || key.key == Qt::Key_Enter;
  if (enter_moves_focus_ && enter && !(key.modifiers & (Qt::ControlModifier | Qt::AltModifier)) &&
      !KeepsItsOwnEnter(target)) {
    SelectNext(!(key.modifiers & Qt::ShiftModifier));
    return true;
  }
  return false;
}

}  // namespace platform
