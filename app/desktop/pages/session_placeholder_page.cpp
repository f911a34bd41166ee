#include "session_placeholder_page.h"

#include <QJsonArray>
#include <QVBoxLayout>

#include "common/shared_state.h"
#include "common/widgets/remote_input.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "utils/spawn.h"

namespace orvanta {

namespace {

std::optional<int> intParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  bool ok = false;
  const int n = v.toInt(&ok);
  return v.isValid() && !v.isNull() && ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QString> textParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

std::optional<bool> boolParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toBool();
}

}  // namespace

SessionPlaceholderPage::SessionPlaceholderPage(WindowContext& context, QString peerId,
                                               QVariantMap params, bool viewCamera, QWidget* parent)
    : QWidget(parent), context_(context), peerId_(std::move(peerId)) {
  setObjectName(QStringLiteral("SessionPage"));
  // The remote page view is black under the peer's screen; until there is one, the page
  // covers it with the window's own background.
  setAutoFillBackground(true);
  label_ = new QLabel(peerId_);
  label_->setAlignment(Qt::AlignCenter);
  // The peer's states exist before the session starts: its events write them.
  initSharedStates(context.locator(), peerId_);

  std::optional<QUuid> sessionId;
  if (const auto text = textParam(params, QStringLiteral("session_id"))) {
    const QUuid id(*text);
    if (!id.isNull()) sessionId = id;
  }
  ffi_ = std::make_shared<FFI>(context, sessionId);
  FFI::StartOptions options;
  options.forceRelay = boolParam(params, QStringLiteral("forceRelay"));
  options.isSharedPassword = boolParam(params, QStringLiteral("isSharedPassword"));
  options.password = textParam(params, QStringLiteral("password"));
  options.isViewCamera = viewCamera;
  options.switchUuid = textParam(params, QStringLiteral("switch_uuid"));
  options.connToken = textParam(params, QStringLiteral("connToken"));
  options.tabWindowId = intParam(params, QStringLiteral("tab_window_id"));
  options.display = intParam(params, QStringLiteral("display"));
  if (params.value(QStringLiteral("displays")).isValid()) {
    QList<int> displays;
    for (const QVariant& d : params.value(QStringLiteral("displays")).toList())
      displays << d.toInt();
    options.displays = displays;
  }
  // Keys and pointer over the view go to the peer; the view hands the keyboard back when it
  // loses the focus, and parks the remote pointer on the screen's edge when the pointer leaves.
  InputModel& input = ffi_->inputModel();
  QWidget* view = label_;
  if (viewCamera) {
    view = new CameraRawPointerMouseRegion(input, label_, {});
  } else {
    QPointer<InputModel> model(&input);
    view = new RawPointerMouseRegion(input, label_,
                                     {.onEnter = nullptr,
                                      .onExit =
                                          [model](QPointF position) {
                                            if (model) model->tryMoveEdgeOnExit(position);
                                          },
                                      .onPointerDown = nullptr},
                                     QCursor(Qt::ArrowCursor));
    view = new RawKeyFocusScope(input, view, [model](bool focused) {
      if (model) model->enterOrLeave(focused);
    });
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  // The page takes the size the window gives it, as the text alone did.
  layout->setSizeConstraint(QLayout::SetNoConstraint);

  FfiModel& model = ffi_->ffiModel();
  connect(&model, &FfiModel::changed, this, &SessionPlaceholderPage::describe);
  connect(&model, &FfiModel::peerInfoReplaced, this, &SessionPlaceholderPage::describe);
  spawn(ffi_->start(peerId_, std::move(options)), QStringLiteral("session start"));
}

SessionPlaceholderPage::~SessionPlaceholderPage() {
  // Nothing stays held on the peer once the page is gone.
  ffi_->inputModel().enterOrLeave(false);
  // The session object lives until its close is done.
  std::shared_ptr<FFI> ffi = ffi_;
  disconnect(&ffi->ffiModel(), nullptr, this, nullptr);
  spawn([](std::shared_ptr<FFI> session) -> QCoro::Task<void> { co_await session->close(); }(ffi),
        QStringLiteral("session close"));
  removeSharedStates(context_.locator(), peerId_);
}

void SessionPlaceholderPage::describe() {
  const PeerInfo& pi = ffi_->ffiModel().pi();
  if (!pi.isSet.value()) {
    label_->setText(peerId_);
    return;
  }
  label_->setText(QStringLiteral("%1\n%2 (%3), %4 display(s)")
                      .arg(peerId_, pi.hostname, pi.platform)
                      .arg(pi.displayCount()));
}

}  // namespace orvanta
