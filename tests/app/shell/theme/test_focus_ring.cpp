// The keyboard focus indicator: a button reached by Tab shows a ring that stands out from the
// background by at least 3:1 in both themes, on a button styled as the program's are (flat, no
// border); a button given the focus by a click shows none.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "shell/theme/app_style.h"
#include "shell/theme/focus_ring.h"
#include "shell/theme/my_theme.h"

using namespace orvanta;

namespace {

double luminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels of after that differ from before and stand out from background by 3:1.
int strongChanges(const QImage& before, const QImage& after, const QColor& background) {
  int count = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y) &&
          contrast(QColor(after.pixel(x, y)), background) >= 3.0)
        ++count;
  return count;
}

}  // namespace

class TestFocusRing : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AppStyle::install(); }

  void ringStandsOut_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void ringStandsOut() {
    QFETCH(bool, dark);
    const ThemeData& theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
    QWidget window;
    window.setProperty(kDarkSurfaceProperty, dark);
    theme.applyTo(&window);
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* second = new QPushButton(QStringLiteral("Second"));
    for (QPushButton* b : {first, second}) {
      b->setFixedSize(140, 36);
      b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; "
                                      "color: %1; }")
                           .arg(theme.colorScheme.onBackground.name()));
      layout->addWidget(b);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(contrast(focusRingColor(second), theme.scaffoldBackground) >= 3.0);
    QVERIFY(contrast(focusRingColor(second), theme.cardColor) >= 3.0);

    first->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(first->hasFocus());
    // Polished and painted once before the picture that the others are compared with.
    second->grab();
    QApplication::processEvents();
    const QImage unfocused = second->grab().toImage();
    // A click gives the focus without a ring.
    second->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(second->hasFocus());
    QCOMPARE(strongChanges(unfocused, second->grab().toImage(), theme.scaffoldBackground), 0);
    first->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus());
    const int strong = strongChanges(unfocused, second->grab().toImage(), theme.scaffoldBackground);
    // A ring round the button, not a dot: at least its two long sides.
    QVERIFY2(strong >= 2 * 100, qPrintable(QString::number(strong)));
  }
};

QTEST_MAIN(TestFocusRing)
#include "test_focus_ring.moc"
