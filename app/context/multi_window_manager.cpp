/*
 * Tracks sub-windows by kind and decides where a new session goes. openSession and
 * openMonitorSession may first ask existing windows whether they show the peer, then pass a JSON
 * message to newSessionIn, which uses a tab, an inactive window or a newly created one. Ids are
 * kept in one list per kind and also, across kinds, in an active and an inactive list; registering
 * or unregistering a window updates these two and runs the listeners. Other code can change the
 * lists during a wait, so loops that wait compare the length and throw when it differs.
 */
#include "context/multi_window_manager.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/desktop_multi_window.h"
#include "context/error_hooks.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_frame.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

QString jsonText(const Json& json) {
  return QString::fromStdString(json.dump());
}

// The list serves as a set that keeps the order of arrival.
void insertUnique(QList<int>& set, int id) {
  if (!set.contains(id)) set.append(id);
}

// A loop over a list with waits inside fails once the list's length changed under it.
void checkLength(const QList<int>& list, qsizetype length) {
  // Callers take the length before their loop and check it before each element is read, so an
  // index stays valid after a wait.
  if (list.size() != length)
    throw ConcurrentModificationError(
        "Concurrent modification during iteration: the window list changed");
}

// Stores edges and not a size: a rectangle at (100, 80) sized 1280 by 720 gives l 100, t 80, r
// 1380 and b 800.
Json screenRectJson(const QRectF& rect) {
  Json json = Json::object();
  json["l"] = rect.left();
  json["t"] = rect.top();
  json["r"] = rect.right();
  json["b"] = rect.bottom();
  return json;
}

}  // namespace

template <class Call>
QCoro::Task<bool> PendrellMultiWindowManager::asks(int windowId, typename Call::Request request) {
  // A window that cannot answer (gone, or not started) does not show the peer.
  try {
    // The answer has to be awaited inside the try block; handing the task on unawaited would let
    // its failure escape the catch.
    co_return co_await callWindow<Call>(context_, windowId, std::move(request));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("%1 of window %2 failed: %3")
                   .arg(QString::fromLatin1(Call::kName))
                   .arg(windowId)
                   .arg(QString::fromUtf8(e.what())));
  }
  co_return false;
}

template <class Call>
TiedTask<bool> PendrellMultiWindowManager::anyWindowShows(QList<int>* windows,
                                                          typename Call::Request request,
                                                          bool newestFirst) {
  const qsizetype length = windows->size();
  for (qsizetype n = 0; n < length; ++n) {
    checkLength(*windows, length);
    // With three windows, newest first visits indexes 2, 1, 0. Windows are asked one at a time,
    // and the first yes ends the search.
    const qsizetype i = newestFirst ? length - 1 - n : n;
    const bool shown = co_await asks<Call>((*windows)[i], request);
    if (shown) co_return true;
  }
  // Checked once more after the last wait, so that "no" is not returned for a list that has since
  // gained or lost a window.
  checkLength(*windows, length);
  co_return false;
}

// Ids 0 and 3 give "{0, 3}", and an empty list gives "{}".
QString windowIdSetText(const QList<int>& ids) {
  QStringList parts;
  for (int id : ids) parts << QString::number(id);
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

PendrellMultiWindowManager::PendrellMultiWindowManager(WindowContext& context)
    : context_(context) {}

// Returns the stored list itself, so callers can append to it or clear it. For the main window and
// for unknown types the list is reset at each call, so changes to those do not last.
QList<int>& PendrellMultiWindowManager::findWindowsByType(WindowType type) {
  if (type == WindowType::Main) {
    mainWindowIds_ = {0};
    return mainWindowIds_;
  }
  // The main window has no slot here, so the kind with type index 1 uses slot 0.
  if (windowKind(type) != nullptr) return kindWindowIds_[size_t(windowTypeIndex(type) - 1)];
  unknownWindowIds_.clear();
  return unknownWindowIds_;
}

std::optional<int> PendrellMultiWindowManager::callTarget(WindowType type) {
  const QList<int>& windows = findWindowsByType(type);
  if (windows.isEmpty()) return std::nullopt;
  // Prefers the first active window in list order and falls back to the oldest: with windows 3 and
  // 5, the result is 5 if only 5 is active, and 3 if neither is.
  for (int id : windows) {
    if (activeWindowIds_.contains(id)) return id;
  }
  return windows.first();
}

// Opens a session in a window of the given kind. The message is built up in stages, because the
// members it carries depend on the kind; a kind outside the table is logged and gives an empty
// result.
TiedTask<MultiWindowCallResult> PendrellMultiWindowManager::openSession(WindowType type,
                                                                        SessionRequest request) {
  const WindowKind* kind = windowKind(type);
  if (kind == nullptr) {
    debugPrint(QStringLiteral("no session opens in a window of kind ") + windowTypeText(type));
    co_return MultiWindowCallResult{};
  }
  QList<int>* windows = &findWindowsByType(type);
  // The request is a coroutine parameter and lives as long as the task, so this reference stays
  // valid across the waits.
  const QString& remoteId = request.peerId;
  Json msg = Json::object();
  msg["type"] = windowTypeIndex(type);
  msg["id"] = remoteId.toStdString();
  msg["password"] = optionalText(request.password);
  msg["forceRelay"] = request.forceRelay;

  // An empty method name means that no call can add a session to an open window of this kind, so
  // the session goes straight to a new window.
  if (*kind->newSessionMethod == '\0') {
    // A window per session, unless one shows the peer already.
    const bool shown =
        co_await anyWindowShows<calls::ActiveSession>(windows, remoteId, /*newestFirst=*/true);
    if (shown) co_return MultiWindowCallResult{};
    // On this path an absent shared-password flag or token is written as null; on the path below
    // the member is left out.
    msg["isSharedPassword"] =
        request.isSharedPassword ? Json(*request.isSharedPassword) : Json(nullptr);
    msg["connToken"] = optionalText(request.connToken);
    if (request.isTerminalAdmin) msg["isTerminalAdmin"] = true;
    co_await newSessionWindow(type, remoteId, jsonText(msg), windows, false);
    co_return MultiWindowCallResult{};
  }

  const bool isDefault = type == defaultWindowKind();
  // The switch id is sent for the default kind only, and the connection token further down only
  // for the other kinds.
  if (request.switchUuid && isDefault) msg["switch_uuid"] = request.switchUuid->toStdString();
  if (type == kRdpWindowKind) msg["isRDP"] = request.isRDP;
  if (request.isSharedPassword) msg["isSharedPassword"] = *request.isSharedPassword;
  if (request.connToken && !isDefault) msg["connToken"] = request.connToken->toStdString();
  // The user's setting counts only for kinds whose tabs are optional; the others use tabs
  // regardless.
  const bool openInTabs =
      !kind->tabsOptional || readOption(context_, kEnableOpenNewConnectionsInTabs);

  // With tabs and a single window the question is skipped, because the session goes to that window
  // anyway. Without tabs even one window is asked, since otherwise a second one could open for the
  // same peer.
  if (windows->size() > 1 || !openInTabs) {
    const bool shown =
        co_await anyWindowShows<calls::ActiveSession>(windows, remoteId, /*newestFirst=*/false);
    if (shown) co_return MultiWindowCallResult{};
  }
  co_return co_await newSessionIn(openInTabs, type, type, remoteId, windows, std::move(msg));
}

TiedTask<MultiWindowCallResult> PendrellMultiWindowManager::newSessionIn(
    bool openInTabs, WindowType type, WindowType callKind, QString remoteId, QList<int>* windows,
    calls::Json msg, std::optional<QRectF> screenRect) {
  // This text starts a newly created window, while a window that already runs receives msg itself
  // through callNewSession.
  const QString request = calls::NewSessionCall::encodeRequest(msg).toString();
  if (openInTabs) {
    // In tab mode an inactive window is good enough: callTarget prefers an active one, and a new
    // window is made only when the kind has none.
    if (!windows->isEmpty()) {
      if (const std::optional<int> target = callTarget(type))
        co_await callNewSession(context_, callKind, *target, msg);
      co_return MultiWindowCallResult{};
    }
    co_await newSessionWindow(type, remoteId, request, windows, false);
    co_return MultiWindowCallResult{};
  }
  // Without tabs, the first inactive window of this kind is reused before a new one is created.
  if (!inactiveWindowIds_.isEmpty()) {
    const qsizetype length = windows->size();
    for (qsizetype i = 0; i < length; ++i) {
      checkLength(*windows, length);
      const int windowId = (*windows)[i];
      if (!inactiveWindowIds_.contains(windowId)) continue;
      if (!screenRect) {
        // The saved position is restored only when no screen rectangle was asked for, and before
        // the session arrives in the window.
        co_await restoreWindowPosition(context_, type, windowId, remoteId);
      }
      co_await callNewSession(context_, callKind, windowId, msg);
      // Some kinds' windows show themselves.
      if (const WindowKind* kind = windowKind(callKind); kind == nullptr || !kind->showsItself) {
        co_await WindowController::fromWindowId(context_, windowId).show();
      }
      // Moves the id from the inactive to the active list, so that the next session does not take
      // this window as a free one.
      co_await registerActiveWindow(windowId);
      co_return MultiWindowCallResult{};
    }
  }
  // The flag tells newSessionWindow to leave out the default frame and the centring when a screen
  // rectangle was given.
  co_await newSessionWindow(type, remoteId, request, windows, screenRect.has_value());
  co_return MultiWindowCallResult{};
}

// Creates the window with msg as its start argument and records its id. The list passed in must be
// the stored one for this kind, or later lookups will not find the window.
TiedTask<int> PendrellMultiWindowManager::newSessionWindow(WindowType type, QString remoteId,
                                                           QString msg, QList<int>* windows,
                                                           bool withScreenRect) {
  const WindowController window = co_await DesktopMultiWindow::createWindow(context_, msg);
  const int windowId = window.windowId();
  // Issued one after another; none is awaited.
  spawn(window.setInitBackgroundColor(QColor(0, 0, 0, 255)), QStringLiteral("newSessionWindow"));
  if (!withScreenRect) {
    // The size grows with the id, so that windows do not cover one another exactly: id 1 gives
    // 1300 by 740 and id 3 gives 1340 by 780. Centring then replaces the origin (0, 0).
    spawn(window.setFrame(QRectF(0, 0, 1280 + 20 * windowId, 720 + 20 * windowId)),
          QStringLiteral("newSessionWindow"));
    spawn(window.center(), QStringLiteral("newSessionWindow"));
  }
  spawn(window.setTitle(getWindowNameWithId(context_, remoteId, type)),
        QStringLiteral("newSessionWindow"));
  spawn(registerActiveWindow(windowId), QStringLiteral("newSessionWindow"));
  windows->append(windowId);
  co_return windowId;
}

// A plain function and no coroutine: both lists are up to date when it returns, even if the task
// is not awaited. The task covers only the run of the listeners.
QCoro::Task<void> PendrellMultiWindowManager::registerActiveWindow(int windowId) {
  insertUnique(activeWindowIds_, windowId);
  inactiveWindowIds_.removeAll(windowId);
  return notifyActiveWindow();
}

QCoro::Task<void> PendrellMultiWindowManager::unregisterActiveWindow(int windowId) {
  activeWindowIds_.removeAll(windowId);
  // The main window is not filed as inactive, because that list is used to find sub-windows for
  // reuse.
  if (windowId != 0) insertUnique(inactiveWindowIds_, windowId);
  return notifyActiveWindow();
}

void PendrellMultiWindowManager::registerActiveWindowListener(ActiveWindowListener listener) {
  activeWindowListeners_.append(std::move(listener));
}

// Runs the listeners one after another, each to its end. One that throws ends the run, and one
// that registers another listener makes the length check fail.
TiedTask<void> PendrellMultiWindowManager::notifyActiveWindow() {
  const qsizetype length = activeWindowListeners_.size();
  for (qsizetype i = 0; i < length; ++i) {
    if (activeWindowListeners_.size() != length)
      throw ConcurrentModificationError(
          "Concurrent modification during iteration: the active-window listeners changed");
    // The listener is kept for its whole run, whatever happens to the list.
    const ActiveWindowListener listener = activeWindowListeners_[i];
    co_await listener();
  }
  if (activeWindowListeners_.size() != length)
    throw ConcurrentModificationError(
        "Concurrent modification during iteration: the active-window listeners changed");
}

QCoro::Task<void> PendrellMultiWindowManager::closeAllSubWindows() {
  // Every kind at once; the first failure is raised once all are done.
  std::vector<QCoro::Task<void>> running;
  // Main is part of this range too, but closeWindows returns at once for it.
  for (int i = 0; i <= windowTypeIndex(WindowType::Unknown); ++i)
    running.push_back(closeWindows(windowTypeFromIndex(i)));
  std::exception_ptr failure;
  for (QCoro::Task<void>& task : running) {
    // Later tasks are still awaited after a failure, so no closing is abandoned halfway.
    try {
      co_await std::move(task);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

TiedTask<void> PendrellMultiWindowManager::closeWindows(WindowType type) {
  if (type == WindowType::Main) co_return;
  QList<int>* windows = &findWindowsByType(type);
  if (windows->isEmpty()) co_return;
  const qsizetype length = windows->size();
  const WindowKind* kind = windowKind(type);
  const bool keepsLastFrameOnly = kind != nullptr && kind->keepsLastFrameOnly;
  for (qsizetype i = 0; i < length; ++i) {
    checkLength(*windows, length);
    const int windowId = (*windows)[i];
    // Some kinds keep only the last window's frame.
    if (!keepsLastFrameOnly || i == length - 1) {
      debugPrint(QStringLiteral("closing multi window, type: %1 id: %2")
                     .arg(windowTypeText(type))
                     .arg(windowId));
      try {
        // At once: the program may end right after the windows are closed.
        co_await saveWindowPosition(context_, type, windowId, /*flush=*/true);
      } catch (const OwnerGone&) {
        // OwnerGone has to get past the catch-all below, which would log it and carry on.
        throw;
      } catch (...) {
        debugPrint(QStringLiteral("Failed to save window position of %1, %2")
                       .arg(windowId)
                       .arg(exceptionText(std::current_exception())));
      }
    }
    try {
      const WindowController window = WindowController::fromWindowId(context_, windowId);
      // The prevention is lifted and awaited before the close request, as otherwise the window
      // could refuse to close.
      co_await window.setPreventClose(false);
      co_await window.close();
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      debugPrint(exceptionText(std::current_exception()));
      // A failed close ends the work for this kind: its later windows are left alone and its list
      // is not cleared.
      co_return;
    }
    // Removed directly and not through unregisterActiveWindow, so no listener runs in the middle
    // of the closing and the id does not become inactive.
    activeWindowIds_.removeAll(windowId);
  }
  checkLength(*windows, length);
  // The list is emptied only at the end, because the loop's length check requires it to stay
  // unchanged until then.
  clearWindowType(type);
}

void PendrellMultiWindowManager::clearWindowType(WindowType type) {
  findWindowsByType(type).clear();
}

QCoro::Task<void> PendrellMultiWindowManager::moveTabToNewWindow(int windowId, QString peerId,
                                                                 QString sessionId,
                                                                 WindowType type) {
  Json msg = Json::object();
  msg["type"] = windowTypeIndex(type);
  msg["id"] = peerId.toStdString();
  msg["tab_window_id"] = windowId;
  msg["session_id"] = sessionId.toStdString();
  // Only the tabs of a peer's screen move.
  if (const WindowKind* kind = windowKind(type); kind != nullptr && kind->showsScreen) {
    // Tabs are switched off for this call, so the moved session goes to an inactive window or a
    // new one and not into another open window as a tab.
    co_await newSessionIn(false, type, type, peerId, &findWindowsByType(type), msg);
  }
}

TiedTask<void> PendrellMultiWindowManager::openMonitorSession(int windowId, QString peerId,
                                                              int display, int displayCount,
                                                              std::optional<QRectF> screenRect,
                                                              int windowType) {
  // The screen kind asked for; anything else opens a remote desktop.
  WindowType screenKind = windowTypeFromIndex(windowType);
  if (const WindowKind* kind = windowKind(screenKind); kind == nullptr || !kind->showsScreen)
    screenKind = WindowType::RemoteDesktop;
  QList<int>* windows = &findWindowsByType(screenKind);
  if (windows->size() > 1) {
    // Built before the wait: a braced temporary inside an awaited expression is destroyed twice
    // by this compiler.
    const calls::DisplaySession query{peerId, display};
    // Asked only when there is more than one window of this kind; a yes from one of them ends the
    // request.
    const bool shown = co_await anyWindowShows<calls::ActiveDisplaySession>(windows, query,
                                                                            /*newestFirst=*/false);
    if (shown) co_return;
  }
  Json displays = Json::array();
  // Display -1 stands for all of them: with a displayCount of 3 the list is [0, 1, 2], while
  // display 2 gives [2].
  if (display == -1) {
    for (int i = 0; i < displayCount; ++i) displays.push_back(i);
  } else {
    displays.push_back(display);
  }
  Json msg = Json::object();
  msg["type"] = windowType;
  msg["id"] = peerId.toStdString();
  msg["tab_window_id"] = windowId;
  msg["display"] = display;
  msg["displays"] = displays;
  if (screenRect) msg["screen_rect"] = screenRectJson(*screenRect);
  // The kind asked for decides the saved position and the title, screenKind the window list and
  // the call. They differ only when the kind asked for shows no screen.
  co_await newSessionIn(false, windowTypeFromIndex(windowType), screenKind, peerId, windows,
                        std::move(msg), screenRect);
}

TiedTask<QStringList> PendrellMultiWindowManager::getOtherRemoteWindowCoords(int windowId) {
  QStringList coords;
  QList<int>& windows = findWindowsByType(WindowType::RemoteDesktop);
  const qsizetype length = windows.size();
  for (qsizetype i = 0; i < length; ++i) {
    checkLength(windows, length);
    const int id = windows[i];
    if (id == windowId || !activeWindowIds_.contains(id)) continue;
    // Unlike asks, this lets a failed call through to the caller. An absent answer is skipped, so
    // there may be fewer results than windows.
    const std::optional<QString> answer =
        co_await callWindow<calls::RemoteWindowCoords>(context_, id, {});
    if (answer) coords << *answer;
  }
  checkLength(windows, length);
  co_return coords;
}

// The counterpart for a sub-window: it asks the main window, id 0, and turns the texts it gets
// back into coordinates.
QCoro::Task<QList<RemoteWindowCoords>>
PendrellMultiWindowManager::getOtherRemoteWindowCoordsFromMain() {
  QList<RemoteWindowCoords> coords;
  try {
    const QStringList answer = co_await callWindow<calls::OtherRemoteWindowCoords>(
        context_, 0, context_.bootWindowId().value_or(-1));
    for (const QString& item : answer) {
      const QJsonDocument object = QJsonDocument::fromJson(item.toUtf8());
      // Caught below like a failed call: the error is logged, and the items read before it are
      // still returned.
      if (!object.isObject()) throw std::runtime_error("an item is not a JSON object");
      coords << RemoteWindowCoords::fromJson(object.object());
    }
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get other remote window coords: ") +
               exceptionText(std::current_exception()));
  }
  co_return coords;
}

}  // namespace orvanta
