#include "message_box.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <limits>
#include <vector>

namespace tessalin {
namespace {

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

constexpr double NEVER = std::numeric_limits<double>::infinity();

// What may not begin a line: closing brackets and quotes, punctuation,
// small kana, the prolonged sound and iteration marks.
bool NoLineStart(QChar c) {
  static const QString marks = QStringLiteral(
      ")]}.,:;!?%"
      "）］｝〕〉》」』】〙〗〟’”｠»、。，．・：；！？‼⁇⁈⁉％"
      "ヽヾーゝゞ々〻‐゠–〜～…‥"
      "ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ");
  return marks.contains(c);
}

// What may not end a line: opening brackets and quotes, currency signs.
bool NoLineEnd(QChar c) {
  static const QString marks = QStringLiteral("([{（［｛〔〈《「『【〘〖〝‘“｟«$¥£＄￥");
  return marks.contains(c);
}

bool AfterWhichBreaksWell(QChar c) {
  static const QString marks = QStringLiteral("、。，．）」』】：！？");
  return marks.contains(c);
}

bool BeforeWhichBreaksWell(QChar c) {
  static const QString marks = QStringLiteral("（「『【");
  return marks.contains(c);
}

enum class Script { Hiragana, Katakana, Kanji, Other };

Script ScriptOf(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 0x3041 && u <= 0x309F) return Script::Hiragana;
  if (u >= 0x30A0 && u <= 0x30FF) return Script::Katakana;
  if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF)) return Script::Kanji;
  return Script::Other;
}

bool IsWordCharacter(QChar c) {
  return c.unicode() < 128 && (c.isLetterOrNumber() || c == '_' || c == '.' || c == '-');
}

// The cost of ending a line just before line[i], 0 < i < size: nothing at a
// good place, a little between two characters of running Japanese, much
// inside an English word, a number or a path, and never where Japanese
// line breaking forbids it.
double BreakPenalty(const QString& line, qsizetype i, int bracketDepth) {
  const QChar before = line[i - 1], after = line[i];
  if (after.isLowSurrogate() || after == ' ' || NoLineStart(after) || NoLineEnd(before))
    return NEVER;
  // Inside brackets, a break splits what belongs together.
  const double inside = bracketDepth > 0 ? 0.15 : 0.0;
  if (before == ' ' || AfterWhichBreaksWell(before) || BeforeWhichBreaksWell(after)) return inside;
  if (IsWordCharacter(before) && IsWordCharacter(after)) return 50;
  if (after == '/' || after == '\\') return 50;  // a folder's name keeps the slash after it
  if (before == '/' || before == '\\') return 1 + inside;  // between a path's folders
  // Running Japanese: a phrase mostly ends in kana (a particle, an ending)
  // and the next begins with a kanji or a katakana word, so a change of
  // script there is the likelier boundary; inside a word of one script or
  // between a kanji and its kana ending, a break reads badly.
  const Script from = ScriptOf(before), to = ScriptOf(after);
  if (from == Script::Hiragana && (to == Script::Kanji || to == Script::Katakana))
    return 0.1 + inside;
  if ((from == Script::Katakana && to == Script::Kanji) ||
      (from == Script::Kanji && to == Script::Katakana))
    return 0.2 + inside;
  if (from == Script::Other || to == Script::Other) return 0.3 + inside;
  return 0.6 + inside;
}

// A line as shown: the blanks at a break are dropped.
QString Piece(const QString& line, qsizetype from, qsizetype to) {
  QString piece = line.mid(from, to - from);
  while (piece.endsWith(' ')) piece.chop(1);
  while (piece.startsWith(' ')) piece.remove(0, 1);
  return piece;
}

QStringList Breaks(const QString& line, const TextWidth& width, double room, bool lastResort) {
  const qsizetype n = line.size();
  std::vector<double> penalty(static_cast<std::size_t>(n) + 1, NEVER);
  int depth = 0;
  for (qsizetype i = 1; i < n; ++i) {
    const QChar c = line[i - 1];
    if (c == '(' || c == QChar(0xFF08)) ++depth;
    if ((c == ')' || c == QChar(0xFF09)) && depth > 0) --depth;
    penalty[i] = BreakPenalty(line, i, depth);
    if (lastResort && penalty[i] == NEVER && !line[i].isLowSurrogate()) penalty[i] = 1000;
  }
  penalty[n] = 0;
  // The cheapest way to the end, in the manner of a paragraph's line
  // breaking: each line costs a constant (fewer lines are better) and the
  // square of the room it leaves (lines of equal width are better than a
  // full one and a scrap), a scrap of one or two characters much more.
  std::vector<double> best(penalty.size(), NEVER);
  std::vector<qsizetype> from(penalty.size(), -1);
  best[0] = 0;
  for (qsizetype j = 1; j <= n; ++j) {
    if (penalty[j] == NEVER) continue;
    for (qsizetype i = j - 1; i >= 0; --i) {
      const QString piece = Piece(line, i, j);
      const double w = width(piece);
      if (w > room && i < j - 1) break;  // longer still going further back
      if (best[i] == NEVER) continue;
      const double slack = (room - w) / room;
      const double scrap = piece.size() < 3 ? 5.0 : 0.0;
      const double cost = best[i] + penalty[j] + 2.0 + slack * slack + scrap;
      if (cost < best[j]) {
        best[j] = cost;
        from[j] = i;
      }
    }
  }
  if (best[n] == NEVER) return {};
  QStringList lines;
  for (qsizetype j = n; j > 0; j = from[j]) lines.prepend(Piece(line, from[j], j));
  return lines;
}

}  // namespace

QStringList BreakMessageLine(const QString& line, const TextWidth& width, double room) {
  if (line.isEmpty() || width(line) <= room) return {line};
  QStringList lines = Breaks(line, width, room, false);
  // A run that Japanese line breaking cannot break and that is wider than
  // the room (a row of dots, say) is broken where it has to be.
  if (lines.isEmpty()) lines = Breaks(line, width, room, true);
  return lines;
}

QStringList BreakMessage(const QString& text, const QFont& font, double room) {
  const QFontMetricsF metrics(font);
  const TextWidth width = [&metrics](const QString& piece) {
    return metrics.horizontalAdvance(piece);
  };
  QStringList lines;
  for (const QString& line : text.split('\n')) lines << BreakMessageLine(line, width, room);
  return lines;
}

void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  if (Handler()) {
    Handler()(text, icon);
    return;
  }
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  PROGRAM_TITLE, QString(), QMessageBox::Ok, parent);
  SetBrokenText(box, text);
  box.exec();
}

void SetBrokenText(QMessageBox& box, const QString& text) {
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const QStringList lines = BreakMessage(text, label ? label->font() : box.font(), MESSAGE_ROOM);
  // Lines that cannot break again: the box takes the width of the longest
  // instead of wrapping at a width, and a place, of its own.
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<div style=\"white-space:pre\">%1</div>")
                  .arg(lines.join('\n').toHtmlEscaped()));
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace tessalin
