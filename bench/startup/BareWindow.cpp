// The reference for start-up time: a bare Qt window of the main window's size
// that shows a label, a line edit and a button, built the same way as
// KeltControl (same compiler, flags and Qt libraries).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.setFixedSize(293, 406);  // the main window's design client size
  auto* label = new QLabel(QStringLiteral("Data File Name (*.csv)"), &window);
  label->setGeometry(96, 102, 161, 16);
  auto* edit = new QLineEdit(QStringLiteral("Results"), &window);
  edit->setGeometry(96, 119, 161, 21);
  auto* button = new QPushButton(QStringLiteral("Loop"), &window);
  button->setGeometry(16, 117, 65, 25);
  window.show();
  return application.exec();
}
