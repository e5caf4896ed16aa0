// Message boxes break their Japanese lines where Japanese allows it: never a
// closing bracket, a small kana or a comma at a line's start, never a last
// word alone, and the box shows the lines as broken, not wrapped again.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "message_box.h"

using namespace tessalin;

namespace {

// Two units for a full-width character, one for the rest: the breaking
// does not depend on which fonts the machine has.
double Units(const QString& text) {
  double units = 0;
  for (const QChar c : text) units += c.unicode() >= 0x2E80 ? 2 : 1;
  return units;
}

const QString NO_START =
    QStringLiteral("）」』】、。，．：！？ーぁぃぅぇぉっゃゅょァィゥェォッャュョ),.:;!?%");
const QString NO_END = QStringLiteral("（「『【([{");

QString WithoutBlanks(QString text) { return text.remove(' '); }

// What no broken line may look like, whatever the text.
void CheckLines(const QString& line, const QStringList& lines, double room) {
  QCOMPARE(WithoutBlanks(lines.join(QString())), WithoutBlanks(line));  // nothing lost
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const QString& piece = lines[k];
    QVERIFY2(Units(piece) <= room, qPrintable(piece));
    if (lines.size() == 1) continue;
    QVERIFY2(piece.size() >= 3, qPrintable(lines.join(" | ")));  // no scrap alone
    if (k > 0) QVERIFY2(!NO_START.contains(piece.front()), qPrintable(lines.join(" | ")));
    if (k + 1 < lines.size())
      QVERIFY2(!NO_END.contains(piece.back()), qPrintable(lines.join(" | ")));
    QVERIFY2(!piece.startsWith(' ') && !piece.endsWith(' '), qPrintable(piece));
  }
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void breaksWhereJapaneseAllows_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("room");
    QTest::addColumn<QStringList>("expected");  // empty: the rules alone
    QTest::newRow("fits") << "*** 結果ファイルを読み込めません ***" << 60.0
                          << QStringList{"*** 結果ファイルを読み込めません ***"};
    QTest::newRow("empty") << "" << 10.0 << QStringList{""};
    // A greedy break leaves "ません）" or "ん" alone; the bracket is the place.
    QTest::newRow("before the bracket")
        << "通常のファイルではありません（フォルダ、装置、名前付きパイプは読みません）" << 60.0
        << QStringList{"通常のファイルではありません",
                       "（フォルダ、装置、名前付きパイプは読みません）"};
    QTest::newRow("no lone ん") << "この結果ファイルの隣には不確かさファイルがありません" << 50.0
                                << QStringList{"この結果ファイルの隣には",
                                               "不確かさファイルがありません"};
    QTest::newRow("no lone ません）")
        << "数値だけを入力してください（「1,000,000」は数値として読めません）" << 56.0
        << QStringList{};
    QTest::newRow("small kana and long vowel")
        << "ファイルのフォーマットがチェックできませんでしたのでキャンセルしました" << 30.0
        << QStringList{};
    QTest::newRow("English detail at blanks")
        << "詳細：short.tsl2, line 5008: the file ends where a dose value is due" << 30.0
        << QStringList{};
    QTest::newRow("a path between its folders")
        << "/home/user/Tessalin/results/W120kV_body_with_a_long_name.err" << 36.0 << QStringList{};
    QTest::newRow("a row of dots") << QString(40, QChar(0x2026)) << 20.0 << QStringList{};
  }
  void breaksWhereJapaneseAllows() {
    QFETCH(QString, line);
    QFETCH(double, room);
    QFETCH(QStringList, expected);
    const QStringList lines = BreakMessageLine(line, Units, room);
    if (!expected.isEmpty()) QCOMPARE(lines, expected);
    if (line.front() == QChar(0x2026)) {
      // Nothing may break a row of dots, so it breaks where it must.
      QCOMPARE(lines.join(QString()), line);
      for (const QString& piece : lines) QVERIFY(Units(piece) <= room);
      return;
    }
    CheckLines(line, lines, room);
    // No more lines than the width needs, give or take one for good places.
    QVERIFY(lines.size() <= std::ceil(Units(line) / room) + 1);
  }

  // An English word or a number is not cut while a blank or a path's
  // folder boundary is there to break at.
  void keepsWordsWhole() {
    const QString path = "/home/user/Tessalin/results/W120kV_body_with_a_long_name.err";
    const QStringList lines = BreakMessageLine(path, Units, 36);
    for (qsizetype k = 1; k < lines.size(); ++k)
      QVERIFY2(lines[k - 1].endsWith('/'), qPrintable(lines.join(" | ")));
    const QString sentence = "詳細：short.tsl2, line 5008: the file ends where a dose value is due";
    for (const double room : {12.0, 20.0, 30.0}) {
      const QStringList lines = BreakMessageLine(sentence, Units, room);
      // The Japanese heading may stand on a line of its own.
      for (const QString& word : QString(sentence).replace("：", "： ").split(' ')) {
        const bool whole = std::any_of(lines.begin(), lines.end(), [&word](const QString& piece) {
          return QString(piece).replace("：", "： ").split(' ').contains(word);
        });
        QVERIFY2(whole, qPrintable(word + ": " + lines.join(" | ")));
      }
    }
  }

  // The box on screen: every line of its label fits the label's width in
  // its own font, so the toolkit breaks none of them again, and the box
  // keeps the text's own line breaks.
  void shownBoxKeepsItsLines() {
    const QString text = QStringLiteral(
        "*** 不確かさファイルを読み込めません ***\n線量だけを表示します。\n\n"
        "W120kV_body."
        "err\n通常のファイルではありません（フォルダ、装置、名前付きパイプは読みません）\n"
        "6009 行目（全線量の相対誤差）：通常のファイルではありません（フォルダ、"
        "装置、名前付きパイプは読みません）\n\n詳細：/home/user/Tessalin/W120kV_body.err, line "
        "6009: the file ends where a relative error of the total dose is due");
    QStringList shown;
    int labelWidth = 0;
    bool wrapped = true;
    QFont font;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      QVERIFY(label != nullptr);
      QTextDocument document;
      document.setHtml(label->text());
      shown = document.toPlainText().split('\n');
      labelWidth = label->contentsRect().width();
      // Taller at its own width than with all the room it wants: the label
      // has broken a line again.
      wrapped = label->heightForWidth(labelWidth) > label->heightForWidth(QWIDGETSIZE_MAX);
      font = label->font();
      QCOMPARE(box->windowTitle(), QString("Tessalin"));
      box->accept();
    });
    ShowMessage(nullptr, text, MessageIcon::Exclamation);
    QVERIFY(shown.size() > text.count('\n') + 1);  // the long lines were broken
    QCOMPARE(WithoutBlanks(shown.join(QString())), WithoutBlanks(QString(text).remove('\n')));
    QVERIFY(labelWidth > 0);
    QVERIFY(!wrapped);
    for (const QString& line : shown) {
      QTextLayout layout(line, font);
      layout.beginLayout();
      int count = 0;
      while (true) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(labelWidth);
        ++count;
      }
      layout.endLayout();
      QVERIFY2(count <= 1, qPrintable(line));
      QVERIFY2(line.isEmpty() || !NO_START.contains(line.front()), qPrintable(line));
    }
  }

  // A handler takes the text as given, unbroken.
  void handlerGetsTheTextAsGiven() {
    QString got;
    const MessageHandler previous =
        SetMessageHandler([&got](const QString& text, MessageIcon) { got = text; });
    const QString text = QString(200, QChar(0x3042));
    ShowMessage(nullptr, text, MessageIcon::None);
    SetMessageHandler(previous);
    QCOMPARE(got, text);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
