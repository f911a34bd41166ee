/*
 * Watches the window's drag events and reports them on a channel, with positions relative to the
 * window. The constructor turns on drops and installs the filter, and eventFilter then turns
 * enter, move, leave and drop into messages. A returned true ends the event here, while false lets
 * the window handle it.
 */
#include "desktop_drop_plugin.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

DesktopDropPlugin::DesktopDropPlugin(Engine& engine, QWidget* window)
    : engine_(engine), window_(window) {
  if (window_) {
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
  }
}

void DesktopDropPlugin::registerWith(const PluginRegistrar& registrar) {
  registrar.addPlugin(new DesktopDropPlugin(registrar.engine(), registrar.window()));
}

bool DesktopDropPlugin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  const QString channel = QString::fromLatin1(kDesktopDropChannel);
  const auto at = [](const QDropEvent* e) {
    return QVariantMap{{"x", e->position().x()}, {"y", e->position().y()}};
  };
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      if (!e->mimeData()->hasUrls()) return false;
      // Qt sends the later move and drop events only when the enter event was accepted.
      e->acceptProposedAction();
      sendToUi(engine_.messenger(), channel, QStringLiteral("entered"), at(e));
      return true;
    }
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (!e->mimeData()->hasUrls()) return false;
      e->acceptProposedAction();
      sendToUi(engine_.messenger(), channel, QStringLiteral("updated"), at(e));
      return true;
    }
    case QEvent::DragLeave:
      sendToUi(engine_.messenger(), channel, QStringLiteral("exited"));
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      QVariantList paths;
      for (const QUrl& url : e->mimeData()->urls()) {
        // Web links among the URLs are left out: one file and one https link give one path, and
        // links alone send no message.
        if (url.isLocalFile()) paths << url.toLocalFile();
      }
      if (paths.isEmpty()) return false;
      e->acceptProposedAction();
      QVariantMap args = at(e);
      args.insert("paths", paths);
      sendToUi(engine_.messenger(), channel, QStringLiteral("performOperation"), args);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace orvanta::plugins
