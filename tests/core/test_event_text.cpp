// The core's event text: the same bytes as the JSON library's dump with bad UTF-8 replaced, for
// the events written directly (every value a text) and for those it hands on to the library.
#include <QTest>

#include <nlohmann/json.hpp>
#include <string>

#include "event_text.h"

using Json = nlohmann::ordered_json;
Q_DECLARE_METATYPE(std::string)

class TestEventText : public QObject {
  Q_OBJECT

 private slots:
  void sameAsTheLibrarysDump_data() {
    QTest::addColumn<std::string>("value");
    QTest::newRow("empty") << std::string();
    QTest::newRow("plain") << std::string("file_dir");
    QTest::newRow("quotes and backslashes") << std::string("{\"name\":\"a\\\"b\\\\c\"}");
    QTest::newRow("short escapes") << std::string("\b\f\n\r\t");
    QTest::newRow("other controls") << std::string("\x01\x1f\x7f", 3);
    QTest::newRow("nul") << std::string("a\0b", 3);
    QTest::newRow("slash") << std::string("a/b");
    QTest::newRow("utf-8") << std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
    QTest::newRow("bad lead byte") << std::string(
        "a\xff"
        "b");
    QTest::newRow("cut sequence") << std::string("a\xe2\x82");
    QTest::newRow("overlong") << std::string("\xc0\xaf");
    QTest::newRow("surrogate") << std::string("\xed\xa0\x80");
    QTest::newRow("past U+10FFFF") << std::string("\xf4\x90\x80\x80");
    std::string listing = "{\"id\":0,\"path\":\"/home\",\"entries\":[";
    for (int i = 0; i < 3000; ++i)
      listing += std::string(i ? "," : "") + "{\"entry_type\":4,\"name\":\"f\\\"" +
                 std::to_string(i) + "\",\"size\":1}";
    listing += "]}";
    QTest::newRow("listing") << listing;
  }
  void sameAsTheLibrarysDump() {
    QFETCH(std::string, value);
    const auto dump = [](const Json& j) {
      return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    const Json flat{{"name", "file_dir"}, {"is_local", "false"}, {"value", value}};
    QCOMPARE(pendrell::core::eventText(flat), dump(flat));
    // A key of the same bytes.
    const Json keyed{{value, "x"}};
    QCOMPARE(pendrell::core::eventText(keyed), dump(keyed));
    // Values of other kinds go through the library.
    const Json mixed{{"name", value}, {"id", 7}, {"list", Json::array({1, "a"})}};
    QCOMPARE(pendrell::core::eventText(mixed), dump(mixed));
  }

  void notAnObject() {
    for (const Json& j : {Json::array({"a", 1}), Json("text"), Json(nullptr), Json::object()})
      QCOMPARE(pendrell::core::eventText(j), j.dump());
  }
};

QTEST_GUILESS_MAIN(TestEventText)
#include "test_event_text.moc"
