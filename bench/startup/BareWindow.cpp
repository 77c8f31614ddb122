// The reference for start-up time: a bare QWidget of the main window's size,
// built the same way as KeltControl (same compiler, flags and Qt libraries).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.setFixedSize(389, 268);  // the main window's design client size
  window.show();
  return application.exec();
}
