// The yardstick of the start-up benchmark: a bare Qt Widgets window (a few labels, fields and
// buttons) of the main window's size and place as it first shows (1200 by 720, centred on the
// screen), shown as soon as the application object exists: both fill and send as many pixels.
// With ORVANTA_REPORT_STARTUP_MARKS set it prints the program's marks of the same moments
// ("mark NAME MS", startup_marks.h): its start, its application object, its first paint.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void mark(const char* name) {
  static const bool enabled = std::getenv("ORVANTA_REPORT_STARTUP_MARKS") != nullptr;
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("mark %s %.2f\n", name, double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
  std::fflush(stdout);
}

class Window : public QWidget {
 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      mark("first-paint");
    }
    return QWidget::event(event);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  mark("launcher");
  QApplication app(argc, argv);
  mark("application");
  Window window;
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
