// The yardstick of the start-up benchmark: a bare Qt Widgets window (a few labels, fields and
// buttons) of the main window's size and place as it first shows (1200 by 720, centred on the
// screen), shown as soon as the application object exists: both fill and send as many pixels.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowFlag(Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Your Desktop")));
  layout->addWidget(new QLineEdit(QStringLiteral("123 456 789")));
  layout->addWidget(new QLabel(QStringLiteral("One-time Password")));
  layout->addWidget(new QLineEdit(QStringLiteral("abcdef")));
  auto* row = new QHBoxLayout;
  row->addWidget(new QPushButton(QStringLiteral("Connect")));
  row->addWidget(new QPushButton(QStringLiteral("Settings")));
  layout->addLayout(row);
  layout->addStretch();
  QRect place(0, 0, 1200, 720);
  place.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
  window.setGeometry(place);
  window.show();
  return app.exec();
}
