// The simulated peer's quick reading of mouse messages: whatever it reads, it reads as the full
// JSON parser does, and the forms the UI writes are read quickly.
#include <QTest>
#include <optional>
#include <string>

#include "mouse_message.h"

using namespace pendrell::core;

// QTest's data table carries its values by Qt meta-type, so std::string is declared as one for
// addColumn and QFETCH below.
Q_DECLARE_METATYPE(std::string)

namespace {

// The members as the peer reads them from the parsed JSON; nothing for text that is not an
// object or whose type or buttons are not texts (the peer then refuses it).
std::optional<std::string> parsedReading(const std::string& text) {
  const nlohmann::ordered_json msg = parseJsonText(text);
  // Also keeps value() below from throwing, which it does on anything but an object.
  if (!msg.is_object()) return std::nullopt;
  const auto type = msg.find("type");
  const auto buttons = msg.find("buttons");
  // An absent member passes and reads as empty text further down. One of another kind has to stop
  // here, since value() with a text default throws when the member cannot be converted to a text.
  if ((type != msg.end() && !type->is_string()) || (buttons != msg.end() && !buttons->is_string()))
    return std::nullopt;
  // "-" keeps a coordinate without a number apart from a real zero, which prints as "0.000000".
  // std::to_string writes six decimals, so a smaller difference between the two readings would not
  // show.
  const auto number = [](std::optional<double> v) {
    return v ? std::to_string(*v) : std::string("-");
  };
  return msg.value("type", std::string()) + "|" + number(mouseNumber(msg, "x")) + "|" +
         number(mouseNumber(msg, "y")) + "|" + msg.value("buttons", std::string());
}

// Must build the same text as parsedReading, in field order and number format, because the test
// compares the two as strings. With x 120, y -40 and no type or buttons, both give
// "|120.000000|-40.000000|".
std::optional<std::string> quickReading(const std::string& text) {
  MouseInput input;
  if (!readMouseMessage(text, input)) return std::nullopt;
  const auto number = [](std::optional<double> v) {
    return v ? std::to_string(*v) : std::string("-");
  };
  return std::string(input.type) + "|" + number(input.x) + "|" + number(input.y) + "|" +
         std::string(input.buttons);
}

}  // namespace

class TestMouseMessage : public QObject {
  Q_OBJECT

 private slots:
  void quickReadingAgreesWithTheParser_data() {
    QTest::addColumn<std::string>("text");
    // False rows count as much as true ones: a row fails also when the quick reader accepts a form
    // marked as left to the parser.
    QTest::addColumn<bool>("quick");  // read without the parser
    // What the UI writes.
    QTest::newRow("move") << std::string(R"({"x":"120","y":"-40"})") << true;
    QTest::newRow("move, spaced") << std::string(R"( { "x": "120" , "y": "40" } )") << true;
    QTest::newRow("down") << std::string(R"({"type":"down","buttons":"left","x":"1","y":"2"})")
                          << true;
    QTest::newRow("modifiers") << std::string(R"({"x":"1","y":"2","ctrl":"true","alt":true})")
                               << true;
    QTest::newRow("wheel") << std::string(R"({"type": "wheel", "x": "0", "y": "-120"})") << true;
    QTest::newRow("numbers") << std::string(R"({"x":12.5,"y":-3e2})") << true;
    QTest::newRow("empty") << std::string("{}") << true;
    QTest::newRow("null member") << std::string(R"({"x":null,"y":false})") << true;
    QTest::newRow("last of a twice-given member")
        << std::string(R"({"x":"1","x":"7","y":"2"})") << true;
    // True says only that the message is read; what an odd quoted coordinate becomes is settled by
    // comparing with mouseNumber on the parsed JSON. The same 1e999 without quotes, further down,
    // has to be refused as a whole.
    QTest::newRow("coordinate not a number") << std::string(R"({"x":"1a","y":"2"})") << true;
    QTest::newRow("coordinate out of range text")
        << std::string(R"({"x":"1e999","y":"2"})") << true;
    // Left to the parser.
    QTest::newRow("escape") << std::string(R"({"type":"d\u006fwn","x":"1","y":"2"})") << false;
    QTest::newRow("nested") << std::string(R"({"x":{"a":1},"y":"2"})") << false;
    QTest::newRow("array") << std::string(R"([1,2])") << false;
    QTest::newRow("type not a text") << std::string(R"({"type":5})") << false;
    // JSON's number grammar allows no leading zero, no plus sign and no point without a digit
    // after it.
    QTest::newRow("leading zero") << std::string(R"({"x":01,"y":2})") << false;
    QTest::newRow("plus sign") << std::string(R"({"x":+1,"y":2})") << false;
    QTest::newRow("bare point") << std::string(R"({"x":1.,"y":2})") << false;
    QTest::newRow("number out of range") << std::string(R"({"x":1e999,"y":2})") << false;
    QTest::newRow("trailing text") << std::string(R"({"x":"1"} x)") << false;
    QTest::newRow("unclosed") << std::string(R"({"x":"1")") << false;
    QTest::newRow("missing colon") << std::string(R"({"x" "1"})") << false;
    QTest::newRow("trailing comma") << std::string(R"({"x":"1",})") << false;
    // Not a raw literal: \t has to become a real tab byte, which JSON forbids inside a text. In
    // R"(...)" it would stay a backslash and a t, a valid escape.
    QTest::newRow("control character") << std::string("{\"type\":\"a\tb\"}") << false;
    QTest::newRow("word") << std::string(R"({"x":nope})") << false;
    QTest::newRow("empty text") << std::string() << false;
  }
  void quickReadingAgreesWithTheParser() {
    QFETCH(std::string, text);
    QFETCH(bool, quick);
    const std::optional<std::string> read = quickReading(text);
    QCOMPARE(read.has_value(), quick);
    // The fallback holds no "|" while every quick reading holds at least three, so a message that
    // only the quick reader accepts can never compare equal.
    if (read) QCOMPARE(*read, parsedReading(text).value_or("refused by the parser"));
  }
};

QTEST_GUILESS_MAIN(TestMouseMessage)
#include "test_mouse_message.moc"
