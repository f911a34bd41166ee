// The yardstick of the start-up benchmark: a bare Qt Widgets window (a few labels, fields and
// buttons) of the main window's size and place, shown as soon as the application object exists.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
  window.setGeometry(10, 10, 800, 600);
  window.show();
  return app.exec();
}
