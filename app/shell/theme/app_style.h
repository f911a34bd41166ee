// The program's style over the toolkit's own: check boxes and radio buttons drawn so that they
// can be seen on any ground of either theme. The toolkit's style draws their outline a shade
// darker than the window colour, which vanishes on a dark card and is faint on a white one; here
// the outline takes the text colour of the widget's palette (the colour its label is readable
// in), and a ticked box is filled with the accent and ticked in white. One style serves every
// window of the process. A drop-down's list draws its items as a list does, in the palette of the
// theme of the drop-down's window (given each time the list opens: a list is a window of its own,
// which the window's palette does not reach): a combo box's own style sheet (its ground) would
// otherwise become the colour of the item under the pointer, whose text is white. The keyboard's
// focus is shown by a ring that stands out in either theme (focus_ring.h). A click on a row of an
// open list always chooses it, however close to the click that opened the list.
#pragma once

#include <QProxyStyle>

class QComboBox;

namespace orvanta {

class AppStyle : public QProxyStyle {
  Q_OBJECT
 public:
  // Makes this the application's style, once; later calls find it in place.
  static void install();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit AppStyle(QStyle* base);
  // A press or release on the viewport of combo's list; true when the release was taken as the
  // choice of its row.
  static bool takeClickInList(QComboBox& combo, QWidget& viewport, QEvent& event);
};

}  // namespace orvanta
