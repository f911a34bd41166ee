/*
 * Connects one remote terminal of a session to the emulator that shows it. Events enter through
 * handleTerminalResponse; output in them is decoded, held as text until the view has a size, then
 * queued in feed_ and written in slices on a time budget, so that the event loop keeps turning.
 * Input and size changes go the other way, to the session's core, with input waiting in
 * pendingInput_ until an "opened" event succeeds. Calls to the core are coroutines that log their
 * failures but let OwnerGone through. After dispose, events, input and output are ignored.
 */
#include "terminal/model/terminal_model.h"

#include <QElapsedTimer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <array>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/time_limit.h"
#include "context/platform_ffi.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/session_dialogs_api.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_emulator.h"

namespace orvanta {

namespace {

// The messages below spell these seconds out, so a changed limit needs its message changed too.
constexpr std::chrono::seconds kOpenTimeout{5};
constexpr std::chrono::seconds kCloseTimeout{3};
const char kOpenTimeoutMessage[] = "sessionOpenTerminal timed out after 5 seconds";
const char kCloseTimeoutMessage[] = "sessionCloseTerminal timed out after 3 seconds";

// A string comes without quotes; any other value comes as its JSON text, so null reads "null" and
// a list keeps its brackets.
QString jsonValueText(const EventMap& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

QString typeName(const EventMap& value) {
  return QString::fromLatin1(value.type_name());
}

// Reads an integer key the way the terminal events carry it: a number, or a text holding one.
int intFromEvt(const EventMap& evt, const char* key) {
  // A missing key, a text that is no number and a value of another type all give 0, which callers
  // cannot tell from a real 0; only the log says why.
  const QString name = QString::fromLatin1(key);
  const auto it = evt.is_object() ? evt.find(key) : evt.end();
  if (it == evt.end()) {
    debugPrint(QStringLiteral("[TerminalModel] Event does not contain ") + name);
    return 0;
  }
  const EventMap& v = *it;
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    // An integer outside int, such as 3000000000, is not cut down: it falls through to the last
    // message and gives 0.
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return int(n);
  }
  if (v.is_string()) {
    const QString text = QString::fromStdString(v.get<std::string>());
    if (const auto n = parseDecimalInt(text)) return *n;
    debugPrint(QStringLiteral("[TerminalModel] Failed to parse ") + name +
               QStringLiteral(" as integer: ") + text +
               QStringLiteral(". Expected a numeric string."));
    return 0;
  }
  debugPrint(QStringLiteral("[TerminalModel] Unexpected ") + name + QStringLiteral(" type: ") +
             typeName(v) + QStringLiteral(", value: ") + jsonValueText(v) +
             QStringLiteral(". Expected int or String."));
  return 0;
}

// Base64 of the plainest form (groups of four of the alphabet, the last one padded with at most
// two '=' over zero bits), decoded at a few times the speed of Qt's decoder: a flood of terminal
// output is tens of megabytes of it. Nothing for any other text, which Qt's decoder judges.
std::optional<QByteArray> plainBase64(const std::string& text) {
  // Built once, on first use. The byte '=' has the value -1 as well, so padding anywhere but at
  // the end counts as invalid.
  static const std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[uint8_t(alphabet[i])] = int8_t(i);
    return values;
  }();
  const size_t size = text.size();  // a multiple of four
  if (size == 0) return QByteArray();
  // "TWE=" has pad 1 and gives 4 / 4 * 3 - 1 = 2 bytes; "TQ==" has pad 2 and gives 1. Looking two
  // characters back relies on the length being a multiple of four.
  const size_t pad = text[size - 1] != '=' ? 0 : text[size - 2] == '=' ? 2 : 1;
  QByteArray out(qsizetype(size / 4 * 3 - pad), Qt::Uninitialized);
  char* o = out.data();
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  // A padded last group stays out of the loop, since its '=' would mark the whole text as invalid.
  const size_t whole = pad ? size - 4 : size;
  int32_t invalid = 0;  // negative once a byte outside the alphabet came
  for (size_t i = 0; i < whole; i += 4) {
    const int32_t a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]],
                  d = kValues[in[i + 3]];
    // The -1 of a bad byte sets the sign bit, and no later OR clears it: one test after the loop
    // replaces a branch for each byte.
    invalid |= a | b | c | d;
    // Four values of six bits make three bytes: "TWFu" is 19, 22, 5 and 46, together 0x4D616E,
    // which is "Man".
    const auto v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    *o++ = char(v >> 16);
    *o++ = char(v >> 8);
    *o++ = char(v);
  }
  if (invalid < 0) return std::nullopt;
  if (pad == 0) return out;
  const int32_t a = kValues[in[size - 4]], b = kValues[in[size - 3]];
  // With two '=' the third value is set to 0, because the -1 of '=' would fail the test below.
  const int32_t c = pad == 1 ? kValues[in[size - 2]] : 0;
  // Bits that fall outside the last byte must be zero. In "TQ==" the Q is 16, whose low four bits
  // are zero, so it decodes to "M"; in "TR==" the R is 17, so the text is left to Qt's decoder.
  if ((a | b | c) < 0 || (pad == 2 ? (b & 0xF) : (c & 0x3)) != 0) return std::nullopt;
  const auto v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
  *o++ = char(v >> 16);
  if (pad == 1) *o++ = char(v >> 8);
  return out;
}

// Strict Base64 (RFC 4648, padded): the whole text is of its alphabet (a byte outside it, also
// one of a longer UTF-8 character, fails the decoding).
std::optional<QByteArray> strictBase64(const std::string& text) {
  // Must come first: plainBase64 reads in groups of four and would run past the end of a text of
  // another length.
  if (text.size() % 4 != 0) return std::nullopt;
  if (std::optional<QByteArray> plain = plainBase64(text)) return plain;
  // The raw-data wrapper copies nothing, which is fine here because text outlives the call.
  const auto result = QByteArray::fromBase64Encoding(
      QByteArray::fromRawData(text.data(), qsizetype(text.size())),
      QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

}  // namespace

FFI* TerminalModel::ffi() const {
  return ffi_;
}

TerminalModel::TerminalModel(FFI& ffi, int terminalId, QObject* parent)
    : QObject(parent),
      peerId_(ffi.id()),
      ffi_(&ffi),
      terminalId_(terminalId),
      terminal_(new TerminalEmulator(kHistoryLines, this)) {
  // Both callbacks capture this without any guard, so they must not outlive the model; the
  // destructor clears them.
  terminal_->onOutput = [this](const QString& text) { handleInput(text); };
  terminal_->onResize = [this](int columns, int rows, int cellWidth, int cellHeight) {
    handleResize(columns, rows, cellWidth, cellHeight);
  };
}

TerminalModel::~TerminalModel() {
  terminal_->onOutput = nullptr;
  terminal_->onResize = nullptr;
}

// Takes whatever text the emulator puts out. It is dropped while writeSlice replays old output,
// sent at once when the terminal is open, and otherwise kept for processBufferedInputAsync.
void TerminalModel::handleInput(const QString& text) {
  if (suppressGeneratedInput_ || isDisposed_) return;
  if (isOpened_) {
    spawn(sendInput(text), QStringLiteral("terminal input"));
    return;
  }
  debugPrint(QStringLiteral("[TerminalModel] Terminal not opened yet, buffering input"));
  pendingInput_ << text;
}

// The text is taken by value: the coroutine may still need it after the caller's string is gone.
TiedTask<void> TerminalModel::sendInput(QString text) {
  if (!ffi_) co_return;
  try {
    co_await core(ffi_->context()).sessionSendTerminalInput(ffi_->sessionId(), terminalId_, text);
  } catch (const OwnerGone&) {
    // Must get past the catch-all below, which would log it as a failed send and let the coroutine
    // run on. The other coroutines here do the same.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalModel] Error sending terminal input: ") +
               exceptionText(std::current_exception()));
  }
}

void TerminalModel::handleResize(int columns, int rows, int cellWidth, int cellHeight) {
  const QString dims =
      QStringLiteral("%1x%2 (pixel: %3x%4)").arg(columns).arg(rows).arg(cellWidth).arg(cellHeight);
  // A view without a real size yet is ignored altogether: it neither releases held output nor
  // reaches the remote side.
  if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
    debugPrint(QStringLiteral("[TerminalModel] Invalid terminal dimensions: ") + dims);
    return;
  }
  debugPrint(QStringLiteral("[TerminalModel] Terminal resized to ") + dims);
  if (onViewResize) onViewResize(columns, rows, cellWidth, cellHeight);
  // The first valid size is what starts the release of the output held by writeToTerminal.
  if (!viewReady_) scheduleMarkViewReady();
  // Before the terminal is open there is nothing to resize: openTerminal reads the size from the
  // emulator itself. Mind the order, rows first here and columns first in this method's own
  // parameters.
  if (isOpened_) spawn(resizeRemote(rows, columns), QStringLiteral("terminal resize"));
}

TiedTask<void> TerminalModel::resizeRemote(int rows, int columns) {
  if (!ffi_) co_return;
  try {
    co_await core(ffi_->context())
        .sessionResizeTerminal(ffi_->sessionId(), terminalId_, quint32(rows), quint32(columns));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalModel] Error resizing terminal: ") +
               exceptionText(std::current_exception()));
  }
}

// Only asks for the terminal: isOpened_ turns true when the "opened" event arrives, not when this
// call returns. With force, a terminal already open is asked for again.
TiedTask<void> TerminalModel::openTerminal(bool force) {
  if (isOpened_ && !force) co_return;
  if (!ffi_) co_return;
  // A view that has not been laid out may have no rows or columns, so defaults stand in;
  // handleResize sends the real size once the terminal is open.
  const int rows = terminal_->rows() < 1 ? kDefaultRows : terminal_->rows();
  const int columns = terminal_->columns() < 1 ? kDefaultColumns : terminal_->columns();
  debugPrint(QStringLiteral("[TerminalModel] Opening terminal %1, sessionId: %2, size: %3x%4")
                 .arg(terminalId_)
                 .arg(ffi_->sessionId().toString(QUuid::WithoutBraces))
                 .arg(columns)
                 .arg(rows));
  try {
    co_await withTimeLimit(
        core(ffi_->context())
            .sessionOpenTerminal(ffi_->sessionId(), terminalId_, quint32(rows), quint32(columns)),
        kOpenTimeout, QString::fromLatin1(kOpenTimeoutMessage));
    debugPrint(QStringLiteral("[TerminalModel] sessionOpenTerminal called successfully"));
  } catch (const OwnerGone&) {
    throw;
  } catch (const TimeLimitError& e) {
    debugPrint(QStringLiteral("[TerminalModel] Error calling sessionOpenTerminal: ") +
               QString::fromUtf8(e.what()));
    // Only a timeout is shown to the user; other failures of the call are just logged. The text
    // waits like any output if the view is not ready.
    writeToTerminal(QStringLiteral("Failed to open terminal: Connection timeout\r\n"));
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalModel] Error calling sessionOpenTerminal: ") +
               exceptionText(std::current_exception()));
  }
}

void TerminalModel::onReady() {
  if (ffi_) ffi_->dialogs().dismissAll();
  // The lambda captures nothing and gets the model as a parameter, because a coroutine's frame
  // keeps its parameters but not the captures of a lambda that is already destroyed.
  spawn(
      [](Tied<TerminalModel> model) -> TiedTask<void> {
        try {
          // Passing isOpened() as force means the early return for an open terminal is not taken:
          // a session that becomes ready again asks for its terminal again.
          co_await model->openTerminal(model->isOpened());
        } catch (const OwnerGone&) {
          throw;
        } catch (...) {
          debugPrint(QStringLiteral("[TerminalModel] Error opening terminal: ") +
                     exceptionText(std::current_exception()));
        }
      }(this),
      QStringLiteral("terminal open"));
}

TiedTask<void> TerminalModel::closeTerminal() {
  if (!isOpened_ || !ffi_) co_return;
  try {
    co_await withTimeLimit(
        core(ffi_->context()).sessionCloseTerminal(ffi_->sessionId(), terminalId_), kCloseTimeout,
        QString::fromLatin1(kCloseTimeoutMessage));
    debugPrint(QStringLiteral("[TerminalModel] sessionCloseTerminal called successfully"));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalModel] Error calling sessionCloseTerminal: ") +
               exceptionText(std::current_exception()));
  }
  // Reached after a timeout or a failed call too, so the model counts as closed whatever the
  // remote side answered. OwnerGone leaves before this and touches no member.
  isOpened_ = false;
  emit changed();
}

int TerminalModel::getTerminalIdFromEvt(const EventMap& evt) {
  return intFromEvt(evt, "terminal_id");
}

int TerminalModel::getExitCodeFromEvt(const EventMap& evt) {
  return intFromEvt(evt, "exit_code");
}

// Accepts a boolean or the text "true" in any case. Everything else is false, so a number 1 counts
// as failure.
bool TerminalModel::getSuccessFromEvt(const EventMap& evt) {
  const auto it = evt.is_object() ? evt.find("success") : evt.end();
  if (it == evt.end()) {
    debugPrint(QStringLiteral("[TerminalModel] Event does not contain success"));
    return false;
  }
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string())
    return QString::fromStdString(it->get<std::string>()).toLower() == QLatin1String("true");
  debugPrint(QStringLiteral("[TerminalModel] Unexpected success type: ") + typeName(*it) +
             QStringLiteral(", value: ") + jsonValueText(*it) +
             QStringLiteral(". Expected bool or String."));
  return false;
}

void TerminalModel::handleTerminalResponse(const EventMap& evt) {
  if (isDisposed_) return;
  // A type that matches one of the names below proves that evt is an object, so the handlers look
  // up their keys without testing again. Unknown types are passed over silently.
  const auto typeIt = evt.is_object() ? evt.find("type") : evt.end();
  const QString type = typeIt != evt.end() && typeIt->is_string()
                           ? QString::fromStdString(typeIt->get<std::string>())
                           : QString();
  const int id = getTerminalIdFromEvt(evt);
  if (id != terminalId_) {
    debugPrint(QStringLiteral("[TerminalModel] Ignoring event for terminal %1 (not mine)").arg(id));
    return;
  }
  if (type == QLatin1String("opened")) {
    handleTerminalOpened(evt);
  } else if (type == QLatin1String("data")) {
    handleTerminalData(evt);
  } else if (type == QLatin1String("closed")) {
    handleTerminalClosed(evt);
  } else if (type == QLatin1String("error")) {
    handleTerminalError(evt);
  }
}

void TerminalModel::handleTerminalOpened(const EventMap& evt) {
  const bool success = getSuccessFromEvt(evt);
  const auto messageIt = evt.find("message");
  const QString message = messageIt == evt.end() ? QString() : jsonValueText(*messageIt);
  const auto serviceIt = evt.find("service_id");
  const QString serviceId =
      serviceIt == evt.end() ? QStringLiteral("null") : jsonValueText(*serviceIt);
  debugPrint(QStringLiteral("[TerminalModel] Terminal opened response: success=") +
             (success ? QStringLiteral("true") : QStringLiteral("false")) +
             QStringLiteral(", message=") + message + QStringLiteral(", service_id=") + serviceId);
  // A refused opening leaves isOpened_ and the buffered input as they were, so a later successful
  // one still sends that input.
  if (!success) {
    writeToTerminal(QStringLiteral("Failed to open terminal: ") + message + QStringLiteral("\r\n"));
    return;
  }
  // Set before the buffered input is sent: text that comes from now on goes straight to sendInput
  // and no longer into pendingInput_.
  isOpened_ = true;
  const auto replayIt = evt.find("replay_terminal_output");
  // Either the flag or this exact message announces that the next data event replays earlier
  // output. Queries in it must not make the emulator send replies to the shell again. Each
  // successful opening sets this anew, so an unused mark does not linger.
  suppressNextData_ =
      (replayIt != evt.end() && replayIt->is_boolean() && replayIt->get<bool>()) ||
      message == QLatin1String("Reconnected to existing terminal with pending output");
  // The emulator may have its size already, with no further resize to come that would release the
  // held output.
  if (!viewReady_ && terminal_->columns() > 0 && terminal_->rows() > 0) scheduleMarkViewReady();
  spawn(processBufferedInputAsync(), QStringLiteral("terminal buffered input"));

  // Terminals the peer kept for this client that no tab shows yet.
  QList<int> restore;
  const auto keptIt = evt.find("persistent_sessions");
  if (keptIt != evt.end() && keptIt->is_array() && ffi_) {
    // Entries that are no integer or do not fit an int are skipped one by one, without giving up
    // the rest of the list.
    for (const EventMap& entry : *keptIt) {
      if (!entry.is_number_integer()) continue;
      const auto n = entry.get<int64_t>();
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) continue;
      // A terminal that already has a model in this session is left out, so it is not restored a
      // second time.
      if (!ffi_->model<SessionTerminals>().terminalModels().contains(int(n))) restore << int(n);
    }
  }
  if (restore.isEmpty() || !ffi_) return;
  WindowContext& context = ffi_->context();
  const std::optional<int> windowId = context.bootWindowId();
  if (!windowId) return;
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["peer_id"] = peerId_.toStdString();
  request["persistent_sessions"] = nlohmann::ordered_json::array();
  for (int n : restore) request["persistent_sessions"].push_back(n);
  spawn(callWindow<calls::RestoreTerminalSessions>(context, *windowId,
                                                   QString::fromStdString(request.dump())),
        QStringLiteral("restore_terminal_sessions"));
}

TiedTask<void> TerminalModel::processBufferedInputAsync() {
  // The queue is copied and emptied before the first co_await, so nothing that changes
  // pendingInput_ in the meantime can disturb the loop or send a text twice.
  const QStringList queued = pendingInput_;
  pendingInput_.clear();
  try {
    for (const QString& text : queued) {
      if (!ffi_) break;
      // The inner try is for a single text: when one fails to go out, the next are still sent, in
      // the order they were typed.
      try {
        co_await core(ffi_->context())
            .sessionSendTerminalInput(ffi_->sessionId(), terminalId_, text);
      } catch (const OwnerGone&) {
        throw;
      } catch (...) {
        debugPrint(QStringLiteral("[TerminalModel] Error sending buffered input: ") +
                   exceptionText(std::current_exception()));
      }
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalModel] Error processing buffered input: ") +
               exceptionText(std::current_exception()));
  }
  // This is also how listeners learn that the terminal opened, since handleTerminalOpened emits
  // nothing itself. It comes even when no input was waiting.
  emit changed();
}

std::optional<QByteArray> TerminalModel::decodeDataBytes(const EventMap& data) {
  if (data.is_string()) {
    // Only Base64: a text taken as it is when it does not decode would turn plain text that
    // happens to be valid Base64 into garbage, and hide a peer that sends the wrong form.
    return strictBase64(data.get_ref<const std::string&>());
  }
  if (data.is_array()) {
    QByteArray bytes;
    bytes.reserve(qsizetype(data.size()));
    for (const EventMap& b : data) {
      // One entry that is no integer refuses the whole list. An integer keeps its low eight bits,
      // so 321 gives the byte 65.
      if (!b.is_number_integer()) return std::nullopt;
      bytes.append(char(uint8_t(b.get<int64_t>())));
    }
    return bytes;
  }
  return std::nullopt;
}

std::optional<QString> TerminalModel::decodeData(const EventMap& data) {
  const std::optional<QByteArray> bytes = decodeDataBytes(data);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

void TerminalModel::handleTerminalData(const EventMap& evt) {
  const auto it = evt.find("data");
  if (it == evt.end()) return;
  // Taken and cleared before decoding: the mark covers one data event, even one that turns out to
  // be unreadable. An event without "data" returned above and leaves it set.
  const bool suppress = suppressNextData_;
  suppressNextData_ = false;
  if (!it->is_string() && !it->is_array()) {
    debugPrint(QStringLiteral("[TerminalModel] Unknown data type: ") + typeName(*it));
    return;
  }
  // The writes are inside the try as well, since they can run the emulator right away through
  // drainFeed.
  try {
    const std::optional<QByteArray> bytes = decodeDataBytes(*it);
    if (!bytes) {
      debugPrint(QStringLiteral("[TerminalModel] Failed to process terminal data: ") +
                 (it->is_string() ? QStringLiteral("the text is not Base64")
                                  : QStringLiteral("the list holds a value that is no byte")));
      return;
    }
    // Well-formed UTF-8 reads the same as text and as bytes: a shown terminal takes it as it
    // came, without the round trip through UTF-16 that a flood of output would pay for every
    // byte. Malformed bytes take the round trip, which turns them into U+FFFD.
    if (viewReady_ && QByteArrayView(*bytes).isValidUtf8()) {
      writeTerminalBytes(*bytes, suppress);
      return;
    }
    writeToTerminal(QString::fromUtf8(*bytes), suppress);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("[TerminalModel] Failed to process terminal data: ") +
               QString::fromUtf8(e.what()));
  }
}

void TerminalModel::handleTerminalClosed(const EventMap& evt) {
  writeToTerminal(
      QStringLiteral("\r\nTerminal closed with exit code: %1\r\n").arg(getExitCodeFromEvt(evt)));
  // Input typed from here on is buffered again and goes out if the terminal is reopened.
  isOpened_ = false;
  emit changed();
  // Comes last, so that nothing here uses the model once the callback has run.
  if (onTerminalClosed) onTerminalClosed();
}

void TerminalModel::handleTerminalError(const EventMap& evt) {
  const auto it = evt.find("message");
  const QString message = it == evt.end() ? QStringLiteral("Unknown error") : jsonValueText(*it);
  writeToTerminal(QStringLiteral("\r\nTerminal error: ") + message + QStringLiteral("\r\n"));
}

// Until the view is ready, text and its suppress flag wait in two lists that must stay in step:
// whatever adds to or removes from one does the same to the other. Lengths count UTF-16 units, not
// bytes.
void TerminalModel::writeToTerminal(const QString& text, bool suppressTerminalOutput) {
  if (viewReady_) {
    writeTerminalChunk(text, suppressTerminalOutput);
    return;
  }
  // One text that fills the limit alone pushes out everything before it, and only its end is kept.
  if (text.size() >= kMaxPendingOutput) {
    pendingOutput_ = QStringList{text.right(kMaxPendingOutput)};
    pendingOutputSuppress_ = QList<bool>{suppressTerminalOutput};
    pendingOutputLength_ = kMaxPendingOutput;
    return;
  }
  pendingOutput_ << text;
  pendingOutputSuppress_ << suppressTerminalOutput;
  pendingOutputLength_ += int(text.size());
  // Whole chunks go, oldest first. With a limit of 100, chunks of 60 and 30 waiting and 20 added,
  // the sum is 110: the 60 goes and 50 stay.
  while (pendingOutputLength_ > kMaxPendingOutput && pendingOutput_.size() > 1) {
    pendingOutputLength_ -= int(pendingOutput_.takeFirst().size());
    pendingOutputSuppress_.removeFirst();
  }
}

void TerminalModel::writeTerminalChunk(const QString& text, bool suppress) {
  writeTerminalBytes(text.toUtf8(), suppress);
}

void TerminalModel::writeTerminalBytes(const QByteArray& bytes, bool suppress) {
  if (bytes.isEmpty() || isDisposed_) return;
  feed_.push_back({bytes, suppress});
  // feedBytes_ is the sum of the unread bytes (size less offset) over all of feed_. Code that
  // takes bytes out or puts them back must keep it so, as capFeed relies on it.
  feedBytes_ += bytes.size();
  if (feedBytes_ > kMaxFeedBytes) capFeed();
  // Output that is already waiting goes first; otherwise this goes in at once, up to the budget.
  if (feed_.size() == 1 && !feedScheduled_) drainFeed();
}

// Drops the oldest waiting bytes until the rest fits. With a limit of 100 and chunks of 10 and 110
// waiting, the excess is 20: the 10 go whole, then the first 10 of the next chunk, or slightly
// more to reach a character's start.
void TerminalModel::capFeed() {
  qsizetype dropped = 0;
  while (feedBytes_ > kMaxFeedBytes && !feed_.empty()) {
    FeedChunk& front = feed_.front();
    const qsizetype left = front.bytes.size() - front.offset;
    const qsizetype excess = feedBytes_ - kMaxFeedBytes;
    if (left <= excess) {
      feedBytes_ -= left;
      dropped += left;
      feed_.pop_front();
      continue;
    }
    // The start of the chunk goes, up to the start of a character.
    qsizetype skip = excess;
    while (skip < left && (uint8_t(front.bytes[front.offset + skip]) & 0xC0) == 0x80) ++skip;
    front.offset += skip;
    feedBytes_ -= skip;
    dropped += skip;
    // A chunk whose remainder was all continuation bytes is used up by the skip and must not stay
    // as an empty front.
    if (front.offset >= front.bytes.size()) feed_.pop_front();
  }
  if (dropped == 0) return;
  // Only the first drop is logged; drainFeed reports the total and resets it once the queue is
  // empty.
  if (droppedFeedBytes_ == 0)
    debugPrint(QStringLiteral("[TerminalModel] Output comes faster than the terminal takes it in: "
                              "%1 bytes of the oldest waiting output dropped")
                   .arg(dropped));
  droppedFeedBytes_ += dropped;
}

void TerminalModel::drainFeed() {
  // Cleared first, so that the flag stands for a turn still to come and not for the one running.
  feedScheduled_ = false;
  QElapsedTimer clock;
  clock.start();
  // The cap below is twice the last slice, so this half lets the first one reach kFirstSliceBytes.
  qsizetype last = kFirstSliceBytes / 2;
  while (!feed_.empty() && !isDisposed_) {
    const double left = kFeedBudgetMs - clock.nsecsElapsed() / 1e6;
    if (left <= 0) {
      // The rest in the next turn of the event loop: input and repaints come in between.
      feedScheduled_ = true;
      // The flag is tested again when the timer fires: dispose clears it, which turns a timer
      // already posted into a no-op.
      QTimer::singleShot(0, this, [this] {
        if (feedScheduled_) drainFeed();
      });
      return;
    }
    // What fits in half the time left at the last rate, and at most twice the last slice: the
    // rate moves from slice to slice, and output of another kind may cost far more.
    const double fits = std::min(feedRate_ * left / 2, double(2 * last));
    const qsizetype size =
        qsizetype(std::clamp(fits, double(kMinFeedSliceBytes), double(kMaxFeedSliceBytes)));
    bool suppress = false;
    const QByteArray slice = takeSlice(size, suppress);
    const qint64 before = clock.nsecsElapsed();
    writeSlice(slice, suppress);
    // The floor keeps the rate finite when the clock barely moves: 1000 bytes in 0.01 ms count as
    // 20000 bytes per millisecond, not 100000.
    const double ms = std::max(0.05, (clock.nsecsElapsed() - before) / 1e6);
    // From a feedRate_ of 1000, a measured 400 makes it 400 at once, while a measured 3000 makes
    // it 2000.
    const double rate = double(slice.size()) / ms;
    // Slower than thought: the new rate at once; faster: half way to it.
    feedRate_ = rate < feedRate_ ? rate : (feedRate_ + rate) / 2;
    // A slice can be short just because the queue or a run of equal flags ended; the minimum keeps
    // that from choking the growth of the next one.
    last = std::max<qsizetype>(slice.size(), kMinFeedSliceBytes);
  }
  if (feed_.empty() && droppedFeedBytes_ > 0) {
    debugPrint(QStringLiteral("[TerminalModel] The terminal caught up; %1 bytes of output were "
                              "dropped")
                   .arg(droppedFeedBytes_));
    droppedFeedBytes_ = 0;
  }
}

// Needs a non-empty feed_. Joins chunks up to size bytes, but only those with the same suppress
// flag, because writeSlice applies one flag to the whole slice. Bytes given back at the end keep
// that flag and their place at the front.
QByteArray TerminalModel::takeSlice(qsizetype size, bool& suppress) {
  suppress = feed_.front().suppress;
  QByteArray slice;
  while (!feed_.empty() && feed_.front().suppress == suppress && slice.size() < size) {
    FeedChunk& chunk = feed_.front();
    const qsizetype take = std::min(size - slice.size(), chunk.bytes.size() - chunk.offset);
    if (slice.isEmpty() && chunk.offset == 0 && take == chunk.bytes.size()) {
      slice = chunk.bytes;  // shared, not copied
    } else {
      if (slice.isEmpty()) slice.reserve(std::min(size, feedBytes_));
      slice.append(chunk.bytes.constData() + chunk.offset, take);
    }
    chunk.offset += take;
    feedBytes_ -= take;
    if (chunk.offset >= chunk.bytes.size()) feed_.pop_front();
  }
  // Slices end between characters: the emulator library garbles a UTF-8 sequence that comes in
  // two writes. The cut-off start of a character goes back to the front of the queue.
  if (!feed_.empty() && feed_.front().suppress == suppress) {
    const FeedChunk& next = feed_.front();
    // A continuation byte at the front means that the cut fell inside a character. With "a" and C3
    // in the slice and A9 waiting, C3 goes back, "a" is written, and the next slice starts with C3
    // A9.
    if (next.offset < next.bytes.size() && (uint8_t(next.bytes[next.offset]) & 0xC0) == 0x80) {
      qsizetype lead = slice.size() - 1;
      for (int n = 0; n < 3 && lead > 0 && (uint8_t(slice.at(lead)) & 0xC0) == 0x80; ++n) --lead;
      // A lead at index 0 stays: giving it back would empty the slice, and drainFeed would take
      // the same bytes again without end.
      if (lead > 0 && (uint8_t(slice.at(lead)) & 0xC0) == 0xC0) {
        feed_.push_front({slice.mid(lead), suppress});
        feedBytes_ += slice.size() - lead;
        slice.truncate(lead);
      }
    }
  }
  // Nor just before a mark that joins the character before it: that character goes back too.
  if (!feed_.empty() && feed_.front().suppress == suppress) {
    const FeedChunk& next = feed_.front();
    // Four bytes hold the longest UTF-8 character; only the first character decoded from them is
    // looked at.
    const QByteArrayView rest(next.bytes.constData() + next.offset,
                              std::min<qsizetype>(4, next.bytes.size() - next.offset));
    const QString first = QString::fromUtf8(rest);
    const char32_t c = first.isEmpty() ? 0 : first.toUcs4().value(0);
    if (c != 0 && c != 0xFFFD && TerminalEmulator::joinsPrevious(c)) {
      // Back to the start of the last character that joins nothing (a few characters at most).
      qsizetype cut = slice.size();
      // With "abe" in the slice and a combining accent waiting, one step back finds "e", which
      // joins nothing: "e" goes back and "ab" is written. The count bounds the search through a
      // long run of marks.
      for (int n = 0; n < 8 && cut > 0; ++n) {
        qsizetype lead = cut - 1;
        while (lead > 0 && (uint8_t(slice.at(lead)) & 0xC0) == 0x80) --lead;
        const QString ch = QString::fromUtf8(slice.constData() + lead, cut - lead);
        cut = lead;
        if (ch.isEmpty() || !TerminalEmulator::joinsPrevious(ch.toUcs4().value(0))) break;
      }
      // As above, the slice is never emptied: when the search reaches its start, it is written as
      // it is.
      if (cut > 0 && cut < slice.size()) {
        feed_.push_front({slice.mid(cut), suppress});
        feedBytes_ += slice.size() - cut;
        slice.truncate(cut);
      }
    }
  }
  return slice;
}

// With suppress, replies the emulator makes during the write reach handleInput while
// suppressGeneratedInput_ is set and are dropped there. The former value is put back, also when
// the write throws; otherwise typed input would stay blocked.
void TerminalModel::writeSlice(const QByteArray& bytes, bool suppress) {
  if (!suppress) {
    terminal_->writeUtf8(bytes);
    return;
  }
  const bool remembered = suppressGeneratedInput_;
  suppressGeneratedInput_ = true;
  try {
    terminal_->writeUtf8(bytes);
  } catch (...) {
    suppressGeneratedInput_ = remembered;
    throw;
  }
  suppressGeneratedInput_ = remembered;
}

void TerminalModel::scheduleMarkViewReady() {
  if (isDisposed_ || viewReady_ || viewReadyScheduled_) return;
  // Keeps a burst of resizes from posting more than one timer.
  viewReadyScheduled_ = true;
  // After the frame that lays the view out: the next turn of the loop.
  QTimer::singleShot(0, this, [this] {
    viewReadyScheduled_ = false;
    if (isDisposed_ || viewReady_) return;
    // The size is read again, since it may have changed between the posting and this turn.
    if (terminal_->columns() > 0 && terminal_->rows() > 0) markViewReady();
  });
}

void TerminalModel::markViewReady() {
  // Set before the flush, so that new output goes to the feed and no longer to the lists emptied
  // below.
  viewReady_ = true;
  if (pendingOutput_.isEmpty()) return;
  debugPrint(QStringLiteral("[TerminalModel] Flushing %1 buffered chars (%2 chunks)")
                 .arg(pendingOutputLength_)
                 .arg(pendingOutput_.size()));
  // Moved out before writing: a write can call out of the model, and dispose clears these lists,
  // which would pull them from under the loop.
  const QStringList chunks = std::exchange(pendingOutput_, {});
  const QList<bool> flags = std::exchange(pendingOutputSuppress_, {});
  pendingOutputLength_ = 0;
  for (qsizetype i = 0; i < chunks.size(); ++i) writeTerminalChunk(chunks[i], flags[i]);
}

void TerminalModel::dispose() {
  if (isDisposed_) return;
  // Set before anything is cleared, so that code reached from here on already sees a disposed
  // model. A second call does nothing.
  isDisposed_ = true;
  feed_.clear();
  feedBytes_ = 0;
  droppedFeedBytes_ = 0;
  feedScheduled_ = false;
  pendingInput_.clear();
  pendingOutput_.clear();
  pendingOutputSuppress_.clear();
  pendingOutputLength_ = 0;
  viewReadyScheduled_ = false;
  suppressNextData_ = false;
  onViewResize = nullptr;
  onTerminalClosed = nullptr;
  // Cuts off all listeners of changed, so a coroutine that finishes later can still emit it
  // without reaching them.
  disconnect(this, &TerminalModel::changed, nullptr, nullptr);
}

}  // namespace orvanta
