#include "desktop_home_page.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "common/multi_window_helpers.h"
#include "common/window_context.h"
#include "common/window_frame.h"
#include "engine.h"
#include "utils/debug_print.h"
#include "utils/desktop_multi_window.h"
#include "utils/multi_window_manager.h"
#include "utils/spawn.h"

namespace orvanta {

namespace {

QCoro::Task<void> nothing() {
  co_return;
}

std::optional<int> integerArgument(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return int(value.toLongLong());
    default:
      return std::nullopt;
  }
}

// A decimal integer text, as a whole.
std::optional<int> parseInteger(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<WindowType> windowTypeByName(const QString& name) {
  for (int i = 0; i <= windowTypeIndex(WindowType::Unknown); ++i) {
    const WindowType type = windowTypeFromIndex(i);
    if (windowTypeName(type) == name) return type;
  }
  return std::nullopt;
}

std::optional<QString> optionalText(const QVariant& value) {
  return value.metaType().id() == QMetaType::QString ? std::optional<QString>(value.toString())
                                                     : std::nullopt;
}

std::optional<bool> optionalBool(const QVariant& value) {
  return value.metaType().id() == QMetaType::Bool ? std::optional<bool>(value.toBool())
                                                  : std::nullopt;
}

bool flag(const QVariantMap& map, const char* key) {
  return optionalBool(map.value(QLatin1String(key))).value_or(false);
}

}  // namespace

DesktopHomePage::DesktopHomePage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  auto* layout = new QHBoxLayout(this);
  idField_ = new QLineEdit(this);
  idField_->setObjectName(QStringLiteral("RemoteIdField"));
  connectButton_ = new QPushButton(QStringLiteral("Connect"), this);
  layout->addWidget(idField_, 1);
  layout->addWidget(connectButton_);
  connect(connectButton_, &QPushButton::clicked, this, [this] {
    if (context_)
      spawn(orvanta::connect(*context_, this, idField_->text()), QStringLiteral("connect"));
  });

  QPointer<WindowContext> ctx(&context);
  uniLinks_ = listenUniLinks(context);
  DesktopMultiWindow::setMethodHandler(context, [ctx](MethodCall call, int fromWindowId) {
    return mainWindowMethodHandler(ctx, std::move(call), fromWindowId);
  });
  if (Engine* engine = context.engine();
      engine != nullptr && engine->claimOnce(QStringLiteral("activeWindowListener"))) {
    context.pendrellWinManager().registerActiveWindowListener([ctx]() -> QCoro::Task<void> {
      if (!ctx) return nothing();
      return onActiveWindowChanged(*ctx);
    });
  }
}

QCoro::Task<QVariant> DesktopHomePage::mainWindowMethodHandler(QPointer<WindowContext> ctx,
                                                               MethodCall call, int fromWindowId) {
  if (!ctx) co_return QVariant();
  const QString& method = call.method;
  if (method != QLatin1String("bump_mouse")) {
    logWindowCall(QStringLiteral("[Main]"), call, fromWindowId);
  }
  PendrellMultiWindowManager& manager = ctx->pendrellWinManager();
  if (method == QLatin1String(kWindowEventShow) || method == QLatin1String(kWindowEventHide)) {
    const std::optional<int> id =
        integerArgument(call.arguments.toMap().value(QStringLiteral("id")));
    if (!id) co_return QVariant();
    if (method == QLatin1String(kWindowEventShow)) {
      co_await manager.registerActiveWindow(*id);
    } else {
      co_await manager.unregisterActiveWindow(*id);
    }
    co_return QVariant();
  }
  if (method == QLatin1String("connect")) {
    const QVariantMap a = call.arguments.toMap();
    ConnectOptions options;
    options.isFileTransfer = flag(a, "isFileTransfer");
    options.isViewCamera = flag(a, "isViewCamera");
    options.isTerminal = flag(a, "isTerminal");
    options.isTcpTunneling = flag(a, "isTcpTunneling");
    options.isRDP = flag(a, "isRDP");
    options.password = optionalText(a.value(QStringLiteral("password")));
    options.isSharedPassword = optionalBool(a.value(QStringLiteral("isSharedPassword")));
    options.connToken = optionalText(a.value(QStringLiteral("connToken")));
    co_await connectMainDesktop(*ctx, a.value(QStringLiteral("id")).toString(),
                                flag(a, "forceRelay"), options);
    co_return QVariant();
  }
  if (method == QLatin1String("open_monitor_session")) {
    const QJsonObject args = QJsonDocument::fromJson(call.arguments.toString().toUtf8()).object();
    const QVariantMap map = args.toVariantMap();
    co_await manager.openMonitorSession(args.value(QStringLiteral("window_id")).toInt(),
                                        args.value(QStringLiteral("peer_id")).toString(),
                                        args.value(QStringLiteral("display")).toInt(),
                                        args.value(QStringLiteral("display_count")).toInt(),
                                        parseParamScreenRect(map),
                                        args.value(QStringLiteral("window_type")).toInt());
    co_return QVariant();
  }
  if (method == QLatin1String("move_tab_to_new_window")) {
    const QStringList parts = call.arguments.toString().split(QLatin1Char(','));
    const QString idText = parts.value(0);
    const std::optional<int> windowId = parseInteger(idText);
    if (!windowId) {
      debugPrint(QStringLiteral("Failed to parse window id '") + idText +
                 QStringLiteral("': FormatException: Invalid radix-10 number"));
      co_return QVariant();
    }
    const QString typeText = parts.value(3);
    const std::optional<WindowType> type = windowTypeByName(typeText);
    if (!type) {
      debugPrint(QStringLiteral("Failed to parse window type '") + typeText +
                 QStringLiteral("': Invalid argument (name): No enum value with that name: \"") +
                 typeText + QStringLiteral("\""));
      co_return QVariant();
    }
    co_await manager.moveTabToNewWindow(*windowId, parts.value(1), parts.value(2), *type);
    co_return QVariant();
  }
  if (method == QLatin1String("remote_window_coords")) {
    const std::optional<int> windowId = parseInteger(call.arguments.toString());
    if (!windowId) co_return QVariant();
    const QStringList coords = co_await manager.getOtherRemoteWindowCoords(*windowId);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& c : coords) list.push_back(c.toStdString());
    co_return QString::fromStdString(list.dump());
  }
  if (method == QLatin1String("get_screen_list")) {
    const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
    co_return screenListJson(screens);
  }
  if (method == QLatin1String("rebuild")) {
    reloadCurrentWindow(*ctx);
    co_return QVariant();
  }
  co_return QVariant();
}

}  // namespace orvanta
