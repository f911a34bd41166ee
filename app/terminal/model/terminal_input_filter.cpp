#include "terminal/model/terminal_input_filter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace orvanta {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;
constexpr char kBel = 0x07;

void appendParams(const std::vector<TerminalInputFilter::Param>& params, size_t from, size_t to,
                  QByteArray& out) {
  for (size_t i = from; i < to; ++i) {
    if (params[i].value >= 0) out += QByteArray::number(params[i].value);
    if (i + 1 < to) out += params[i].more ? ':' : ';';
  }
}

}  // namespace

void TerminalInputFilter::reset() {
  state_ = State::Ground;
  dcs_.clear();
  startSequence();
}

void TerminalInputFilter::releaseDcs(QByteArray& out) {
  out += "\x1bP";
  if (dcs_.startsWith("$q")) {
    static const QByteArray known[] = {"", "m", "r", "s", " q", "\"q"};
    const QByteArray request = dcs_.mid(2);
    out += "$q";
    if (std::find(std::begin(known), std::end(known), request) != std::end(known)) out += request;
  } else {
    out += dcs_;
  }
  out += "\x1b\\";
  dcs_.clear();
}

void TerminalInputFilter::startSequence() {
  leader_.clear();
  intermediates_.clear();
  params_.clear();
  paramStarted_ = false;
  invalid_ = false;
}

size_t TerminalInputFilter::sgrGroupEnd(const std::vector<Param>& params, size_t i) {
  const size_t n = params.size();
  if (params[i].more) {
    // A group of sub-parameters: up to the first that no other follows.
    while (i < n && params[i].more) ++i;
    return std::min(n, i + 1);
  }
  const int v = params[i].value;
  if ((v == 38 || v == 48 || v == 58) && i + 1 < n && !params[i + 1].more) {
    if (params[i + 1].value == 5) return std::min(n, i + 3);
    if (params[i + 1].value == 2) return std::min(n, i + 5);
  }
  return i + 1;
}

void TerminalInputFilter::appendSgr(const std::vector<Param>& params, QByteArray& out) {
  if (params.empty()) {
    out += "\x1b[m";
    return;
  }
  size_t start = 0;
  size_t i = 0;
  const auto flush = [&](size_t end) {
    if (end <= start) return;
    out += "\x1b[";
    appendParams(params, start, end, out);
    out += 'm';
  };
  while (i < params.size()) {
    const size_t end = sgrGroupEnd(params, i);
    if (end - i > size_t(kMaxParams)) {
      flush(i);
      start = end;
    } else if (end - start > size_t(kMaxParams)) {
      flush(i);
      start = i;
    }
    i = end;
  }
  flush(params.size());
}

void TerminalInputFilter::finishCsi(char final, QByteArray& out) {
  if (invalid_) return;
  if (final == 'm' && leader_.isEmpty() && intermediates_.isEmpty()) {
    if (onSgr) {
      onSgr(params_, out);
    } else {
      appendSgr(params_, out);
    }
    return;
  }
  // A repeat of the last character is written out here: the emulator library can spin on the
  // sequence itself.
  if (final == 'b' && leader_.isEmpty() && intermediates_.isEmpty()) {
    const int count = params_.empty() || params_.front().value <= 0
                          ? 1
                          : std::min(params_.front().value, kMaxRepeat);
    for (int r = 0; r < count && !lastGlyph_.isEmpty(); ++r)
      appendText(lastGlyph_.constData(), lastGlyph_.size(), out);
    if (onFull && out.size() > kMaxOutputBytes) onFull(out);
    return;
  }
  // The switch between 132 and 80 columns: the view sets the width, so only what the switch
  // does besides is done: the margins reset, the screen cleared and the cursor home.
  if (leader_ == "?" && intermediates_.isEmpty() && (final == 'h' || final == 'l')) {
    const auto column = [](const Param& p) { return p.value == 3; };
    if (std::any_of(params_.begin(), params_.end(), column)) {
      params_.erase(std::remove_if(params_.begin(), params_.end(), column), params_.end());
      for (Param& p : params_) p.more = false;
      if (!params_.empty()) finishCsi(final, out);
      out += "\x1b[r\x1b[2J\x1b[H";
      return;
    }
  }
  // No other sequence has a use for so many parameters: the first ones are kept.
  if (params_.size() > size_t(kMaxParams)) {
    params_.resize(size_t(kMaxParams));
    params_.back().more = false;
  }
  out += "\x1b[";
  out += leader_;
  appendParams(params_, 0, params_.size(), out);
  out += intermediates_;
  out += final;
}

void TerminalInputFilter::appendText(const char* data, qsizetype size, QByteArray& out) {
  qsizetype from = 0;
  for (qsizetype k = 0; k < size; ++k) {
    const auto b = uint8_t(data[k]);
    if (b < 0x80) continue;
    if (b == 0xC2) {
      leadOfC1_ = true;
    } else if (b < 0xA0 && leadOfC1_) {
      // The byte that makes a C1 control of the lead before it: left out, and the lead with it
      // when it is still here (otherwise the library shows it as a bad character).
      out.append(data + from, k - from);
      from = k + 1;
      if (out.endsWith('\xc2')) {
        out.chop(1);
        leadOfC1_ = false;
      }
    } else {
      leadOfC1_ = false;
    }
  }
  out.append(data + from, size - from);
}

void TerminalInputFilter::feed(const char* data, qsizetype size, QByteArray& out) {
  qsizetype i = 0;
  while (i < size) {
    const char c = data[i];
    const auto u = uint8_t(c);
    switch (state_) {
      case State::Ground: {
        // Text runs pass whole; only escapes need a look.
        const void* esc = std::memchr(data + i, kEsc, size_t(size - i));
        const qsizetype end = esc ? static_cast<const char*>(esc) - data : size;
        appendText(data + i, end - i, out);
        if (end > i) {
          qsizetype k = end - 1;
          while (k > i && (uint8_t(data[k]) & 0xC0) == 0x80) --k;
          const auto lead = uint8_t(data[k]);
          if (lead >= 0x20 && lead != 0x7F) lastGlyph_ = QByteArray(data + k, end - k);
        }
        i = end;
        if (esc) {
          state_ = State::Escape;
          startSequence();
          ++i;
        }
        continue;
      }
      case State::Escape:
      case State::EscIntermediate:
        if (c == kEsc) {
          state_ = State::Escape;
          startSequence();
        } else if (c == kCan || c == kSub) {
          state_ = State::Ground;
        } else if (u < 0x20) {
          out += c;  // controls inside a sequence take effect at once
        } else if (u >= 0x80) {
          state_ = State::Ground;
          continue;  // not part of a sequence: read again as text
        } else if (u == 0x7F) {
          // ignored
        } else if (u < 0x30) {
          state_ = State::EscIntermediate;
          if (intermediates_.size() >= kMaxIntermediates) {
            invalid_ = true;
          } else {
            intermediates_ += c;
          }
        } else if (state_ == State::Escape && c == '[') {
          state_ = State::Csi;
        } else if (state_ == State::Escape && (c == ']' || c == 'P')) {
          state_ = State::String;
          osc_ = c == ']';
          stringBytes_ = 0;
          dcs_.clear();
          if (osc_) out += "\x1b]";
        } else if (state_ == State::Escape && (c == 'X' || c == '^' || c == '_')) {
          state_ = State::IgnoredString;
        } else {
          state_ = State::Ground;
          // After intermediates these finals make an escape a terminal does not know, yet the
          // library opens a sequence or a string there, past the checks made here: dropped.
          const bool opens = std::strchr("[]PX^_", c) != nullptr;
          if (!invalid_ && !opens) {
            out += kEsc;
            out += intermediates_;
            out += c;
          }
        }
        break;
      case State::Csi:
        if (c >= '0' && c <= '9') {
          if (!intermediates_.isEmpty()) {
            invalid_ = true;
          } else {
            if (!paramStarted_) {
              paramStarted_ = true;
              params_.push_back({});
            }
            if (params_.size() <= size_t(kMaxStoredParams)) {
              Param& p = params_.back();
              p.value = std::min(kMaxParamValue, std::max(0, p.value) * 10 + (c - '0'));
            }
          }
        } else if (c == ';' || c == ':') {
          if (!intermediates_.isEmpty()) {
            invalid_ = true;
          } else {
            if (!paramStarted_) {
              paramStarted_ = true;
              params_.push_back({});
            }
            if (params_.size() <= size_t(kMaxStoredParams)) {
              params_.back().more = c == ':';
              params_.push_back({});
            }
          }
        } else if (u >= 0x3C && u <= 0x3F) {
          // A private leader only opens a sequence.
          if (paramStarted_ || !intermediates_.isEmpty() || leader_.size() >= kMaxLeader) {
            invalid_ = true;
          } else {
            leader_ += c;
          }
        } else if (u >= 0x20 && u < 0x30) {
          if (intermediates_.size() >= kMaxIntermediates) {
            invalid_ = true;
          } else {
            intermediates_ += c;
          }
        } else if (u >= 0x40 && u < 0x7F) {
          state_ = State::Ground;
          if (params_.size() > size_t(kMaxStoredParams)) params_.resize(size_t(kMaxStoredParams));
          finishCsi(c, out);
        } else if (c == kEsc) {
          state_ = State::Escape;
          startSequence();
        } else if (c == kCan || c == kSub) {
          state_ = State::Ground;
        } else if (u < 0x20) {
          out += c;
        } else if (u >= 0x80) {
          state_ = State::Ground;
          continue;
        }
        break;
      case State::String:
        if (c == kEsc) {
          state_ = State::StringEscape;
        } else if (c == kCan || c == kSub) {
          // Cancelled; a device control string held never reached the library.
          state_ = State::Ground;
          if (osc_) out += c;
          dcs_.clear();
        } else if (c == kBel) {
          // The library ends both kinds of string at BEL.
          state_ = State::Ground;
          if (osc_) {
            out += c;
          } else {
            releaseDcs(out);
          }
        } else if (!osc_ && (u < 0x20 || u == 0x7F)) {
          // The library carries out controls inside a string and leaves them out of it.
          out += c;
        } else if (stringBytes_ < kMaxStringBytes) {
          ++stringBytes_;
          if (osc_) {
            out += c;
          } else {
            dcs_ += c;
          }
        }
        break;
      case State::StringEscape:
        // ST ends the string; any other escape ends it too and begins anew.
        if (osc_) {
          out += "\x1b\\";
        } else {
          releaseDcs(out);
        }
        if (c == '\\') {
          state_ = State::Ground;
        } else {
          state_ = State::Escape;
          startSequence();
          continue;
        }
        break;
      case State::IgnoredString:
        if (c == kEsc) {
          state_ = State::IgnoredEscape;
        } else if (c == kCan || c == kSub) {
          state_ = State::Ground;
        }
        break;
      case State::IgnoredEscape:
        if (c == '\\') {
          state_ = State::Ground;
        } else {
          state_ = State::Escape;
          startSequence();
          continue;
        }
        break;
    }
    ++i;
  }
}

}  // namespace orvanta
