// A streaming guard in front of the terminal emulator library: the output of a remote shell is
// untrusted, and the library overflows its own buffers on control sequences it was not sized for
// (more than 16 parameters in a CSI, counting sub-parameters, crash it; huge numbers make it loop
// for ever). The filter parses every control sequence itself, keeping its state across writes so
// that a sequence cut over two chunks is still seen whole, and hands the library only sequences
// it can take: parameters counted and clamped, leaders and intermediates bounded, strings capped.
// Malformed sequences are dropped, as a terminal ignores them. Select Graphic Rendition sequences
// go to a callback whole, so that the emulator can add the renditions the library lacks.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvanta {

class TerminalInputFilter {
 public:
  // The library keeps at most 16 parameters (sub-parameters included) per sequence.
  static constexpr int kMaxParams = 16;
  // Larger numbers are clamped: the library's arithmetic on them overflows.
  static constexpr int kMaxParamValue = 65535;
  // The most characters one repeat (REP) writes: more than any line holds.
  static constexpr int kMaxRepeat = 1024;
  // Parameters kept of one sequence; the rest of a longer list is ignored.
  static constexpr int kMaxStoredParams = 256;
  // Real sequences use one leader byte and at most two intermediates.
  static constexpr int kMaxLeader = 1;
  static constexpr int kMaxIntermediates = 2;
  // Bytes of one OSC or DCS string passed on; the rest is dropped.
  static constexpr int kMaxStringBytes = 4096;
  // The most output that repeats pile up before it is handed on (onFull): a few bytes of input
  // can ask for a thousand characters, so what one feed makes is not bounded by its input.
  static constexpr int kMaxOutputBytes = 64 * 1024;

  struct Param {
    int value = -1;     // -1: missing (the sequence's default)
    bool more = false;  // a sub-parameter (':') follows
  };

  // Called with the parameters of each SGR sequence (CSI ... m without leader or intermediates),
  // in place of passing it on; the bytes filtered before it are in out. Unset: the SGR is passed
  // on in pieces of at most kMaxParams parameters.
  std::function<void(const std::vector<Param>& params, QByteArray& out)> onSgr;
  // Called with the output so far when repeats made it larger than kMaxOutputBytes; it takes the
  // bytes and empties out. Unset: the output grows.
  std::function<void(QByteArray& out)> onFull;

  // Appends to out the bytes the library may take.
  void feed(const char* data, qsizetype size, QByteArray& out);
  void feed(const QByteArray& bytes, QByteArray& out) {
    feed(bytes.constData(), bytes.size(), out);
  }
  // Forgets a sequence in progress.
  void reset();

  // Writes an SGR with these parameters as one or more sequences of at most kMaxParams
  // parameters each, never splitting a colour (38;5;n, 38;2;r;g;b) or a group of
  // sub-parameters; a group that alone is too long is left out.
  static void appendSgr(const std::vector<Param>& params, QByteArray& out);
  // The groups of an SGR's parameters: the index after the group starting at i.
  static size_t sgrGroupEnd(const std::vector<Param>& params, size_t i);

 private:
  enum class State : uint8_t {
    Ground,
    Escape,           // after ESC
    EscIntermediate,  // ESC and intermediates
    Csi,
    String,         // OSC or DCS: passed on
    StringEscape,   // ESC inside such a string
    IgnoredString,  // SOS, PM, APC: dropped
    IgnoredEscape,  // ESC inside one
  };

  void startSequence();
  // Appends text, less the C1 controls written in UTF-8 (U+0080 to U+009F): they have no glyph,
  // and the library draws one as a character of width -1, which takes its cursor a column back,
  // before the first one at the start of a row (where it writes before the row's cells).
  void appendText(const char* data, qsizetype size, QByteArray& out);
  void finishCsi(char final, QByteArray& out);
  // Passes on the device control string held, whole and ended.
  void releaseDcs(QByteArray& out);

  State state_ = State::Ground;
  QByteArray leader_;
  QByteArray intermediates_;
  // The last character the text carried (its UTF-8 bytes), which a repeat writes again.
  QByteArray lastGlyph_;
  // The last byte of text beyond ASCII handed on was the lead of a C1 control (0xC2). The
  // library's decoder keeps a lead across controls, escape sequences, ASCII taken by another
  // character set and writes, and completes the character with the next byte beyond ASCII, so
  // none of these ends the wait here either.
  bool leadOfC1_ = false;
  std::vector<Param> params_;
  bool paramStarted_ = false;
  bool invalid_ = false;
  bool osc_ = false;
  int stringBytes_ = 0;
  // A device control string is held until it ends and then passed on whole: the library reads
  // each write's piece of a string as if it were all of it, so the end of a string cut over two
  // writes could reach it as a request of its own. A status request ("$q" and the setting asked
  // for) that the library does not know goes on empty, which it answers as a terminal answers
  // an unknown one ("0$r"): given the request, it formats its reply with the request's length
  // where the request belongs.
  QByteArray dcs_;
};

}  // namespace orvanta
