/*
 * Supplies Qt accessibility interfaces for one main window class and the tool buttons inside its
 * windows. InstallMainWindowAccessibility records the class name once and registers Factory, which
 * Qt asks about each object. Factory answers with a window interface for a top-level widget of
 * that class, a button interface for a QToolButton whose window inherits it, and null otherwise,
 * so Qt's default interface applies.
 */
#include "app/Accessibility.h"

#include <QAccessibleWidget>
#include <QToolButton>

namespace {

// Null until the first install; while it is null, Factory returns null for every object.
const char* MainWindowClass = nullptr;

bool InMainWindow(const QWidget* widget) {
  const QWidget* window = widget->window();
  return window && window->inherits(MainWindowClass);
}

class TAccessibleMainWindow final : public QAccessibleWidget {
public:
  explicit TAccessibleMainWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

class TAccessibleToolButton final : public QAccessibleWidget {
public:
  explicit TAccessibleToolButton(QToolButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    QString result = QAccessibleWidget::text(t);
    // An empty name falls back to the button text without mnemonic marks, so "&Plot" is read as
    // "Plot".
    if (t == QAccessible::Name && result.isEmpty()) result = Button()->text().remove(QLatin1Char('&'));
    if (t == QAccessible::Description && result.isEmpty()) result = Button()->toolTip();
    return result;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = Button()->isDown();
    s.checkable = Button()->isCheckable();
    s.checked = Button()->isChecked();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // A disabled button lists no press action, and doAction ignores a press on it.
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  // The click runs from the event loop, after the action has answered.
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) {
      if (widget()->isEnabled()) QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(actionName);
  }

  // No key bindings are reported, even for a button with a shortcut.
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType() || !MainWindowClass) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String(MainWindowClass) && widget->isWindow()) return new TAccessibleMainWindow(widget);
  if (className == QLatin1String("QToolButton") && InMainWindow(widget))
    return new TAccessibleToolButton(static_cast<QToolButton*>(widget));
  return nullptr;
}

}  // namespace

void InstallMainWindowAccessibility(const char* windowClass) {
  // Only the first call counts: a later class name is ignored and the factory is installed once.
  if (MainWindowClass) return;
  MainWindowClass = windowClass;
  QAccessible::installFactory(Factory);
}
