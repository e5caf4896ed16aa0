// The one reader of typed numbers: a text is taken only when it is wholly a
// number of the field's kind, whatever the C library's locale says.
#include <QtTest>
#include <clocale>

#include "number_input.h"
#include "platform.h"

using namespace tessalin;

// Registers std::optional<double> as a Qt metatype, which QTest::addColumn and QFETCH need before
// they can carry it in the data table below.
Q_DECLARE_METATYPE(std::optional<double>)

class NumberInputTest : public QObject {
  Q_OBJECT
 private slots:
  // Decimal and whole readings of one text side by side; an empty reason
  // fragment means the text is taken.
  void readsWhollyNumbers_data() {
    QTest::addColumn<QString>("text");
    // What ReadDecimalInput must return for the text; an empty optional means it refuses the text.
    QTest::addColumn<std::optional<double>>("decimal");
    // What ReadWholeInput must return, widened to double so both readings can share one column
    // type.
    QTest::addColumn<std::optional<double>>("whole");
    QTest::addColumn<QString>("reason");  // a part of the refusal's reason
    using D = std::optional<double>;
    QTest::newRow("plain") << "60" << D(60) << D(60) << "";
    // A fraction passes as a decimal, but the whole reading refuses it with a reason that mentions
    // 整数.
    QTest::newRow("fraction") << "60.5" << D(60.5) << D() << "整数";
    QTest::newRow("histories 2.5") << "2.5" << D(2.5) << D() << "整数";
    QTest::newRow("blanks around") << "  12 " << D(12) << D(12) << "";
    QTest::newRow("blanks inside are ignored") << "1 000" << D(1000) << D(1000) << "";
    QTest::newRow("signs") << "+7" << D(7) << D(7) << "";
    QTest::newRow("negative") << "-3.25" << D(-3.25) << D() << "整数";
    QTest::newRow("exponent") << "9e8" << D(9e8) << D(9e8) << "";
    QTest::newRow("count as the viewer shows it") << "1.0E+06" << D(1e6) << D(1e6) << "";
    // The exponent moves the point past the fraction: 2.5e3 is 2500, so the whole reading takes it
    // too.
    QTest::newRow("exponent past the point") << "2.5e3" << D(2500) << D(2500) << "";
    QTest::newRow("fraction through the exponent") << "1.25e1" << D(12.5) << D() << "整数";
    QTest::newRow("negative exponent") << "1e-3" << D(0.001) << D() << "整数";
    // 1200e-2 comes out as 12 with no fraction left, so the whole reading takes it.
    QTest::newRow("negative exponent, whole") << "1200e-2" << D(12) << D(12) << "";
    QTest::newRow("zero with an exponent") << "0e5" << D(0) << D(0) << "";
    // 1e19 is above the largest long long (about 9.22e18), so only the whole reading refuses it as
    // too large.
    QTest::newRow("exponent beyond long long") << "1e19" << D(1e19) << D() << "大きすぎ";
    QTest::newRow("huge exponent") << "1e99999999999" << D() << D() << "大きすぎ";
    QTest::newRow("point first") << ".5" << D(0.5) << D() << "整数";
    QTest::newRow("point last") << "5." << D(5) << D(5) << "";
    QTest::newRow("digit-group commas") << "1,000,000" << D() << D() << "「,」";
    QTest::newRow("decimal comma") << "60,5" << D() << D() << "「,」";
    QTest::newRow("unit") << "60 cm" << D() << D() << "数値だけ";
    QTest::newRow("trailing text") << "60abc" << D() << D() << "数値だけ";
    QTest::newRow("two points") << "1.2.3" << D() << D() << "数値だけ";
    QTest::newRow("dangling exponent") << "1e" << D() << D() << "数値だけ";
    QTest::newRow("text") << "abc" << D() << D() << "数値だけ";
    QTest::newRow("sign alone") << "-" << D() << D() << "数値だけ";
    QTest::newRow("point alone") << "." << D() << D() << "数値だけ";
    QTest::newRow("infinity") << "inf" << D() << D() << "数値だけ";
    QTest::newRow("hexadecimal") << "0x10" << D() << D() << "数値だけ";
    QTest::newRow("empty") << "" << D() << D() << "数値を入力";
    QTest::newRow("blank") << "   " << D() << D() << "数値を入力";
    QTest::newRow("full-width digits") << "１０００" << D(1000) << D(1000) << "";
    QTest::newRow("full-width point and sign") << "－１２．５" << D(-12.5) << D() << "整数";
    QTest::newRow("full-width blank") << "\u3000６０" << D(60) << D(60) << "";
    QTest::newRow("full-width comma") << "６０，５" << D() << D() << "「,」";
    QTest::newRow("kanji") << "六十" << D() << D() << "数値だけ";
    // Both readings refuse. The empty fragment only skips the text check below; each refusal must
    // still give a reason.
    QTest::newRow("beyond double") << "1e999" << D() << D() << "";
    // Twenty nines round to 1e20 as a double, which is too large for the whole reading.
    QTest::newRow("beyond long long") << "99999999999999999999" << D(1e20) << D() << "大きすぎ";
  }
  void readsWhollyNumbers() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, decimal);
    QFETCH(std::optional<double>, whole);
    QFETCH(QString, reason);
    QString decimalReason, wholeReason;
    const auto readDecimal = ReadDecimalInput(text, &decimalReason);
    const auto readWhole = ReadWholeInput(text, &wholeReason);
    QCOMPARE(readDecimal, decimal);
    // The whole reading's value is converted to double so that it can be compared with the double
    // column.
    QCOMPARE(readWhole ? std::optional<double>(static_cast<double>(*readWhole)) : std::nullopt,
             whole);
    // Every refusal has a reason; a taken text leaves none behind.
    QCOMPARE(decimalReason.isEmpty(), decimal.has_value());
    QCOMPARE(wholeReason.isEmpty(), whole.has_value());
    if (!reason.isEmpty()) {
      // For the rows here, a taken whole reading goes with an empty fragment. Otherwise the whole
      // reading's refusal must carry the fragment, e.g. 整数 for "60.5".
      const QString& given = whole ? decimalReason : wholeReason;
      QVERIFY2(given.contains(reason), qPrintable(given));
    }
  }

  // A decimal-comma locale changes nothing: "60.5" is 60.5 and "60,5" is
  // refused, with Qt's locale set as the application sets it and with the
  // numbers' category left at the user's too.
  void decimalCommaLocaleChangesNothing() {
    // Copied into a std::string because the next setlocale call may overwrite the buffer that this
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Skips instead of failing on machines without this locale. The locale has not changed at that
    // point, so nothing needs restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) QSKIP("de_DE.UTF-8 is not installed");
    // Under de_DE the C library's decimal point is a comma, yet the reader still takes the point
    // and refuses the comma.
    QCOMPARE(ReadDecimalInput("60.5", nullptr), std::optional<double>(60.5));
    QCOMPARE(ReadDecimalInput("60,5", nullptr), std::optional<double>());
    // After this call, LC_NUMERIC must be "C" again even though LC_ALL was set to de_DE, as the
    // next check shows.
    KeepNumbersInCLocale();
    QCOMPARE(QString(std::setlocale(LC_NUMERIC, nullptr)), QString("C"));
    QCOMPARE(ReadDecimalInput("-149.5", nullptr), std::optional<double>(-149.5));
    // Restores the saved locale so the other slot and later code run under the locale they started
    // with.
    std::setlocale(LC_ALL, saved.c_str());
  }
};

QTEST_MAIN(NumberInputTest)
#include "number_input_test.moc"
