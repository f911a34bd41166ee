// What benchmarks of the real program read of it from outside: a process's resident memory, and
// its viewable top-level windows on the X display (by _NET_WM_PID), as a window manager sees them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <vector>

// After the toolkit's headers: Xlib's macros would clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvanta::bench {

// The resident memory of one process in MB (0 when it cannot be read, e.g. gone).
inline double residentMb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

struct ShownWindow {
  Window window = 0;
  XWindowAttributes attributes{};
};

// The viewable top-level windows whose _NET_WM_PID is pid.
inline std::vector<ShownWindow> shownWindowsOf(Display* d, qint64 pid) {
  std::vector<ShownWindow> shown;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return shown;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return shown;
  for (unsigned int i = 0; i < n; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success)
      continue;
    const bool ours = data != nullptr && items == 1 && *reinterpret_cast<long*>(data) == pid;
    if (data) XFree(data);
    ShownWindow w{children[i], {}};
    if (ours && XGetWindowAttributes(d, children[i], &w.attributes) &&
        w.attributes.map_state == IsViewable)
      shown.push_back(w);
  }
  if (children) XFree(children);
  return shown;
}

// Starts Xvfb (1920x1080) on the first free display number in [first, last): its name, or empty
// when none was free or Xvfb did not start.
inline QString startXvfb(QProcess& xvfb, int first, int last) {
  QString display;
  for (int n = first; n < last && display.isEmpty(); ++n)
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      display = QStringLiteral(":%1").arg(n);
  if (display.isEmpty()) return display;
  xvfb.start(QStringLiteral("Xvfb"),
             {display, QStringLiteral("-screen"), QStringLiteral("0"),
              QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  return xvfb.waitForStarted() ? display : QString();
}

// A connection to the display once the server takes one (null after five seconds).
inline Display* openDisplay(const QString& name) {
  Display* d = nullptr;
  for (int i = 0; i < 200 && d == nullptr; ++i) {
    d = XOpenDisplay(name.toLatin1().constData());
    if (d == nullptr) QThread::msleep(25);
  }
  return d;
}

}  // namespace orvanta::bench
