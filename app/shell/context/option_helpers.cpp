/*
 * Turns the text settings kept by the core into booleans and back, and answers questions that
 * depend on them. Reads take the text from one of the core's stores and pass it through
 * option2bool; writes go through bool2option, whose result also depends on whether the client is a
 * custom build. Both directions sort keys by the same name rules, so a key added to one must suit
 * the other. The last part decides whether a settings area may be blocked and keeps a caller's
 * flag in step with recent mouse input.
 */
#include "shell/context/option_helpers.h"

#include <QPointer>
#include <chrono>
#include <cmath>

#include "base/delay.h"
#include "base/spawn.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/window_context.h"

namespace orvanta {

namespace {

// Keys whose default is off: true only when exactly "Y".
bool isOffByDefault(const QString& key) {
  return key.startsWith(QLatin1String("allow-")) || key == QLatin1String("stop-service") ||
         key == QLatin1String("direct-server") || key == QLatin1String("force-always-relay");
}

// These two keys start with "enable-" but are written as an explicit "Y" or "N" in either build.
// On a standard build, switching on "enable-udp-punch" stores "Y", while other "enable-" keys
// store the empty text.
bool isPunchKey(const QString& key) {
  return key == QLatin1String("enable-udp-punch") || key == QLatin1String("enable-ipv6-punch");
}

// How recent the core's last mouse input must be for the area to count as controlled.
constexpr qint64 kRemoteMouseWindowMs = 120;

}  // namespace

// An absent value takes the key's default: the empty text reads as true for an "enable-" key and
// as false for an "allow-" key, since only "N" turns the first off and only "Y" turns the second
// on.
bool option2bool(const QString& key, const QString& value) {
  if (key.startsWith(QLatin1String("enable-"))) return value != QLatin1String("N");
  if (isOffByDefault(key)) return value == QLatin1String("Y");
  return value != QLatin1String("N");
}

// Must give a text that option2bool reads back as the same value. On a standard build, false for
// "stop-service" gives the empty text, which is not "Y" and so reads as false; a custom build
// gives "N" with the same reading.
QString bool2option(const QString& key, bool value, bool customClient) {
  const BuildDefaults defaults = buildDefaults(customClient);
  if (key.startsWith(QLatin1String("enable-")) && !isPunchKey(key))
    return value ? defaults.optionYes : QStringLiteral("N");
  if (isOffByDefault(key)) return value ? QStringLiteral("Y") : defaults.optionNo;
  return value ? QStringLiteral("Y") : QStringLiteral("N");
}

QString bool2option(WindowContext& context, const QString& key, bool value) {
  return bool2option(key, value, context.isCustomClient());
}

BuildDefaults buildDefaults(bool customClient) {
  // A standard build gets a table of empty texts, so a setting at its default is stored as empty.
  if (!customClient) return {};
  return BuildDefaults{
      .optionYes = QStringLiteral("Y"),
      .optionNo = QStringLiteral("N"),
      .optionLang = QStringLiteral("default"),
      .optionTheme = QStringLiteral("system"),
      .optionWhitelist = QStringLiteral(","),
      .optionApproveMode = QStringLiteral("password-click"),
      .optionAccessMode = QStringLiteral("custom"),
  };
}

QString defaultOptionYes(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionYes;
}
QString defaultOptionNo(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionNo;
}
QString defaultOptionLang(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionLang;
}
QString defaultOptionTheme(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionTheme;
}
QString defaultOptionWhitelist(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionWhitelist;
}
QString defaultOptionApproveMode(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionApproveMode;
}
QString defaultOptionAccessMode(WindowContext& context) {
  return buildDefaults(context.isCustomClient()).optionAccessMode;
}

// The key is taken by value because it is used again after the await, when a caller's reference
// might be gone.
QCoro::Task<bool> mainGetBoolOption(Tied<WindowContext> context, QString key) {
  const QString value = co_await core(*context).mainGetOption(key);
  co_return option2bool(key, value);
}

bool mainGetBoolOptionSync(WindowContext& context, const QString& key) {
  return option2bool(key, core(context).mainGetOptionSync(key));
}

QCoro::Task<void> mainSetBoolOption(Tied<WindowContext> context, QString key, bool value) {
  const QString text = bool2option(*context, key, value);
  co_await core(*context).mainSetOption(key, text);
}

bool mainGetLocalBoolOptionSync(WindowContext& context, const QString& key) {
  return option2bool(key, core(context).mainGetLocalOption(key));
}

QCoro::Task<void> mainSetLocalBoolOption(Tied<WindowContext> context, QString key, bool value) {
  const QString text = bool2option(*context, key, value);
  co_await core(*context).mainSetLocalOption(key, text);
}

bool mainGetPeerBoolOptionSync(WindowContext& context, const QString& peerId, const QString& key) {
  return option2bool(key, core(context).mainGetPeerOptionSync(peerId, key));
}

bool isOptionFixed(WindowContext& context, const QString& key) {
  return core(context).mainIsOptionFixed(key);
}

bool isUnlockPinDisabled(WindowContext& context) {
  return core(context).mainGetBuildinOption(QStringLiteral("disable-unlock-pin")) ==
         QLatin1String("Y");
}

bool isChangeIdDisabled(WindowContext& context) {
  return core(context).mainGetBuildinOption(QStringLiteral("disable-change-id")) ==
         QLatin1String("Y");
}

bool isChangePermanentPasswordDisabled(WindowContext& context) {
  return core(context).mainGetBuildinOption(QStringLiteral("disable-change-permanent-password")) ==
         QLatin1String("Y");
}

bool whitelistNotEmpty(WindowContext& context) {
  const QString whitelist = core(context).mainGetOptionSync(QStringLiteral("whitelist"));
  // A lone "," counts as no entry because it is the custom build's default whitelist text.
  return !whitelist.isEmpty() && whitelist != QLatin1String(",");
}

// The stored setting is the opposite of the argument: on = true writes false to "stop-service".
QCoro::Task<void> start_service(Tied<WindowContext> context, bool on) {
  spawn(mainSetBoolOption(context, QStringLiteral("stop-service"), !on),
        QStringLiteral("start_service"));
  co_return;
}

QCoro::Task<bool> callMainCheckSuperUserPermission(Tied<WindowContext> context) {
  co_return co_await core(*context).mainCheckSuperUserPermission();
}

// The control permissions decide first; only when they answer neither "true" nor "false" do the
// access mode and then the modification option count. An access mode other than "view" or "full"
// leaves the decision to that option.
TiedTask<bool> canBeBlocked(Tied<WindowContext> context) {
  const QString byPermissions = co_await core(*context).mainGetCommon(
      QStringLiteral("is-remote-modify-enabled-by-control-permissions"));
  if (byPermissions == QLatin1String("true")) co_return false;
  if (byPermissions == QLatin1String("false")) co_return true;
  const QString accessMode = co_await core(*context).mainGetOption(QStringLiteral("access-mode"));
  const bool allowModification =
      co_await mainGetBoolOption(*context, QStringLiteral("allow-remote-config-modification"));
  if (accessMode == QLatin1String("view")) co_return true;
  if (accessMode == QLatin1String("full")) co_return false;
  co_return !allowModification;
}

// Tied to the window; the flag belongs to a widget that may go first, so it is asked for before
// each write.
TiedTask<void> shouldBeBlocked(Tied<WindowContext> context, QPointer<Observable<bool>> flag,
                               BlockUse use) {
  // A refusal from use clears the flag at once and skips the mouse check, so an earlier block does
  // not linger.
  if (use) {
    const bool allowed = co_await use();
    if (!flag) co_return;
    if (!allowed) {
      flag->setValue(false);
      co_return;
    }
  }
  // Taken before the wait so that the 120 ms spent waiting do not count as age. With t = 10000 and
  // a mouse time of 9950 the difference is 50 and the flag becomes true; with 9800 it is 200 and
  // the flag becomes false. Input that arrives during the wait gives a negative difference, which
  // also blocks.
  const qint64 t = context->nowMs();
  co_await core(*context).mainCheckMouseTime();
  co_await delay(std::chrono::milliseconds(kRemoteMouseWindowMs));
  const double mouseTime = co_await core(*context).mainGetMouseTime();
  if (!flag) co_return;
  const double sinceMouse = static_cast<double>(t) - mouseTime;
  // A difference that is not a number does not block.
  flag->setValue(!std::isnan(sinceMouse) && sinceMouse < kRemoteMouseWindowMs);
}

}  // namespace orvanta
