/*
 * Checks "native_ui" events and turns "register_ui_entry" into a titled row widget held by
 * PluginUiManager. onEvent validates the fields before it calls the handler of an action, so a
 * malformed event raises an error and leaves the table as it was. The table holds guarded pointers
 * and deletes only widgets that have no parent.
 */
#include "shell/dialogs/native_ui_handler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <utility>

#include "base/debug_print.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// Checks a callback number (required) and its user data (0 by default) without keeping either.
void checkCallback(const EventMap& event, const char* key) {
  auto cb = event.find(key);
  if (cb == event.end() || !cb->is_number_integer())
    throw EventValueError(std::string("\"") + key + "\" is not an integer");
  // A missing or null "user_data" passes as the default.
  auto data = event.find("user_data");
  if (data != event.end() && !data->is_null() && !data->is_number_integer())
    throw EventValueError("\"user_data\" is not an integer");
}

}  // namespace

PluginUiManager::~PluginUiManager() {
  for (const QPointer<QWidget>& entry : std::as_const(entries_)) {
    // An entry placed in a layout or window belongs to its parent, which deletes it.
    if (entry && entry->parent() == nullptr) delete entry.data();
  }
}

void PluginUiManager::registerEntry(const QString& title, QWidget* entry) {
  QPointer<QWidget> old = entries_.value(title);
  entries_.insert(title, entry);
  // Registering the same widget again must not delete it. An old entry with a parent only leaves
  // the table.
  if (old && old != entry && old->parent() == nullptr) old->deleteLater();
}

bool NativeUiHandler::onEvent(const EventMap& event) {
  if (eventTextOr(event, "name") != QLatin1String("native_ui")) return false;
  const QString action = eventTextOr(event, "action");
  if (action == QLatin1String("select_peers")) {
    checkCallback(event, "cb");
    onSelectPeers();
    return true;
  }
  if (action == QLatin1String("register_ui_entry")) {
    checkCallback(event, "on_tap_cb");
    QString title;
    auto t = event.find("title");
    // A missing or null title stays empty, so untitled entries share one key and a later one
    // replaces the earlier.
    if (t != event.end() && !t->is_null()) {
      if (!t->is_string()) throw EventValueError("\"title\" is not a text");
      title = fromStd(t->get<std::string>());
    }
    onRegisterUiEntry(title);
    return true;
  }
  return false;
}

void NativeUiHandler::onSelectPeers() {
  // No peer chooser: the request is taken and never answered.
  debugPrint(QStringLiteral("native_ui: select_peers dropped, no peer chooser"));
}

void NativeUiHandler::onRegisterUiEntry(const QString& title) {
  // Created without a parent, so the table is responsible for it until it is placed somewhere.
  auto* entry = new QWidget;
  entry->setObjectName(QStringLiteral("PluginUiEntry"));
  entry->setFixedHeight(25);
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(plainLabel(title), 1);
  auto* chevron = new QToolButton;
  chevron->setArrowType(Qt::RightArrow);
  chevron->setAutoRaise(true);
  chevron->setIconSize(QSize(12, 12));
  row->addWidget(chevron);
  entries_.registerEntry(title, entry);
}

}  // namespace orvanta
