// The rules behind the toolbar's Display, Keyboard and Control menus, without a session: the
// custom-scale mapping with its snap and ends, the window fit (strict test, centre, clamp), the
// privacy-mode entries, the codec choices from the alternatives JSON, the resolution choices
// (the four-digit rule, no side of 0), the scaled display rectangle and the best fit, and the
// keyboard modes offered.
#include <QTest>

#include "remote/ui/custom_scale_base.h"
#include "remote/ui/screen_adjustor.h"
#include "remote/ui/toolbar_menu_model.h"
#include "remote/ui/toolbar_menus.h"

using namespace orvanta;

using Impls = std::optional<QList<QPair<QString, QString>>>;
// The alias is needed here because the comma inside QPair<QString, QString> would split the
// macro's argument in two. The declaration registers the type with Qt's meta-type system, so that
// a test column can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(Impls)
Q_DECLARE_METATYPE(std::optional<Resolution>)

class TestToolbarMenuRules : public QObject {
  Q_OBJECT

 private slots:
  // --- Custom scale --------------------------------------------------------------------------

  void customScaleMapping_data() {
    // Qt Test calls a _data slot before the slot of the same name, then runs that slot once per
    // row. The column names and types must match the QFETCH lines there, and the row values must
    // follow the column order.
    QTest::addColumn<double>("pos");
    QTest::addColumn<int>("percent");
    QTest::newRow("0 -> 5") << 0.0 << 5;
    QTest::newRow("below 0") << -0.5 << 5;
    // The mapping has two straight parts that meet here: the first third of the track covers 5 to
    // 100 percent, the other two thirds cover 100 to 1000.
    QTest::newRow("one third -> 100") << 1.0 / 3.0 << 100;
    QTest::newRow("0.34 -> 109") << 0.34 << 109;
    // Halfway is 1/6 past the bend, a quarter of the upper part: 100 + 0.25 * 900 = 325.
    QTest::newRow("0.5 -> 325") << 0.5 << 325;
    // Half of the lower part gives 5 + 0.5 * 95 = 52.5, so this row pins the rounding of a half.
    QTest::newRow("1/6 -> 53 (52.5 away from zero)") << 1.0 / 6.0 << 53;
    QTest::newRow("1 -> 1000") << 1.0 << 1000;
    QTest::newRow("above 1") << 7.0 << 1000;
  }
  void customScaleMapping() {
    QFETCH(double, pos);
    QFETCH(int, percent);
    QCOMPARE(mapPosToPercent(pos), percent);
  }

  // Checks the inverse mapping at the ends, at the bend and at one point of the upper part.
  // QCOMPARE on doubles is fuzzy but relative, so an expected 0.0 has to be met exactly.
  void percentToPosition() {
    QCOMPARE(mapPercentToPos(5), 0.0);
    QCOMPARE(mapPercentToPos(100), 1.0 / 3.0);
    QVERIFY(qFuzzyCompare(mapPercentToPos(325), 0.5));
    QCOMPARE(mapPercentToPos(1000), 1.0);
    // Out of range is clamped first.
    QCOMPARE(mapPercentToPos(1), 0.0);
    // Without the clamp, 5000 would run along the upper part to a position far beyond 1.
    QCOMPARE(mapPercentToPos(5000), 1.0);
    // Both ways agree over the whole range.
    for (int p = 5; p <= 1000; ++p) QCOMPARE(mapPosToPercent(mapPercentToPos(p)), p);
  }

  // Brackets the snap distance around the 100 percent position: an offset of 0.0059 still snaps on
  // both sides, while 0.34, about 0.0067 away, stays as it is. Positions outside 0 to 1 are pulled
  // to the nearer end.
  void snap() {
    QCOMPARE(snapNormalizedPos(1.0 / 3.0 + 0.0059), 1.0 / 3.0);
    QCOMPARE(snapNormalizedPos(1.0 / 3.0 - 0.0059), 1.0 / 3.0);
    // Unsnapped, 0.338 would map to about 106 percent; the snap is what makes it exactly 100.
    QCOMPARE(mapPosToPercent(snapNormalizedPos(0.338)), 100);
    QCOMPARE(snapNormalizedPos(0.34), 0.34);
    QCOMPARE(snapNormalizedPos(-0.1), 0.0);
    QCOMPARE(snapNormalizedPos(1.2), 1.0);
  }

  // --- Adjust Window -------------------------------------------------------------------------

  void windowFit_data() {
    QTest::addColumn<double>("availH");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("fits");
    // Display 1920 x 1080, edges 1 + 1 (sides) and 29 + 1 (top, bottom): 1922 x 1110 needed.
    QTest::newRow("exact height: no (strict)") << 1110.0 << false << false;
    QTest::newRow("one more: yes") << 1111.0 << false << true;
    // The work area is only 1000 high, too low for the 1110 needed, so this row passes only if the
    // 1440 of the whole frame is used.
    QTest::newRow("full screen uses the frame") << 1000.0 << true << true;
  }
  // The work area is 2000 wide in the table rows, more than the 1922 needed, so there the height
  // alone decides.
  void windowFit() {
    QFETCH(double, availH);
    QFETCH(bool, fullscreen);
    QFETCH(bool, fits);
    ScreenInfo screen;
    screen.visibleFrame = QRectF(0, 0, 2000, availH);
    screen.frame = QRectF(0, 0, 2560, 1440);
    QCOMPARE(windowFitsOnScreen(screen, fullscreen, QSizeF(1920, 1080), {1, 1, 29, 1}), fits);
    // The width is strict as well.
    screen.visibleFrame = QRectF(0, 0, 1922, 2000);
    // The height of 2000 is ample and the width of 1922 equals the need exactly, so only the
    // strict width test can refuse.
    QVERIFY(!windowFitsOnScreen(screen, false, QSizeF(1920, 1080), {1, 1, 29, 1}));
  }

  // The new size is the display plus its edges plus whatever the old frame had beyond its view.
  // The later blocks change one condition at a time: the position, the display width, then the
  // scale factor.
  void adjustedFrame() {
    ScreenInfo screen;
    screen.scaleFactor = 1.0;
    screen.visibleFrame = QRectF(0, 0, 2000, 1200);
    // The window keeps its centre: 1000 x 600 around a view of 998 x 570, a display of 800 x 500.
    const WindowEdges edges{1, 1, 29, 1};
    // Width: 800 + 1 + 1 for the edges, + 2 for the window's own part = 804. Height: 500 + 29 + 1
    // + 30 = 560.
    QRectF r = adjustedWindowFrame(screen, QRectF(500, 300, 1000, 600), QSizeF(998, 570),
                                   QSizeF(800, 500), 1.0, edges);
    // The window's own parts (2 x 30 around the view) stay.
    QCOMPARE(r.size(), QSizeF(804, 560));
    // The old centre is 500 + 1000 / 2 and 300 + 600 / 2, so a smaller window shrinks evenly
    // towards the middle.
    QCOMPARE(r.center(), QPointF(1000, 600));
    // Sticking out on the right: moved left until its right edge touches the work area's.
    r = adjustedWindowFrame(screen, QRectF(1400, 100, 500, 400), QSizeF(498, 370), QSizeF(800, 500),
                            1.0, edges);
    // The old centre is at x = 1650, so a width of 804 would end at 2052; the frame moves left by
    // 52. QRectF::right() is left plus width, without the minus one of QRect.
    QCOMPARE(r.right(), 2000.0);
    QCOMPARE(r.width(), 804.0);
    // Too wide for the work area: the left edge ends left of it.
    r = adjustedWindowFrame(screen, QRectF(0, 0, 1000, 600), QSizeF(998, 570), QSizeF(2500, 500),
                            1.0, edges);
    // The frame becomes 2504 wide. Centred on x = 500 it would end at 1752, yet 2000 is expected,
    // which puts the left edge at -504: when both edges cannot be kept inside, the right one wins.
    QCOMPARE(r.right(), 2000.0);
    QVERIFY(r.left() < 0);
    // Physical pixels: a scale of 2 doubles the added size.
    screen.scaleFactor = 2.0;
    screen.visibleFrame = QRectF(0, 0, 4000, 2400);
    r = adjustedWindowFrame(screen, QRectF(0, 0, 2000, 1200), QSizeF(998, 570), QSizeF(800, 500),
                            1.0, edges);
    // The frame is in physical pixels, the view and display sizes are not. The window's own part
    // is 2000 - 1996 = 4 by 1200 - 1140 = 60, the new content 1604 x 1060, in total 1608 x 1120.
    QCOMPARE(r.size(), QSizeF(2000 - 998 * 2 + 802 * 2, 1200 - 570 * 2 + 530 * 2));
  }

  // --- Privacy mode --------------------------------------------------------------------------

  void privacyEntries_data() {
    QTest::addColumn<Impls>("impls");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("values");
    QTest::addColumn<QList<bool>>("enabled");
    // An absent list and an empty one are different inputs: the first still gives the single
    // generic entry, the second gives no entry at all.
    const Impls none;
    const Impls empty = QList<QPair<QString, QString>>{};
    const Impls one = QList<QPair<QString, QString>>{{"privacy_mode_impl_virtual_display", "VD"}};
    const Impls two = QList<QPair<QString, QString>>{{"privacy_mode_impl_mag", "Mag"},
                                                     {"privacy_mode_impl_virtual_display", "VD"}};
    QTest::newRow("no list: one entry")
        << none << "" << true << false << QStringList{"Privacy mode"} << QList<bool>{false}
        << QList<bool>{true};
    QTest::newRow("empty list: nothing")
        << empty << "" << true << false << QStringList{} << QList<bool>{} << QList<bool>{};
    // With a single implementation the entry carries the generic label, not the implementation's
    // own "VD"; its value is on because the state equals its key.
    QTest::newRow("one impl, on") << one << "privacy_mode_impl_virtual_display" << true << false
                                  << QStringList{"Privacy mode"} << QList<bool>{true}
                                  << QList<bool>{true};
    QTest::newRow("two impls") << two << "" << true << false << QStringList{"Mag", "VD"}
                               << QList<bool>{false, false} << QList<bool>{true, true};
    QTest::newRow("no permission, off: nothing")
        << two << "" << false << false << QStringList{} << QList<bool>{} << QList<bool>{};
    // The active entry stays, and stays enabled, so that a user who lost the permission can still
    // switch privacy mode off.
    QTest::newRow("no permission, on: only the active one")
        << two << "privacy_mode_impl_virtual_display" << false << false << QStringList{"VD"}
        << QList<bool>{true} << QList<bool>{true};
    QTest::newRow("view only: disabled")
        << none << "" << true << true << QStringList{"Privacy mode"} << QList<bool>{false}
        << QList<bool>{false};
  }
  void privacyEntries() {
    QFETCH(Impls, impls);
    QFETCH(QString, state);
    QFETCH(bool, granted);
    QFETCH(bool, viewOnly);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, values);
    QFETCH(QList<bool>, enabled);
    // The qualifier is required: inside the class the plain name finds this test slot, which hides
    // the free function.
    const auto entries = orvanta::privacyEntries(impls, state, granted, viewOnly);
    QStringList gotLabels;
    QList<bool> gotValues, gotEnabled;
    for (const auto& e : entries) {
      gotLabels << e.label;
      gotValues << e.value;
      gotEnabled << e.enabled;
    }
    // The labels come first because a failed QCOMPARE ends the test, and a missing or extra entry
    // is easiest to read from them.
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotValues, values);
    QCOMPARE(gotEnabled, enabled);
  }

  // The last two arguments are the permission and the new state of the box. Each QVERIFY tests the
  // optional before reading through it, and a failure returns from the slot, so an empty result is
  // not dereferenced.
  void privacyActions() {
    const Impls one = QList<QPair<QString, QString>>{{"k1", "One"}};
    const Impls two = QList<QPair<QString, QString>>{{"k1", "One"}, {"k2", "Two"}};
    // Without a list the session option is toggled.
    auto a =
        privacyActionFor(std::nullopt, {"Privacy mode", "privacy_mode_impl_mag"}, "", true, true);
    QVERIFY(a && a->kind == PrivacyAction::toggleOption);
    // One implementation inverts the current state whatever the box says.
    a = privacyActionFor(one, {"Privacy mode", "k1"}, "", true, false);
    // The state is empty, so k1 is off and the action turns it on, although the box passes false.
    // The next call is the mirror case: k1 is active and the box says true, yet the result is off.
    QVERIFY(a && a->kind == PrivacyAction::toggleImpl && a->implKey == "k1" && a->on);
    a = privacyActionFor(one, {"Privacy mode", "k1"}, "k1", true, true);
    QVERIFY(a && !a->on);
    // Several: the chosen one, on or off; switching on needs the permission.
    a = privacyActionFor(two, {"Two", "k2"}, "", true, true);
    QVERIFY(a && a->implKey == "k2" && a->on);
    QVERIFY(!privacyActionFor(two, {"Two", "k2"}, "", false, true));
    // Same missing permission as in the call before, but this one switches off, which is still
    // allowed.
    a = privacyActionFor(two, {"Two", "k2"}, "k2", false, false);
    QVERIFY(a && !a->on);
  }

  // --- Codec ---------------------------------------------------------------------------------

  void codecs_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("error");
    // vp9 has no flag in the JSON. It is offered along with "auto" as soon as one other codec is
    // available, but with all four false the whole choice disappears.
    QTest::newRow("all false: nothing")
        << R"({"vp8": false, "av1": false, "h264": false, "h265": false})" << QStringList{}
        << false;
    QTest::newRow("only h265") << R"({"vp8": false, "av1": false, "h264": false, "h265": true})"
                               << QStringList{"auto", "vp9", "h265"} << false;
    QTest::newRow("all") << R"({"vp8": true, "av1": true, "h264": true, "h265": true})"
                         << QStringList{"auto", "vp8", "vp9", "av1", "h264", "h265"} << false;
    QTest::newRow("missing members count false")
        << R"({"av1": true})" << QStringList{"auto", "vp9", "av1"} << false;
    // One member of the wrong type rejects the whole text; the valid av1 beside it is not kept.
    QTest::newRow("a text is no bool")
        << R"({"vp8": "true", "av1": true})" << QStringList{} << true;
    QTest::newRow("not JSON") << "vp8" << QStringList{} << true;
    QTest::newRow("a list") << "[true, true, true, true]" << QStringList{} << true;
  }
  // Runs the parser and the choice builder in sequence. A failed parse is passed on as an empty
  // optional and must give an empty list, and the error text must be filled exactly when the parse
  // fails.
  void codecs() {
    QFETCH(QString, json);
    QFETCH(QStringList, values);
    QFETCH(bool, error);
    QString why;
    const auto parsed = parseAlternativeCodecs(json, &why);
    QCOMPARE(!parsed, error);
    QCOMPARE(why.isEmpty(), !error);
    QStringList got;
    // Only the values are compared, in menu order; the labels, including the "Auto" passed in, are
    // not checked.
    for (const auto& [value, label] : codecChoices(parsed, QStringLiteral("Auto"))) got << value;
    QCOMPARE(got, values);
  }

  // --- Resolutions ---------------------------------------------------------------------------

  void resolutionChoice_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("w");
    QTest::addColumn<QString>("h");
    QTest::addColumn<std::optional<Resolution>>("expected");
    const std::optional<Resolution> none;
    // The size is wrapped in std::optional because a streamed value must have exactly the column's
    // type; a bare Resolution would not match. The empty width and height show that a listed
    // choice is read from its own text.
    QTest::newRow("listed") << "1920x1080"
                            << ""
                            << "" << std::optional(Resolution{1920, 1080});
    QTest::newRow("custom") << "custom"
                            << "1366"
                            << "768" << std::optional(Resolution{1366, 768});
    QTest::newRow("custom empty") << "custom"
                                  << ""
                                  << "768" << none;
    QTest::newRow("custom width 0 is not sent") << "custom"
                                                << "0"
                                                << "768" << none;
    // "0000" passes the four-digit rule, so it takes the separate check for a side of 0 to refuse
    // it.
    QTest::newRow("custom height 0 is not sent") << "custom"
                                                 << "1024"
                                                 << "0000" << none;
    QTest::newRow("four digits") << "custom"
                                 << "9999"
                                 << "1" << std::optional(Resolution{9999, 1});
    QTest::newRow("five digits") << "custom"
                                 << "10000"
                                 << "768" << none;
    QTest::newRow("not a size") << "1920"
                                << ""
                                << "" << none;
    QTest::newRow("three parts") << "1x2x3"
                                 << ""
                                 << "" << none;
  }
  // The two text fields count only when the choice is "custom"; otherwise the choice itself has to
  // split into exactly two parts at the "x".
  void resolutionChoice() {
    QFETCH(QString, choice);
    QFETCH(QString, w);
    QFETCH(QString, h);
    QFETCH(std::optional<Resolution>, expected);
    QCOMPARE(resolutionOfChoice(choice, w, h), expected);
  }

  void scaledRectAndBestFit() {
    // Scale 2: 3840 x 2160 counts as 1920 x 1080.
    const auto r = scaledDisplayRect(EdgeRect{0, 0, 3840, 2160}, 2.0);
    QVERIFY(r);
    QCOMPARE(r->size(), QSizeF(1920, 1080));
    // A scale below 1 leaves the size alone; dividing by 0.5 would have given 1600 x 1200.
    QCOMPARE(scaledDisplayRect(EdgeRect{0, 0, 800, 600}, 0.5)->size(), QSizeF(800, 600));
    QVERIFY(!scaledDisplayRect(std::nullopt, 1.0));
    const QList<Resolution> supported{{1920, 1080}, {1280, 720}};
    // With the flag false, a size is returned only if the list holds it exactly. 1366 x 768 in the
    // next check gets nothing, not the nearest entry.
    QCOMPARE(bestFitResolution(Resolution{1280, 720}, false, supported),
             std::optional(Resolution{1280, 720}));
    QVERIFY(!bestFitResolution(Resolution{1366, 768}, false, supported));
    // With the flag true, the wanted size is taken as it is, even though the list is empty.
    // Without a wanted size there is no result, whatever the flag and the list say.
    QCOMPARE(bestFitResolution(Resolution{1366, 768}, true, {}),
             std::optional(Resolution{1366, 768}));
    QVERIFY(!bestFitResolution(std::nullopt, true, supported));
  }

  // --- Keyboard modes ------------------------------------------------------------------------

  void keyboardModes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QStringList>("supported");
    QTest::addColumn<QStringList>("offered");
    const QStringList all{"legacy", "map", "translate"};
    QTest::newRow("all") << "Input source 1" << false << all << all;
    QTest::newRow("wayland: map only") << "Input source 1" << true << all << QStringList{"map"};
    // Wayland has no fallback: legacy is supported here and still not offered, unlike in the
    // "input source 2" rows below.
    QTest::newRow("wayland without map") << "" << true << QStringList{"legacy"} << QStringList{};
    // This source offers at most one mode: map if supported, else legacy. Translate is not used as
    // a replacement, as the "neither" row shows.
    QTest::newRow("input source 2: map") << "Input source 2" << false << all << QStringList{"map"};
    QTest::newRow("input source 2 without map: legacy")
        << "Input source 2" << false << QStringList{"legacy", "translate"} << QStringList{"legacy"};
    QTest::newRow("input source 2, neither")
        << "Input source 2" << false << QStringList{"translate"} << QStringList{};
    QTest::newRow("unsupported skipped")
        << "" << false << QStringList{"map", "translate"} << QStringList{"map", "translate"};
  }
  // The support check is passed in as a function, so the row's list stands in for a session's
  // answer. The comparison covers the order of the modes as well.
  void keyboardModes() {
    QFETCH(QString, source);
    QFETCH(bool, wayland);
    QFETCH(QStringList, supported);
    QFETCH(QStringList, offered);
    QCOMPARE(offeredKeyboardModes(source, wayland,
                                  [&](const QString& m) { return supported.contains(m); }),
             offered);
  }
};

// Generates main() and runs the slots above. Since the Q_OBJECT class is defined in a .cpp file,
// its moc output has to be included after it, or the meta-object code would be missing at link
// time.
QTEST_MAIN(TestToolbarMenuRules)
#include "test_toolbar_menu_rules.moc"
