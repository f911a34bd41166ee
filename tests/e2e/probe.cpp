// A probe for the end-to-end check, loaded into the unchanged program by the toolkit as a generic
// plugin (QT_QPA_GENERIC_PLUGINS=orvanta-e2e-probe, found through QT_PLUGIN_PATH). It listens on
// the local socket named by ORVANTA_E2E_PROBE and answers one JSON object a line, on the UI
// thread:
//   {"cmd":"widgets"}                     every visible widget of every window: window, path,
//                                         class, name, text, tooltip, global geometry, enabled,
//                                         focus, check state, and the visible rows of item views
//   {"cmd":"contrast"}                    the contrast of every visible text, check box, icon
//                                         button and list row, measured on the window's pixels
// Both take "wid" (only that window) or "exclude" (every window but that one): measuring a
// window grabs its pixels, which under the sanitizers costs far more than the look itself.
//   {"cmd":"backgrounds","classes":[...]} the colour covering most of each widget of the classes
//   {"cmd":"core","fn":NAME,"arg":TEXT}   a test control of the loaded stand-in core that
//                                         returns JSON text (pendrell_test_NAME)
//   {"cmd":"raise","window":TITLE}        raises and activates a window
//   {"cmd":"shot","path":FILE}            saves every visible window as FILE-N.png
// Each answer is {"ok":true,...} or {"ok":false,"error":TEXT}.
#include <dlfcn.h>
#include <link.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGenericPlugin>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <string>

namespace {

QJsonArray rectJson(const QRect& r) {
  return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QString className(const QObject* o) {
  QString name = QString::fromLatin1(o->metaObject()->className());
  const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  return colons >= 0 ? name.mid(colons + 2) : name;
}

// The widget's place among its ancestors: Class#name/Class#name/...
QString pathOf(const QWidget* w) {
  QStringList parts;
  for (const QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    QString part = className(p);
    if (!p->objectName().isEmpty()) part += QLatin1Char('#') + p->objectName();
    parts.prepend(part);
  }
  return parts.join(QLatin1Char('/'));
}

QString plain(const QString& text, Qt::TextFormat format) {
  if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
  }
  return text;
}

QString textOf(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return plain(l->text(), l->textFormat()).trimmed();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().remove(QLatin1Char('&'));
  if (auto* e = qobject_cast<const QLineEdit*>(w))
    return e->text().isEmpty() ? e->placeholderText() : e->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  return {};
}

// The window's title, or its class when it has none.
QString windowName(const QWidget* top) {
  return top->windowTitle().isEmpty() ? className(top) : top->windowTitle();
}

// A scroll area is hidden behind its viewport, which is all that it shows.
bool shown(const QWidget* w) {
  if (!w->isVisible()) return false;
  if (auto* area = qobject_cast<const QAbstractScrollArea*>(w))
    return !area->viewport()->visibleRegion().isEmpty();
  return !w->visibleRegion().isEmpty();
}

QString windowId(const QWidget* top) {
  return QString::number(quintptr(top), 16);
}

// The windows a request asks about: every one, only the window "wid", or all but "exclude".
struct WindowFilter {
  QString only;
  QString except;
  static WindowFilter of(const QJsonObject& request) {
    return {request.value(QLatin1String("wid")).toString(),
            request.value(QLatin1String("exclude")).toString()};
  }
  bool takes(const QWidget* top) const {
    const QString id = windowId(top);
    return (only.isEmpty() || id == only) && id != except;
  }
};

QList<QWidget*> windows(const WindowFilter& filter = {}) {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() && filter.takes(w))
      out << w;
  return out;
}

// WCAG relative luminance and contrast.
double channel(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double luminance(QRgb c) {
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measure {
  QRgb fg = 0;
  QRgb bg = 0;
  double ratio = 1;
  bool valid = false;
};

QString colourText(QRgb c) {
  return QColor(c).name(QColor::HexRgb).toUpper();
}

// Pixels of img (opaque ones: a translucent window's shadow is no background) in rect.
QHash<QRgb, int> histogram(const QImage& img, const QRect& rect, const QRect& except = {}) {
  QHash<QRgb, int> counts;
  const QRect r = rect & img.rect();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      if (except.contains(x, y)) continue;
      const QRgb c = line[x];
      if (qAlpha(c) < 250) continue;
      ++counts[c | 0xff000000u];
    }
  }
  return counts;
}

QRgb mode(const QHash<QRgb, int>& counts) {
  QRgb best = 0;
  int n = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > n) {
      n = it.value();
      best = it.key();
    }
  return best;
}

// The strongest contrast against bg that at least two pixels reach, and the colour that reaches
// it: a single pixel is a stray one, not the foreground. Not the colours of two pixels or more:
// the thin strokes of a small glyph ("%") are antialiased into greys of one pixel each, none of
// them the text's own colour.
Measure foregroundOn(const QHash<QRgb, int>& counts, QRgb bg) {
  Measure m;
  m.bg = bg;
  m.fg = bg;
  m.ratio = 1;
  m.valid = !counts.isEmpty();
  QList<std::pair<double, QRgb>> byContrast;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    byContrast.append({contrast(it.key(), bg), it.key()});
  std::sort(byContrast.begin(), byContrast.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  int pixels = 0;
  for (const auto& [ratio, colour] : byContrast) {
    pixels += counts.value(colour);
    if (pixels >= 2) {
      if (ratio > m.ratio) {
        m.ratio = ratio;
        m.fg = colour;
      }
      break;
    }
  }
  return m;
}

Measure measureText(const QImage& img, const QRect& rect) {
  const QHash<QRgb, int> counts = histogram(img, rect);
  return foregroundOn(counts, mode(counts));
}

// An icon: its shape against the ground around it, or, on a plate of its own (a filled box that
// covers at least a quarter of it, such as a monitor's number on its blue box), its glyph
// against the plate, whichever stands out more: either way the user tells the icon.
Measure measureIcon(const QImage& img, const QRect& rect) {
  const QHash<QRgb, int> counts = histogram(img, rect);
  const QRgb ground = mode(counts);
  Measure best = foregroundOn(counts, ground);
  QHash<QRgb, int> inner = counts;
  inner.remove(ground);
  int total = 0;
  for (int n : std::as_const(counts)) total += n;
  const QRgb plate = mode(inner);
  if (!inner.isEmpty() && inner.value(plate) * 4 >= total) {
    inner.remove(plate);
    const Measure onPlate = foregroundOn(inner, plate);
    if (onPlate.ratio > best.ratio) best = onPlate;
  }
  return best;
}

// An indicator (a check box's box) against what is painted around it.
Measure measureIndicator(const QImage& img, const QRect& indicator) {
  const QRect around = indicator.adjusted(-3, -3, 3, 3);
  const QRgb bg = mode(histogram(img, around, indicator));
  return foregroundOn(histogram(img, indicator), bg);
}

class Probe : public QObject {
 public:
  explicit Probe(const QString& socketPath) {
    server_ = new QLocalServer(this);
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
      qWarning("e2e probe: cannot listen on %s: %s", qPrintable(socketPath),
               qPrintable(server_->errorString()));
      return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::readyRead, this, [this, s] { serve(s); });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

 private:
  void serve(QLocalSocket* s) {
    while (s->canReadLine()) {
      const QByteArray line = s->readLine();
      QJsonObject reply;
      const QJsonObject request = QJsonDocument::fromJson(line).object();
      const QString cmd = request.value(QLatin1String("cmd")).toString();
      if (cmd == QLatin1String("widgets"))
        reply = widgets(request.value(QLatin1String("all")).toBool(), WindowFilter::of(request));
      else if (cmd == QLatin1String("contrast"))
        reply = measureAll(WindowFilter::of(request));
      else if (cmd == QLatin1String("backgrounds"))
        reply = backgrounds(request.value(QLatin1String("classes")).toVariant().toStringList());
      else if (cmd == QLatin1String("core"))
        reply = coreCall(request);
      else if (cmd == QLatin1String("raise"))
        reply = raise(request.value(QLatin1String("window")).toString());
      else if (cmd == QLatin1String("shot"))
        reply = shot(request.value(QLatin1String("path")).toString());
      else
        reply = QJsonObject{{QLatin1String("ok"), false},
                            {QLatin1String("error"), QLatin1String("unknown command: ") + cmd}};
      if (!reply.contains(QLatin1String("ok"))) reply.insert(QLatin1String("ok"), true);
      s->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
      s->flush();
    }
  }

  // withScrolledOut: also the widgets scrolled out of their scroll area's view.
  QJsonObject widgets(bool withScrolledOut, const WindowFilter& filter) {
    QJsonArray list;
    const QWidget* focus = QApplication::focusWidget();
    for (QWidget* top : windows(filter)) {
      QList<QWidget*> all{top};
      all += top->findChildren<QWidget*>();
      for (QWidget* w : all) {
        if (withScrolledOut ? !w->isVisible() : !shown(w)) continue;
        QJsonObject o{
            {QLatin1String("window"), windowName(top)},
            {QLatin1String("wid"), windowId(top)},
            {QLatin1String("path"), pathOf(w)},
            {QLatin1String("class"), className(w)},
            {QLatin1String("name"), w->objectName()},
            {QLatin1String("rect"), rectJson(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))},
            {QLatin1String("enabled"), w->isEnabled()}};
        const QString text = w->isWindow() ? w->windowTitle() : textOf(w);
        if (!text.isEmpty()) o.insert(QLatin1String("text"), text);
        if (!w->toolTip().isEmpty()) o.insert(QLatin1String("tip"), w->toolTip());
        if (w == focus) o.insert(QLatin1String("focus"), true);
        if (w->underMouse()) o.insert(QLatin1String("hover"), true);
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
          o.insert(QLatin1String("checked"), b->isChecked());
        if (auto* c = qobject_cast<QComboBox*>(w)) {
          QJsonArray items;
          for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
          o.insert(QLatin1String("items"), items);
        }
        if (auto* t = qobject_cast<QTabBar*>(w)) {
          QJsonArray tabs;
          for (int i = 0; i < t->count(); ++i)
            tabs << QJsonObject{
                {QLatin1String("text"), t->tabText(i)},
                {QLatin1String("rect"),
                 rectJson(QRect(t->mapToGlobal(t->tabRect(i).topLeft()), t->tabRect(i).size()))}};
          o.insert(QLatin1String("rows"), tabs);
        }
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) o.insert(QLatin1String("rows"), rows(v));
        list << o;
      }
    }
    return QJsonObject{{QLatin1String("widgets"), list}};
  }

  // The rows of an item view that lie in its viewport, with global rectangles.
  template <class F>
  static void forVisibleRows(QAbstractItemView* v, F&& f) {
    QAbstractItemModel* model = v->model();
    if (!model) return;
    const QRect port = v->viewport()->rect();
    const int columns = model->columnCount(v->rootIndex());
    for (int r = 0; r < model->rowCount(v->rootIndex()) && r < 500; ++r)
      for (int c = 0; c < columns && c < 8; ++c) {
        const QModelIndex i = model->index(r, c, v->rootIndex());
        const QRect rect = v->visualRect(i) & port;
        if (rect.isEmpty()) continue;
        f(i, rect);
      }
  }

  static QJsonArray rows(QAbstractItemView* v) {
    QJsonArray out;
    const QModelIndex current = v->currentIndex();
    forVisibleRows(v, [&](const QModelIndex& i, const QRect& rect) {
      QJsonObject row{{QLatin1String("text"), i.data(Qt::DisplayRole).toString()},
                      {QLatin1String("rect"),
                       rectJson(QRect(v->viewport()->mapToGlobal(rect.topLeft()), rect.size()))}};
      if (i == current) row.insert(QLatin1String("current"), true);
      out << row;
    });
    return out;
  }

  QJsonObject measureAll(const WindowFilter& filter) {
    QJsonArray out;
    for (QWidget* top : windows(filter)) {
      const QImage img = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
      const qreal dpr = img.devicePixelRatio();
      const auto inWindow = [&](const QWidget* w, const QRect& r) {
        const QRect g(w->mapTo(top, r.topLeft()), r.size());
        return QRect(std::lround(g.x() * dpr), std::lround(g.y() * dpr),
                     std::lround(g.width() * dpr), std::lround(g.height() * dpr));
      };
      const auto add = [&](const QWidget* w, const QString& kind, const QString& text,
                           const Measure& m, double needed) {
        if (!m.valid) return;
        out << QJsonObject{{QLatin1String("window"), windowName(top)},
                           {QLatin1String("wid"), windowId(top)},
                           {QLatin1String("path"), pathOf(w)},
                           {QLatin1String("kind"), kind},
                           {QLatin1String("text"), text},
                           {QLatin1String("fg"), colourText(m.fg)},
                           {QLatin1String("bg"), colourText(m.bg)},
                           {QLatin1String("ratio"), std::round(m.ratio * 100) / 100},
                           {QLatin1String("needed"), needed}};
      };
      QList<QWidget*> all = top->findChildren<QWidget*>();
      for (QWidget* w : all) {
        // A popup (a drop-down's list) is a child of its widget but a window of its own, with
        // its own pixels: measured as that window, never on this one's.
        if (w->window() != top || !shown(w) || !w->isEnabled()) continue;
        // Only what is not hidden under another widget of the window counts.
        const QRect visible = w->visibleRegion().boundingRect();
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
          QStyleOptionButton opt;
          opt.initFrom(c);
          opt.text = c->text();
          const QRect box = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, c);
          if (visible.contains(box))
            add(w, QLatin1String("check-box"), c->text(), measureIndicator(img, inWindow(w, box)),
                3.0);
          const QRect label =
              c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c) & visible;
          if (!c->text().isEmpty() && !label.isEmpty())
            add(w, QLatin1String("text"), c->text(), measureText(img, inWindow(w, label)), 4.5);
          continue;
        }
        if (qobject_cast<QRadioButton*>(w)) {
          if (!textOf(w).isEmpty())
            add(w, QLatin1String("text"), textOf(w), measureText(img, inWindow(w, visible)), 4.5);
          continue;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          const QRect inner = w->rect().adjusted(4, 4, -4, -4) & visible;
          if (inner.isEmpty()) continue;
          if (!b->text().isEmpty())
            add(w, QLatin1String("text"), textOf(w), measureText(img, inWindow(w, inner)), 4.5);
          else if (!b->icon().isNull())
            add(w, QLatin1String("icon"), b->toolTip(), measureIcon(img, inWindow(w, inner)), 3.0);
          continue;
        }
        // The program's own icon widgets, painted without a button.
        static const QStringList iconClasses{QStringLiteral("IconMenuButton"),
                                             QStringLiteral("IconSubmenuButton"),
                                             QStringLiteral("HomeIconView")};
        if (iconClasses.contains(className(w))) {
          if (!visible.isEmpty())
            add(w, QLatin1String("icon"), w->toolTip(), measureIcon(img, inWindow(w, visible)),
                3.0);
          continue;
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
          const QString text = textOf(l);
          if (text.isEmpty()) continue;
          // A label cut by the window's edge or its scroll area to less than a line shows no
          // whole glyph to measure: the user scrolls it into view first.
          const QRect r =
              l->contentsRect() & visible & QRect(l->mapFrom(top, QPoint(0, 0)), top->size());
          if (r.height() >= std::min(l->fontMetrics().height(), l->contentsRect().height()) &&
              !r.isEmpty())
            add(w, QLatin1String("text"), text, measureText(img, inWindow(w, r)), 4.5);
          continue;
        }
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
          QWidget* port = v->viewport();
          const QRect portVisible = port->visibleRegion().boundingRect();
          forVisibleRows(v, [&](const QModelIndex& i, const QRect& rect) {
            const QString text = i.data(Qt::DisplayRole).toString();
            const QRect r = rect & portVisible;
            if (text.isEmpty() || r.isEmpty()) return;
            add(port, QLatin1String("item"), text, measureText(img, inWindow(port, r)), 4.5);
          });
          continue;
        }
      }
    }
    return QJsonObject{{QLatin1String("measures"), out}};
  }

  // The colour that covers most of each visible widget of the classes, on the window's pixels.
  QJsonObject backgrounds(const QStringList& classes) {
    QJsonArray out;
    for (QWidget* top : windows()) {
      QList<QWidget*> all{top};
      all += top->findChildren<QWidget*>();
      QImage img;
      for (QWidget* w : all) {
        if (w->window() != top || !shown(w) || !classes.contains(className(w))) continue;
        if (img.isNull()) img = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = img.devicePixelRatio();
        const QRect g(w->mapTo(top, QPoint(0, 0)) * dpr, w->size() * dpr);
        const QRgb bg = mode(histogram(img, g));
        out << QJsonObject{{QLatin1String("window"), windowName(top)},
                           {QLatin1String("path"), pathOf(w)},
                           {QLatin1String("class"), className(w)},
                           {QLatin1String("bg"), colourText(bg)},
                           {QLatin1String("luminance"), luminance(bg)}};
      }
    }
    return QJsonObject{{QLatin1String("backgrounds"), out}};
  }

  QJsonObject raise(const QString& title) {
    for (QWidget* top : windows())
      if (windowName(top) == title) {
        top->raise();
        top->activateWindow();
        return {};
      }
    return QJsonObject{{QLatin1String("ok"), false},
                       {QLatin1String("error"), QLatin1String("no window ") + title}};
  }

  QJsonObject shot(const QString& path) {
    int n = 0;
    for (QWidget* top : windows())
      top->grab().save(path + QLatin1Char('-') + QString::number(n++) + QLatin1String(".png"));
    return {};
  }

  // The loaded stand-in core, found among the process's libraries by its name.
  static void* core() {
    static void* handle = nullptr;
    if (handle) return handle;
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          const std::string name = info->dlpi_name ? info->dlpi_name : "";
          if (name.find("libpendrell") != std::string::npos)
            *static_cast<std::string*>(data) = name;
          return 0;
        },
        &found);
    if (!found.empty()) handle = dlopen(found.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle;
  }

  QJsonObject coreCall(const QJsonObject& request) {
    const QString fn = request.value(QLatin1String("fn")).toString();
    const QJsonValue arg = request.value(QLatin1String("arg"));
    void* lib = core();
    if (!lib)
      return QJsonObject{{QLatin1String("ok"), false},
                         {QLatin1String("error"), QLatin1String("no stand-in core loaded")}};
    const QByteArray symbol = "pendrell_test_" + fn.toLatin1();
    void* entry = dlsym(lib, symbol.constData());
    // The sessions' controls have their own release entry.
    auto release = reinterpret_cast<void (*)(char*)>(
        dlsym(lib, fn.startsWith(QLatin1String("session")) ? "pendrell_test_sessions_free"
                                                           : "pendrell_test_free"));
    if (!entry || !release)
      return QJsonObject{{QLatin1String("ok"), false},
                         {QLatin1String("error"), QLatin1String("no entry ") + symbol}};
    char* text = nullptr;
    if (arg.isString()) {
      const QByteArray a = arg.toString().toUtf8();
      text = reinterpret_cast<char* (*)(const char*)>(entry)(a.constData());
    } else {
      text = reinterpret_cast<char* (*)()>(entry)();
    }
    const QByteArray json = text ? QByteArray(text) : QByteArray("null");
    release(text);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]", &error);
    return QJsonObject{{QLatin1String("value"), doc.array().first()}};
  }

  QLocalServer* server_ = nullptr;
};

class ProbePlugin : public QGenericPlugin {
  Q_OBJECT
  // The interface name spelled out: the build's moc reads no headers.
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "probe.json")
 public:
  QObject* create(const QString& key, const QString&) override {
    const QString path = qEnvironmentVariable("ORVANTA_E2E_PROBE");
    if (key.compare(QLatin1String("orvanta-e2e-probe"), Qt::CaseInsensitive) != 0 || path.isEmpty())
      return nullptr;
    // The application object is still being made: listen once its loop runs. The toolkit
    // deletes the object it gets, and the probe with it.
    auto* holder = new QObject;
    QTimer::singleShot(0, holder, [holder, path] {
      auto* probe = new Probe(path);
      probe->setParent(holder);
      // Gone before the loop's end takes the event dispatcher that its socket needs.
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, probe, [probe] { delete probe; });
    });
    return holder;
  }
};

}  // namespace

#include "probe.moc"
