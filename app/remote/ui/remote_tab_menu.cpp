/*
 * Decides which rows a session tab's menu offers, turns them into popup entries and words the
 * connection and fingerprint texts. tabMenuEntries() works on plain facts and callbacks and leaves
 * the texts as translation keys; tabMenuItems() then translates them and wraps the actions for the
 * popup. The text functions build on one another, with connectionTooltip() joining the results of
 * getConnectionText() and fingerprintShown(). Nothing is kept between calls.
 */
#include "remote/ui/remote_tab_menu.h"

#include <QClipboard>
#include <QGuiApplication>

#include "context/translation.h"
#include "shell/dialogs/toast.h"

namespace orvanta {

namespace {

constexpr int kFingerprintLineLength = 40;

bool granted(const std::optional<bool>& permission) {
  return permission.value_or(true);
}

TabMenuEntry button(const char* text, std::function<void()> action, bool dismissOnClicked) {
  return TabMenuEntry{.kind = TabMenuEntry::Kind::button,
                      .text = QString::fromLatin1(text),
                      .action = std::move(action),
                      .dismissOnClicked = dismissOnClicked};
}

}  // namespace

// The toolbar, fingerprint and close rows are added without looking at their actions, the others
// only when theirs is set. A camera tab alone in its window therefore gets four entries: the
// toolbar row, the divider, the fingerprint row and the close row.
QList<TabMenuEntry> tabMenuEntries(const TabMenuFacts& facts, const TabMenuActions& actions) {
  QList<TabMenuEntry> entries;
  entries << button(facts.toolbarHidden ? "Show Toolbar" : "Hide Toolbar", actions.switchToolbar,
                    false);
  if (facts.tabCount > 1 && actions.moveTabToNewWindow)
    entries << button("Move tab to new window", actions.moveTabToNewWindow, false);
  if (facts.remote) {
    // The names are compared exactly, case included, so an empty or differently written platform
    // gets no restart row.
    const bool desktopPlatform = facts.platform == QLatin1String("Linux") ||
                                 facts.platform == QLatin1String("Windows") ||
                                 facts.platform == QLatin1String("Mac OS");
    if (granted(facts.restartPermission) && desktopPlatform && actions.restartRemoteDevice)
      entries << button("Restart remote device", actions.restartRemoteDevice, true);
    // Both rows send input to the peer, so a view-only session or a refused keyboard permission
    // drops them together.
    if (granted(facts.keyboardPermission) && !facts.viewOnly) {
      if (actions.insertLock) entries << button("Insert Lock", actions.insertLock, true);
      // Linux gets this row whatever sasEnabled says. A Windows peer with sasEnabled false is
      // offered the lock row but not this one.
      if ((facts.platform == QLatin1String("Linux") || facts.sasEnabled) &&
          actions.insertCtrlAltDel)
        entries << button("Insert Ctrl + Alt + Del", actions.insertCtrlAltDel, true);
    }
  }
  entries << TabMenuEntry{.kind = TabMenuEntry::Kind::divider};
  entries << button("Copy Fingerprint", actions.copyFingerprint, true);
  entries << button("Close", actions.close, false);
  return entries;
}

MenuEntries tabMenuItems(WindowContext& context, const QList<TabMenuEntry>& entries) {
  MenuEntries items;
  for (const TabMenuEntry& entry : entries) {
    if (entry.kind == TabMenuEntry::Kind::divider) {
      items.push_back(std::make_shared<MenuEntryDivider>());
      continue;
    }
    // Every row leaves the menu: the rows that do not close it on the click close it from their
    // action, which the user sees the same way.
    auto button = MenuEntryButton::text(
        translate(context, entry.text),
        [run = entry.action] {
          // run is a copy of the action, so the item works after the list of entries is gone. With
          // an empty action the click only closes the menu.
          if (run) run();
        },
        /*dismissOnClicked=*/true);
    // The object name is the untranslated key, so a row can be found by the same name in every
    // language.
    button->setObjectName(entry.text);
    items.push_back(std::move(button));
  }
  return items;
}

QString getConnectionText(WindowContext& context, bool secure, bool direct,
                          const QString& streamType) {
  const char* key = nullptr;
  if (secure) {
    key = direct ? "Direct and encrypted connection" : "Relayed and encrypted connection";
  } else {
    key = direct ? "Direct and unencrypted connection" : "Relayed and unencrypted connection";
  }
  const QString text = translate(context, QString::fromLatin1(key));
  // The type is put in untranslated: a relayed, encrypted connection of type "Relay" reads
  // "Relayed and encrypted connection (TCP)" when the text has no other translation.
  const QString shownType =
      streamType == QLatin1String("Relay") ? QStringLiteral("TCP") : streamType;
  if (shownType.isEmpty()) return text;
  return text + QStringLiteral(" (") + shownType + QLatin1Char(')');
}

QString fingerprintShown(const QString& fingerprint) {
  if (fingerprint.isEmpty()) return QStringLiteral("N/A");
  // At most one break is made: 64 characters give lines of 40 and 24, and 100 give lines of 40 and
  // 60.
  if (fingerprint.size() <= kFingerprintLineLength) return fingerprint;
  // Every character stays: a print that the user compares must not lose one at the break.
  return fingerprint.left(kFingerprintLineLength) + QLatin1Char('\n') +
         fingerprint.mid(kFingerprintLineLength);
}

QString connectionTooltip(WindowContext& context, bool secure, bool direct,
                          const QString& streamType, const QString& fingerprint) {
  return getConnectionText(context, secure, direct, streamType) + QLatin1Char('\n') +
         translate(context, QStringLiteral("Fingerprint")) + QStringLiteral(":\n") +
         fingerprintShown(fingerprint);
}

void onCopyFingerprint(WindowContext& context, const QString& fingerprint) {
  // Returning here leaves what the clipboard held before untouched.
  if (fingerprint.isEmpty()) {
    showToast(context, translate(context, QStringLiteral("no fingerprints")));
    return;
  }
  // The clipboard gets the print as it is, without the line break that fingerprintShown() puts in,
  // so a pasted print can be compared as one piece.
  QGuiApplication::clipboard()->setText(fingerprint);
  showToast(context,
            fingerprint + QLatin1Char('\n') + translate(context, QStringLiteral("Copied")));
}

}  // namespace orvanta
