/*
 * Finds the http and https addresses in a text once, at construction, and builds rich text in
 * which each match becomes an anchor and the stretches between are escaped, so markup in the text
 * shows as written. The visible anchor keeps the whole match, while its href and links_ hold the
 * trimmed target. A click emits linkOpened first and then opens that target.
 */
#include "shell/widgets/link_text.h"

#include <QPointer>
#include <QRegularExpression>

#include "context/url_launcher.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

const QRegularExpression& linkPattern() {
  static const QRegularExpression re(QStringLiteral("(https?://[^\\s]+)"));
  return re;
}

QString escaped(const QString& text) {
  return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

}  // namespace

QString LinkText::linkTarget(const QString& matched) {
  // Only a run at the very end goes: "x/y?!" gives "x/y", but "x/y.)" stays whole because the
  // bracket is last.
  static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
  QString out = matched;
  out.remove(trailing);
  return out;
}

LinkText::LinkText(WindowContext& context, const QString& text, int fontSize, QWidget* parent)
    : QLabel(parent) {
  setObjectName(QStringLiteral("link-text"));
  QFont f = font();
  f.setPixelSize(fontSize);
  setFont(f);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);

  QString html;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    html += escaped(text.mid(last, m.capturedStart() - last));
    const QString target = linkTarget(m.captured());
    links_ << target;
    html +=
        QStringLiteral("<a href=\"%1\" style=\"color:#2196F3; text-decoration:underline;\">%2</a>")
            .arg(target.toHtmlEscaped(), m.captured().toHtmlEscaped());
    last = m.capturedEnd();
  }
  // Without a match the raw text is set as plain text; escaped here, it would show its entities.
  if (links_.isEmpty()) {
    setTextFormat(Qt::PlainText);
    setText(text);
    return;
  }
  html += escaped(text.mid(last));
  setTextFormat(Qt::RichText);
  setText(html);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  setOpenExternalLinks(false);
  // The label may outlive the window context; a click then still emits linkOpened but opens
  // nothing.
  QPointer<WindowContext> guarded(&context);
  connect(this, &QLabel::linkActivated, this, [this, guarded](const QString& url) {
    emit linkOpened(url);
    if (guarded) openUrl(*guarded, url);
  });
}

}  // namespace orvanta
