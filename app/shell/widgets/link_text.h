// Text in which every http and https address is a link: blue, underlined, with the click
// cursor; a click opens the address (without trailing . , ; ! ?) in the browser. The whole text
// is selectable.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace orvanta {

class WindowContext;

class LinkText : public QLabel {
  Q_OBJECT
 public:
  LinkText(WindowContext& context, const QString& text, int fontSize = 15,
           QWidget* parent = nullptr);

  // The addresses a click opens, in order.
  const QStringList& links() const { return links_; }
  // What a click on the address matched as text opens.
  static QString linkTarget(const QString& matched);

 signals:
  void linkOpened(const QString& url);

 private:
  QStringList links_;
};

}  // namespace orvanta
