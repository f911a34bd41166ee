// The Orvanta program: loads the core beside itself, lets it take the invocation, keeps one main
// window per user, and hosts the UI module from its data folder.
#include <dlfcn.h>

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QThread>
#include <cstring>
#include <memory>
#include <thread>

#ifdef ORVANTA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "engine_host.h"
#include "instance_server.h"
#include "launcher_entry.h"
#include "linux_platform.h"
#include "startup_marks.h"
#include "ui_host_window.h"

using namespace orvanta;
using namespace orvanta::launcher;

namespace {

inline constexpr char kAppModuleName[] = "libapp.so";
// The module's application object, when it has one: its event delivery feeds the module's
// diagnostic log with what an event handler lets escape.
inline constexpr char kCreateApplicationSymbol[] = "orvanta_create_application";
using CreateApplicationFn = QApplication* (*)(int* argc, char** argv,
                                              std::thread* fontConfiguration);

// Reading the font configuration, the longest part of reading the fonts, needs neither the UI
// module nor the application object: it starts before both, and the module's application object
// takes the thread over. Left to the first text the window lays out, it would run on the UI
// thread; started with the application object it could still be running then, and the
// library does not wait for a reading in progress but reads everything a second time.
std::thread startFontConfiguration() {
#ifdef ORVANTA_HAVE_FONTCONFIG
  return std::thread([] { FcInit(); });
#else
  return {};
#endif
}

// Whether the toolkit will connect to the session bus while it starts: its accessibility bridge
// does on a desktop platform (X11, Wayland), at the first widget it makes. Offscreen and the
// other platforms do not, and then neither does the program here.
bool toolkitConnectsToSessionBus(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      platform = argv[i + 1];
  }
  if (platform.isEmpty())
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
  return platform.startsWith("xcb") || platform.startsWith("wayland");
}

// The session bus connection that the toolkit makes on the UI thread, made on a thread of its own
// at once. Without a bus address libdbus forks a child that looks for a bus launcher, and a fork
// copies the page tables of the whole process: cheap now, several times dearer once the module,
// the core's work and the first window are in, and the UI thread waits for it there. Made here,
// the connection (or its failure) is ready when the toolkit asks for it.
std::thread startSessionBusConnection(int argc, char** argv) {
  if (!toolkitConnectsToSessionBus(argc, argv)) return {};
  // The toolkit takes the first thread that uses it for its main thread: this one, not the one
  // below.
  QThread::currentThread();
  return std::thread([] { QDBusConnection::sessionBus(); });
}

// Joins a start-up thread (the font thread when the module did not take it over), however the
// UI ends.
struct JoinAtExit {
  std::thread& thread;
  ~JoinAtExit() {
    if (thread.joinable()) thread.join();
  }
};

int startUi(const LaunchPlan& plan, LinuxPlatform& platform, int& argc, char** argv) {
  // The UI module: by its full path in the data folder, before any window system is touched.
  const std::string modulePath = plan.dataDirectory + "/" + kAppModuleName;
  std::thread sessionBus = startSessionBusConnection(argc, argv);
  const JoinAtExit joinSessionBus{sessionBus};
  std::thread fontConfiguration = startFontConfiguration();
  const JoinAtExit joinFontConfiguration{fontConfiguration};
  void* module = platform.loadLibrary(modulePath);
  if (module == nullptr) {
    const char* why = ::dlerror();
    platform.writeLine("Failed to load the UI module " + modulePath +
                       (why ? ": " + std::string(why) : "") + ".");
    return 1;
  }
  startupMark("module-loaded");
  auto entry = reinterpret_cast<AppMainFn>(platform.findSymbol(module, kAppMainSymbol));
  if (entry == nullptr) {
    platform.writeLine("Failed to get " + std::string(kAppMainSymbol) + " from the UI module " +
                       modulePath + ".");
    return 1;
  }

  auto createApplication =
      reinterpret_cast<CreateApplicationFn>(platform.findSymbol(module, kCreateApplicationSymbol));
  std::unique_ptr<QApplication> app(createApplication != nullptr
                                        ? createApplication(&argc, argv, &fontConfiguration)
                                        : new QApplication(argc, argv));
  // Sub-windows come and go while the main window may be hidden: only the host window's close
  // ends the loop.
  startupMark("application");
  QApplication::setQuitOnLastWindowClosed(false);
  EngineHost::setAppMain(entry);

  Project project;
  for (const std::string& arg : plan.decision.uiArguments)
    project.entryArguments << QString::fromStdString(arg);

  auto window = std::make_unique<UiHostWindow>(project);
  InstanceServer server(platform.takeListeningSocket(), [&window](const HandOver& message) {
    if (window) window->receiveHandOver(message);
  });
  if (!window->create(QString::fromStdString(plan.decision.title), initialGeometry(QtWorkAreas()),
                      plan.decision.showOnTaskbar))
    return 1;
  window->setQuitOnClose(true);
  app->exec();
  window.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  startupMark("launcher");
  LinuxPlatform platform(argc, argv);
  return runLauncher(platform,
                     [&](const LaunchPlan& plan) { return startUi(plan, platform, argc, argv); });
}
