// What the terminal shows: byte streams printed by a real shell on the stand-in core's
// pseudo-terminal, through the session, the terminal model and its emulator, give the expected
// cells (wide characters with their right halves, combining marks, renditions, concealed text);
// the copy of a wide line; the view's font draws digits, '#' and bold with a colour emoji font
// installed; and hostile control sequences, whole or cut anywhere, never reach the emulator
// library in a form it cannot take.
#include <QFontDatabase>
#include <QImage>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "session/ffi.h"
#include "stand_in_core.h"
#include "task_wait.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_emulator.h"
#include "terminal/model/terminal_input_filter.h"
#include "terminal/model/terminal_model.h"
#include "terminal/ui/terminal_view.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using Cell = TerminalEmulator::Cell;

// A shell command that prints these bytes (the shell's printf with octal escapes only).
QString printfOf(const QByteArray& bytes) {
  QString format;
  for (const char c : bytes)
    format += QStringLiteral("\\%1").arg(uint8_t(c), 3, 8, QLatin1Char('0'));
  return QStringLiteral("printf '%1'").arg(format);
}

// The attributes of a cell as one word, for readable failures.
QString attributes(const Cell& c) {
  QStringList out;
  if (c.bold) out << QStringLiteral("bold");
  if (c.dim) out << QStringLiteral("dim");
  if (c.italic) out << QStringLiteral("italic");
  if (c.underline) out << QStringLiteral("underline");
  if (c.strike) out << QStringLiteral("strike");
  if (c.overline) out << QStringLiteral("overline");
  if (c.reverse) out << QStringLiteral("reverse");
  if (c.conceal) out << QStringLiteral("conceal");
  return out.join(QLatin1Char(' '));
}

QByteArray manyParams(int count, const char* each, char final) {
  QByteArray out("\x1b[");
  for (int i = 1; i <= count; ++i) {
    out += each ? QByteArray(each) : QByteArray::number(i);
    if (i < count) out += ';';
  }
  return out + final;
}

}  // namespace

class TestTerminalView : public QObject {
  Q_OBJECT
  orvanta::testing::StandInCore core_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<QWidget> window_;
  std::shared_ptr<FFI> ffi_;
  std::unique_ptr<TerminalModel> model_;
  TerminalView* view_ = nullptr;
  int marker_ = 0;

  TerminalEmulator& term() { return model_->terminal(); }

  // Clears the screen, prints the bytes on its first row and waits for them: a marker line that
  // the echo of the command itself cannot show (its two halves are quoted apart).
  void show(const QByteArray& bytes) {
    const QString marker = QStringLiteral("DONE-%1").arg(++marker_);
    const QString command = printfOf("\x1b[H\x1b[2J\x1b[0m" + bytes + "\x1b[0m\r\n") +
                            QStringLiteral("; echo DO''NE-%1\r").arg(marker_);
    term().keyInput(0, Qt::NoModifier, command);
    QVERIFY2(waitUntil(
                 [&] {
                   for (int row = 0; row < term().rows(); ++row)
                     if (term().lineText(term().historyLines() + row) == marker) return true;
                   return false;
                 },
                 30000),
             qPrintable(marker));
  }
  Cell at(int column) { return term().cell(term().historyLines(), column); }

 private slots:
  void initTestCase() {
    qputenv("PENDRELL_TERMINAL_SHELL", "/bin/sh");
    QVERIFY(core_.load());
    engine_ = std::make_unique<Engine>();
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 500);
    engine_->setWindow(window_.get());
    WindowContext* ctx = WindowContext::create(*engine_);
    ctx->setCurrentDesktopType(DesktopType::terminal);
    ctx->platformFFI().setCoreLibraryPath(core_.libraryPath());
    waitTask(ctx->platformFFI().init(QStringLiteral("terminal")));
    ffi_ = std::make_shared<FFI>(*ctx);
    FFI::StartOptions options;
    options.isTerminal = true;
    waitTask(ffi_->start(QStringLiteral("view-test-peer"), options));
    model_ = std::make_unique<TerminalModel>(*ffi_, 1);
    ffi_->model<SessionTerminals>().registerTerminalModel(1, model_.get());
    view_ = new TerminalView(model_->terminal(), window_.get());
    view_->resize(window_->size());
    window_->show();
    QVERIFY(waitUntil([&] { return model_->viewReady(); }));
    waitTask(model_->openTerminal());
    QVERIFY(waitUntil([&] { return model_->isOpened(); }));
  }

  void cleanupTestCase() {
    ffi_->model<SessionTerminals>().unregisterTerminalModel(1);
    model_->dispose();
    waitTask(ffi_->close());
    model_.reset();
    ffi_.reset();
  }

  void cells_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    // Per cell from column 0: its text ("" for a right half) and attributes.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("attrs");
    QTest::newRow("wide CJK")
        << QByteArray(
               "\xe4\xbd\xa0\xe5\xa5\xbd"
               "a")
        << QStringLiteral("你好a")
        << QStringList{QStringLiteral("你"), {}, QStringLiteral("好"), {}, QStringLiteral("a")}
        << QStringList{{}, {}, {}, {}, {}};
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80x") << QStringLiteral("😀x")
                           << QStringList{QStringLiteral("😀"), {}, QStringLiteral("x")}
                           << QStringList{{}, {}, {}};
    QTest::newRow("hangul syllable and jamo")
        << QByteArray("\xed\x95\x9c\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab")
        << QString::fromUtf8("\xed\x95\x9c\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab")
        << QStringList{QString::fromUtf8("\xed\x95\x9c"),
                       {},
                       QString::fromUtf8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"),
                       {}}
        << QStringList{{}, {}, {}, {}};
    QTest::newRow("combining marks")
        << QByteArray("e\xcc\x81\xcc\xa3x") << QString::fromUtf8("e\xcc\x81\xcc\xa3x")
        << QStringList{QString::fromUtf8("e\xcc\x81\xcc\xa3"), QStringLiteral("x")}
        << QStringList{{}, {}};
    QTest::newRow("renditions") << QByteArray("\x1b[1;2;3;4;9;53mA\x1b[0mB\x1b[7mC")
                                << QStringLiteral("ABC")
                                << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                               QStringLiteral("C")}
                                << QStringList{QStringLiteral("bold dim italic underline strike "
                                                              "overline"),
                                               {},
                                               QStringLiteral("reverse")};
    QTest::newRow("renditions off one by one")
        << QByteArray("\x1b[1;2;53;8mA\x1b[22mB\x1b[55mC\x1b[28mD") << QStringLiteral("ABCD")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                       QStringLiteral("D")}
        << QStringList{QStringLiteral("bold dim overline conceal"),
                       QStringLiteral("overline conceal"),
                       QStringLiteral("conceal"),
                       {}};
    QTest::newRow("concealed text is still copied")
        << QByteArray("\x1b[8mpw\x1b[28m!") << QStringLiteral("pw!")
        << QStringList{QStringLiteral("p"), QStringLiteral("w"), QStringLiteral("!")}
        << QStringList{QStringLiteral("conceal"), QStringLiteral("conceal"), {}};
    QTest::newRow("a peer's font choice is no rendition")
        << QByteArray("\x1b[2;11mA\x1b[10mB") << QStringLiteral("AB")
        << QStringList{QStringLiteral("A"), QStringLiteral("B")}
        << QStringList{QStringLiteral("dim"), QStringLiteral("dim")};
    // More parameters than the library takes: the SGR is applied whole, in pieces.
    QTest::newRow("twenty SGR parameters")
        << manyParams(20, nullptr, 'm') + "Z\x1b[0mY" << QStringLiteral("ZY")
        << QStringList{QStringLiteral("Z"), QStringLiteral("Y")}
        << QStringList{QStringLiteral("bold dim italic underline strike reverse conceal"), {}};
    QTest::newRow("forty resets") << manyParams(40, "0", 'm') + "\x1b[2mZ" << QStringLiteral("Z")
                                  << QStringList{QStringLiteral("Z")}
                                  << QStringList{QStringLiteral("dim")};
    QTest::newRow("true colour beside many")
        << manyParams(15, "1", ';') + "38;2;1;2;3mQ" << QStringLiteral("Q")
        << QStringList{QStringLiteral("Q")} << QStringList{QStringLiteral("bold")};
  }

  void cells() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, attrs);
    show(bytes);
    QCOMPARE(term().lineText(term().historyLines()), line);
    for (int col = 0; col < texts.size(); ++col) {
      const Cell c = at(col);
      QCOMPARE(c.text(), texts[col]);
      QCOMPARE(attributes(c), attrs[col]);
      if (texts[col].isEmpty()) QCOMPARE(c.width, uint8_t(0));
    }
  }

  void trueColourAfterManyParameters() {
    show(manyParams(15, "1", ';') + "38;2;1;2;3mQ");
    QCOMPARE(at(0).fg, qRgb(1, 2, 3));
  }

  void copyOfAWideLine() {
    show(
        "\xe4\xbd\xa0\xe5\xa5\xbd"
        "a\xf0\x9f\x98\x80"
        "e\xcc\x81"
        "b");
    const int line = term().historyLines();
    term().setSelection(QPoint(0, line), QPoint(term().columns() - 1, line));
    QCOMPARE(term().selectedText(), QString::fromUtf8("你好a😀e\xcc\x81"
                                                      "b"));
    // A selection that ends on a right half takes the whole character once.
    term().setSelection(QPoint(0, line), QPoint(3, line));
    QCOMPARE(term().selectedText(), QStringLiteral("你好"));
    term().clearSelection();
  }

  void monospaceFontDrawsDigitsWithTheEmojiFontInstalled() {
    QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")),
             "the colour emoji font is part of the test environment (scripts/deps)");
    const QFont font = TerminalView::terminalFont();
    QVERIFY(!font.families().contains(QStringLiteral("Noto Color Emoji")));
    for (const bool bold : {false, true}) {
      QFont f = font;
      f.setBold(bold);
      QTextLayout layout(QStringLiteral("0123456789#*abc"), f);
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      const QList<QGlyphRun> runs = layout.glyphRuns();
      QVERIFY(!runs.isEmpty());
      for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        QVERIFY2(!raw.familyName().contains(QLatin1String("Emoji")), qPrintable(raw.familyName()));
        QVERIFY(QFontDatabase::isFixedPitch(raw.familyName()));
        if (bold) QVERIFY2(raw.weight() >= QFont::DemiBold, qPrintable(raw.styleName()));
      }
    }
  }

  // Every digit and '#' leaves foreground pixels in its cell, plain and bold.
  void viewPaintsDigitsAndBold() {
    show("0123456789#\x1b[1m0123456789#");
    const QImage image = view_->grab().toImage();
    const QRgb background = TerminalView::kBackground;
    QCOMPARE(image.pixel(view_->width() - 2, view_->height() - 2), background);  // opaque
    const int top = int(view_->padding().top());
    for (int col = 0; col < 22; ++col) {
      const int left = int(view_->padding().left()) + col * view_->cellWidth();
      int inked = 0;
      for (int y = top; y < top + view_->cellHeight(); ++y)
        for (int x = left; x < left + view_->cellWidth(); ++x)
          if (qGray(image.pixel(x, y)) > qGray(background) + 60) ++inked;
      QVERIFY2(inked > 3, qPrintable(QStringLiteral("column %1").arg(col)));
    }
  }

  void hostileSequences_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("attrs");  // of the first cell
    QTest::newRow("SGR of 20") << manyParams(20, nullptr, 'm') + "Z" << QStringLiteral("Z")
                               << QStringLiteral(
                                      "bold dim italic underline strike reverse conceal");
    QTest::newRow("SGR of 40 zeros")
        << manyParams(40, "0", 'm') + "Z" << QStringLiteral("Z") << QString();
    QTest::newRow("17 sub-parameters") << QByteArray("\x1b[4:1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7mZ")
                                       << QStringLiteral("Z") << QString();
    QTest::newRow("300 parameters of a cursor move")
        << manyParams(300, "1", 'H') + "Z" << QStringLiteral("Z") << QString();
    // Where these leave the cursor is the library's business: only whole and cut must agree.
    QTest::newRow("private mode of 30")
        << QByteArray("\x1b[?") + manyParams(30, nullptr, 'h').mid(2) + "Z" << QString()
        << QString();
    QTest::newRow("window operation of 30")
        << manyParams(30, nullptr, 't') + "Z" << QString() << QString();
    QTest::newRow("huge repeat count")
        << QByteArray("x\x1b[2147483648b\x1b[H\x1b[2JZ") << QStringLiteral("Z") << QString();
    QTest::newRow("repeat of the last character")
        << QByteArray("x\x1b[3bZ") << QStringLiteral("xxxxZ") << QString();
    QTest::newRow("repeat after a title cut by an escape")
        << QByteArray("ab\x1b]0;tt\x1b[3bZ") << QStringLiteral("abbbbZ") << QString();
    QTest::newRow("endless digits")
        << QByteArray("\x1b[") + QByteArray(5000, '9') + "@Z" << QStringLiteral("Z") << QString();
    QTest::newRow("many leaders") << QByteArray("\x1b[") + QByteArray(100, '?') + "1hZ"
                                  << QStringLiteral("Z") << QString();
    QTest::newRow("many intermediates")
        << QByteArray("\x1b[1") + QByteArray(100, ' ') + "qZ" << QStringLiteral("Z") << QString();
    QTest::newRow("escape of many intermediates")
        << QByteArray("\x1b") + QByteArray(100, '(') + "BZ" << QStringLiteral("Z") << QString();
    QTest::newRow("escape inside a CSI starts anew")
        << QByteArray("\x1b[1;2\x1b[3mZ") << QStringLiteral("Z") << QStringLiteral("italic");
    QTest::newRow("long title") << QByteArray("\x1b]0;") + QByteArray(100000, 't') + "\x07Z"
                                << QStringLiteral("Z") << QString();
    QTest::newRow("SGR of 20 inside an APC string")
        << QByteArray("\x1b_") + manyParams(20, nullptr, 'm') + "Z" << QStringLiteral("Z")
        << QStringLiteral("bold dim italic underline strike reverse conceal");
    QTest::newRow("SGR of 20 inside a DCS string")
        << QByteArray("\x1bP") + manyParams(20, nullptr, 'm') + "Z" << QStringLiteral("Z")
        << QStringLiteral("bold dim italic underline strike reverse conceal");
    // A charset escape whose final would open a sequence or a string: an escape nobody knows.
    QTest::newRow("charset escape ending in a CSI's opener")
        << QByteArray("\x1b([") + QByteArray(20, ';') + "1\x02Z"
        << QString(QString(20, QLatin1Char(';')) + QStringLiteral("1Z")) << QString();
    QTest::newRow("charset escape ending in a string's opener")
        << QByteArray("\x1b)P$q7\x1b\\Z") << QStringLiteral("$q7Z") << QString();
    QTest::newRow("8-bit CSI is text in UTF-8")
        << QByteArray("\xc2\x9b") + manyParams(20, nullptr, 'm').mid(2) << QString() << QString();
  }

  // Straight into an emulator, whole and cut at every byte: the same screen, and no crash.
  void hostileSequences() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QFETCH(QString, attrs);
    const QByteArray stream = QByteArray("\x1b[0m") + bytes;
    const auto first = [](const TerminalEmulator& t) { return t.historyLines(); };
    TerminalEmulator whole;
    whole.writeUtf8(stream);
    if (!line.isEmpty()) {
      QCOMPARE(whole.lineText(first(whole)), line);
      QCOMPARE(attributes(whole.cell(first(whole), 0)), attrs);
    }
    QVERIFY(whole.title().size() <= TerminalInputFilter::kMaxStringBytes);
    for (const int piece : {1, 2, 3, 7}) {
      if (stream.size() > 2000 && piece < 7) continue;
      TerminalEmulator cut;
      for (qsizetype at = 0; at < stream.size(); at += piece) cut.writeUtf8(stream.mid(at, piece));
      QCOMPARE(cut.historyLines(), whole.historyLines());
      QCOMPARE(cut.lineText(first(cut)), whole.lineText(first(whole)));
      QCOMPARE(attributes(cut.cell(first(cut), 0)), attributes(whole.cell(first(whole), 0)));
      QCOMPARE(cut.cursor(), whole.cursor());
    }
  }

  // A status request (DCS $ q) the library knows gets its answer; any other, however it ends or
  // is cut, is answered as unknown ("0$r"), the library being handed no request it cannot take.
  void statusRequests_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray unknown("\x1bP0$r\x1b\\");
    QTest::newRow("rendition") << QByteArray("\x1bP$qm\x1b\\") << QByteArray("\x1bP1$rm\x1b\\");
    QTest::newRow("cursor style") << QByteArray("\x1bP$q q\x1b\\")
                                  << QByteArray("\x1bP1$r1 q\x1b\\");
    QTest::newRow("protection") << QByteArray("\x1bP$q\"q\x07") << QByteArray("\x1bP1$r2\"q\x1b\\");
    QTest::newRow("nothing asked") << QByteArray("\x1bP$q\x1b\\") << unknown;
    QTest::newRow("unknown setting") << QByteArray("\x1bP$q7\x1b\\") << unknown;
    QTest::newRow("two unknown characters") << QByteArray("\x1bP$qab\x1b\\") << unknown;
    QTest::newRow("known one twice") << QByteArray("\x1bP$qmm\x1b\\") << unknown;
    QTest::newRow("ended by BEL") << QByteArray("\x1bP$q7\x07") << unknown;
    QTest::newRow("ended by another string") << QByteArray("\x1bP$q7\x1bX^\x1b\\") << unknown;
    QTest::newRow("long") << QByteArray("\x1bP$q") + QByteArray(5000, 'x') + "\x1b\\" << unknown;
    QTest::newRow("control inside") << QByteArray("\x1bP$\x01q7\x1b\\") << unknown;
    QTest::newRow("control inside a known one")
        << QByteArray("\x1bP$q\x01m\x1b\\") << QByteArray("\x1bP1$rm\x1b\\");
    QTest::newRow("another string naming one") << QByteArray("\x1bPOH$q7\x07") << QByteArray();
    QTest::newRow("cancelled") << QByteArray("\x1bP$q7\x18") << QByteArray();
  }
  void statusRequests() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    for (const int piece : {0, 1, 2, 3, 4}) {
      TerminalEmulator t;
      QByteArray replies;
      t.onOutput = [&](const QString& text) { replies += text.toUtf8(); };
      if (piece == 0) {
        t.writeUtf8(bytes + "Z");
      } else {
        for (qsizetype at = 0; at < bytes.size(); at += piece) t.writeUtf8(bytes.mid(at, piece));
        t.writeUtf8("Z");
      }
      QCOMPARE(replies, reply);
      QCOMPARE(t.lineText(t.historyLines()), QStringLiteral("Z"));
    }
  }

  // Output of any size in one write: the library crashes on a long run of text handed to it in
  // one call, and a few bytes of repeats ask for a thousand characters each.
  void outputOfAnySizeInOneWrite_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");  // the cursor's line at the end
    QByteArray repeats;
    while (repeats.size() < 160 * 1024) repeats += "x\x1b[1024b";
    QTest::newRow("flood of repeats") << repeats + "\r\nend" << QStringLiteral("end");
    QTest::newRow("one long line")
        << QByteArray(3 * 1024 * 1024, 'y') + "\r\nend" << QStringLiteral("end");
    QTest::newRow("one long line of accents")
        << QByteArray("\xc3\xa9").repeated(1536 * 1024) + "\r\nend" << QStringLiteral("end");
    QTest::newRow("one long line of marks")
        << QByteArray("e\xcc\x81").repeated(1024 * 1024) + "\r\nend" << QStringLiteral("end");
    QTest::newRow("long line after an escape")
        << QByteArray("\x1b[1mz") + QByteArray(3 * 1024 * 1024, 'z') + "\r\nend"
        << QStringLiteral("end");
    QTest::newRow("long line in line drawing")
        << QByteArray("\x1b(0") + QByteArray("\xc3\xa9q").repeated(1024 * 1024) + "\x1b(B\r\nend"
        << QStringLiteral("end");
  }
  void outputOfAnySizeInOneWrite() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    TerminalEmulator t(100);
    t.writeUtf8(bytes);
    QCOMPARE(t.lineText(t.historyLines() + t.cursor().y()), line);
    QCOMPARE(t.historyLines(), 100);
  }

  // What a terminal shows that the library alone does not: line drawing for ASCII after a
  // character beyond ASCII, the character sets that a saved cursor brings back, the column
  // switch's clearing, and marks that join their character across writes.
  void display_data() {
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QStringList>("lines");  // the screen's first rows
    QTest::addColumn<QPoint>("cursor");
    QTest::newRow("line drawing after a malformed byte")
        << QByteArrayList{"\x1b(0\xffm"} << QStringList{QStringLiteral("\ufffd\u2514")}
        << QPoint(2, 0);
    QTest::newRow("line drawing after an accent")
        << QByteArrayList{"\x1b(0\xc3\xa9qx\xe2\x82\xacj"}
        << QStringList{QStringLiteral("\u00e9\u2500\u2502\u20ac\u2518")} << QPoint(5, 0);
    QTest::newRow("line drawing by shift after an accent")
        << QByteArrayList{"\x1b)0\x0e\xc3\xa9q\x0fq"}
        << QStringList{QStringLiteral("\u00e9\u2500q")} << QPoint(3, 0);
    QTest::newRow("accent then ASCII in ASCII")
        << QByteArrayList{"\xc3\xa9q"} << QStringList{QStringLiteral("\u00e9q")} << QPoint(2, 0);
    QTest::newRow("restored cursor brings back line drawing")
        << QByteArrayList{"\x1b(0\x1b" "7\x1b(Bq\x1b" "8q"} << QStringList{QStringLiteral("\u2500")}
        << QPoint(1, 0);
    QTest::newRow("restored cursor brings back ASCII")
        << QByteArrayList{"\x1b" "7\x1b(0q\x1b" "8q"} << QStringList{QStringLiteral("q")}
        << QPoint(1, 0);
    QTest::newRow("restored cursor brings back the shifted set")
        << QByteArrayList{"\x1b)0\x0e\x1b" "7\x0fq\x1b" "8q"} << QStringList{QStringLiteral("\u2500")}
        << QPoint(1, 0);
    QTest::newRow("ANSI save and restore") << QByteArrayList{"\x1b(0\x1b[s\x1b(Bq\x1b[uq"}
                                           << QStringList{QStringLiteral("\u2500")} << QPoint(1, 0);
    QTest::newRow("restore without a save")
        << QByteArrayList{"\x1b(0\x1b" "8q"} << QStringList{QStringLiteral("q")} << QPoint(1, 0);
    QTest::newRow("132 columns clears and homes")
        << QByteArrayList{"abc\r\ndef\x1b[?3h", "x"} << QStringList{QStringLiteral("x"), QString()}
        << QPoint(1, 0);
    QTest::newRow("80 columns clears and homes, other modes kept")
        << QByteArrayList{"\x1b[3;4rabc\r\ndef\x1b[?25;3l", "x"}
        << QStringList{QStringLiteral("x"), QString()} << QPoint(1, 0);
    QTest::newRow("mark in a write of its own")
        << QByteArrayList{"ab", "e", "\xcc\x81", "z"} << QStringList{QStringLiteral("abe\u0301z")}
        << QPoint(4, 0);
    QTest::newRow("mark in a write of its own at the margin")
        << QByteArrayList{"abcdefghijklmnopqrs", "e", "\xcc\x81", "\xcc\xa3", "z"}
        << QStringList{QStringLiteral("abcdefghijklmnopqrse\u0301\u0323"), QStringLiteral("z")}
        << QPoint(1, 1);
    QTest::newRow("Hangul vowel in a write of its own at the margin")
        << QByteArrayList{"abcdefghijklmnopqr", "\xe1\x84\x80", "\xe1\x85\xa1", "z"}
        << QStringList{QStringLiteral("abcdefghijklmnopqr\u1100\u1161"), QStringLiteral("z")}
        << QPoint(1, 1);
    QTest::newRow("mark at the margin after a coloured character")
        << QByteArrayList{"\x1b[31mabcdefghijklmnopqrs\xc3\xa9", "\xcc\x81z"}
        << QStringList{QStringLiteral("abcdefghijklmnopqrs\u00e9\u0301"), QStringLiteral("z")}
        << QPoint(1, 1);
    QTest::newRow("Hangul vowel in a write of its own")
        << QByteArrayList{"a", "\xe1\x84\x80", "\xe1\x85\xa1", "z"}
        << QStringList{QStringLiteral("a\u1100\u1161z")} << QPoint(4, 0);
  }
  void display() {
    QFETCH(QByteArrayList, writes);
    QFETCH(QStringList, lines);
    QFETCH(QPoint, cursor);
    TerminalEmulator t;
    t.resize(20, 5, 8, 16);
    for (const QByteArray& w : writes) t.writeUtf8(w);
    for (int row = 0; row < lines.size(); ++row)
      QCOMPARE(t.lineText(t.historyLines() + row), lines[row]);
    QCOMPARE(t.cursor(), cursor);
  }

  // Blinking text (SGR 5 and 6, off with 25) is marked in its cells and drawn blinking: the view
  // shows it and hides it in turn.
  void blinkingText() {
    TerminalEmulator t;
    t.writeUtf8("\x1b[5mA\x1b[6mB\x1b[25mC");
    QVERIFY(t.cell(0, 0).blink);
    QVERIFY(t.cell(0, 1).blink);
    QVERIFY(!t.cell(0, 2).blink);
    TerminalView view(t);
    view.resize(300, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.grab().toImage();
    QTRY_VERIFY_WITH_TIMEOUT(view.grab().toImage() != shown, 10000);
    QVERIFY(!view.blinkTextShown());
    QTRY_VERIFY_WITH_TIMEOUT(view.blinkTextShown(), 10000);
  }

  // A smaller screen after lines written in insert mode and a restored cursor: the library kept
  // its cursor outside the new screen and wrote there; with a scroll region set it stays whole.
  void shrinkAfterInsertModeAndRestoredCursor() {
    QByteArray lines;
    for (int i = 0; i < 4; ++i) lines += "\n" + QByteArray(60, char('a' + i));
    for (const QByteArray& before : {QByteArray("\x1b[4h") + lines + "\x1b[?1049l",
                                     QByteArray("\x1b[3;11r\x1b[11;1H") + lines}) {
      TerminalEmulator t;
      t.resize(61, 12, 8, 16);
      t.writeUtf8(before);
      t.resize(90, 6, 8, 16);
      t.writeUtf8("pq\r\nz");
      QVERIFY(t.cursor().y() < 6);
      // Insert mode pushes what stood there to the right.
      QVERIFY(t.lineText(t.historyLines() + t.cursor().y()).startsWith(QLatin1Char('z')));
      QCOMPARE(t.cursor().x(), 1);
    }
    // A screen of one row: the library scrolled it by a negative size.
    TerminalEmulator one;
    one.resize(2, 1, 8, 16);
    QCOMPARE(one.rows(), 2);
    one.writeUtf8("\x1b[2Sx\r\n\r\ny");
    QCOMPARE(one.lineText(one.historyLines() + one.cursor().y()), QStringLiteral("y"));
  }

  // A smaller screen pushes the rows below the cursor to the history, and the library moves its
  // cursor up with them, above the top when it stood higher; a cursor saved on the larger screen
  // comes back below the bottom; a scroll region may start below the new last row. From there
  // the library wrote through cells it does not have (an erase, text in insert mode) or scrolled
  // by a negative count: the cursor and the region stay inside the screen, and what follows lands
  // where a terminal puts it.
  void cursorAndRegionInsideASmallerScreen_data() {
    QTest::addColumn<QByteArray>("before");  // on 40 by 30
    QTest::addColumn<int>("rows");           // then
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("line");  // the cursor's line at the end
    const QByteArray above("\x1b[28;1Hbottom\x1b[3;1H");
    QTest::newRow("side margins, erase")
        << QByteArray("\x1b[?69h") + above << 5 << QByteArray("\x1b[Kx") << QStringLiteral("x");
    QTest::newRow("scroll region, erase")
        << QByteArray("\x1b[2;30r") + above << 5 << QByteArray("\x1b[Kx") << QStringLiteral("x");
    QTest::newRow("saved above, restored in insert mode") << QByteArray("\x1b[?69h") + above << 5
                                                          << QByteArray(
                                                                 "\x1b[?1049h\x1b[5;40H\x1b[4hy\x1b"
                                                                 "8x")
                                                          << QStringLiteral("x");
    QTest::newRow("saved below, restored") << QByteArray(
                                                  "\x1b[25;10Hz\x1b"
                                                  "7\x1b[H")
                                           << 10
                                           << QByteArray(
                                                  "\x1b"
                                                  "8xyz")
                                           << QStringLiteral("         zxyz");
    QTest::newRow("region below the last row")
        << QByteArray("\x1b[20;28r\x1b[25;1H") << 6 << QByteArray("a\r\nb\r\nc\x1b[L\x1bM\r\nd")
        << QStringLiteral("d");
  }
  void cursorAndRegionInsideASmallerScreen() {
    QFETCH(QByteArray, before);
    QFETCH(int, rows);
    QFETCH(QByteArray, after);
    QFETCH(QString, line);
    TerminalEmulator t;
    t.resize(40, 30, 8, 16);
    t.writeUtf8(before);
    t.resize(40, rows, 8, 16);
    t.writeUtf8(after);
    QVERIFY(t.cursor().y() >= 0 && t.cursor().y() < rows);
    QCOMPARE(t.lineText(t.historyLines() + t.cursor().y()), line);
  }

  // A C1 control written in UTF-8 (U+0080 to U+009F) has no glyph: the library drew it as a
  // character of width -1, which took its cursor one column back, before the first column at the
  // start of a row, where an erase or text in insert mode wrote before the row's cells. Its
  // decoder also finishes a character begun before a control, an escape or another write. The
  // control is dropped, however its bytes come.
  void c1ControlsInUtf8_data() {
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QString>("line");  // the cursor's line at the end
    QTest::newRow("then an erase") << QByteArrayList{"\xc2\x89\x1b[Kx"} << QStringLiteral("x");
    QTest::newRow("in insert mode") << QByteArrayList{"\x1b[4h\xc2\x89x"} << QStringLiteral("x");
    QTest::newRow("after a line") << QByteArrayList{"ab\xc2\x9b\x1b[Kx"} << QStringLiteral("abx");
    QTest::newRow("its first byte before a control")
        << QByteArrayList{"\xc2\x07\x89\x1b[Kx"} << QStringLiteral("x");
    QTest::newRow("its first byte before an escape")
        << QByteArrayList{"\xc2\x1b[1m\x89\x1b[Kx"} << QStringLiteral("x");
    QTest::newRow("its first byte in an earlier write")
        << QByteArrayList{"\xc2", "\x89\x1b[Kx"} << QStringLiteral("x");
    QTest::newRow("its first byte before line drawing")
        << QByteArrayList{"\x1b)0\xc2\x0e|\x89\x0fx"} << QStringLiteral("\u2260x");
    QTest::newRow("repeated") << QByteArrayList{"\xc2\x89\x1b[3b\x1b[Kx"} << QStringLiteral("x");
    QTest::newRow("other characters stay")
        << QByteArrayList{"\xc2\xa9\xc3\x89\xe2\x82\xac"} << QStringLiteral("\u00a9\u00c9\u20ac");
  }
  void c1ControlsInUtf8() {
    QFETCH(QByteArrayList, writes);
    QFETCH(QString, line);
    TerminalEmulator t;
    t.resize(20, 5, 8, 16);
    for (const QByteArray& w : writes) t.writeUtf8(w);
    QCOMPARE(t.cursor().x(), int(line.size()));
    QCOMPARE(t.lineText(t.historyLines() + t.cursor().y()), line);
  }

  // A view squeezed to one cell still gets a terminal a wide character fits in (2 by 2).
  void wideCharacterInANarrowView() {
    TerminalEmulator t;
    t.resize(1, 1, 8, 16);
    QCOMPARE(t.columns(), 2);
    t.writeUtf8("e\xcc\x81 \xe4\xbd\xa0\x1b[1m\xe4\xbd\xa0x\r\n\xe4\xbd\xa0");
    QCOMPARE(t.lineText(t.historyLines() + t.cursor().y()), QStringLiteral("\u4f60"));
  }

  // The same through the real pseudo-terminal: the program lives on.
  void hostileSgrFromTheShell() {
    show(manyParams(20, nullptr, 'm') + "Z" + manyParams(30, "0", 'm') + "Y");
    QCOMPARE(term().lineText(term().historyLines()), QStringLiteral("ZY"));
    QCOMPARE(attributes(at(1)), QString());
  }

  // A C1 control printed by the shell at the start of a line, then an erase: the program lives
  // on and the line shows what follows.
  void c1ControlFromTheShell() {
    show("\xc2\x89\x1b[Kx\xc2\x9by");
    QCOMPARE(term().lineText(term().historyLines()), QStringLiteral("xy"));
  }

  void sgrPieces() {
    std::vector<TerminalInputFilter::Param> params;
    for (int i = 0; i < 14; ++i) params.push_back({1, false});
    for (const int v : {38, 2, 10, 20, 30}) params.push_back({v, false});
    for (const int v : {58, 2, 0, 1, 2, 3}) params.push_back({v, true});
    params.back().more = false;
    QByteArray out;
    TerminalInputFilter::appendSgr(params, out);
    QCOMPARE(out, QByteArray("\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1m\x1b[38;2;10;20;30;58:2:0:1:2:3m"));
  }
};

QTEST_MAIN(TestTerminalView)
#include "test_terminal_view.moc"
