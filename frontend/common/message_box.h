// Every message box of the front end goes through here, so that tests can
// take the place of the modal dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QFont;
class QMessageBox;
class QWidget;

namespace tessalin {

enum class MessageIcon { None, Exclamation };

// The program's title, shown on message boxes and on the main windows.
inline const QString PROGRAM_TITLE = QStringLiteral("Tessalin");

// Shows a modal message box titled "Tessalin" with an OK button and waits
// for it to be closed (or hands the message to the installed handler). The
// text's lines are broken beforehand where Japanese allows it (BreakMessage)
// and the box is made as wide as its longest line, so that the toolkit never
// breaks them again at a place of its own.
void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon);

using MessageHandler = std::function<void(const QString& text, MessageIcon icon)>;
// Installs a handler that receives messages instead of a dialog; an empty
// handler restores the dialog. Returns the previous handler.
MessageHandler SetMessageHandler(MessageHandler handler);

// The width of a text in pixels, as the box's face sets it.
using TextWidth = std::function<double(const QString& text)>;

// One line of a message broken into lines no wider than room: at a blank,
// after a comma, a full stop or a closing bracket, before an opening one, or
// between two Japanese characters, never inside an English word or number
// unless nothing else fits, never with a closing bracket, a small kana, a
// prolonged sound mark or a punctuation mark at the start of a line nor an
// opening bracket at its end, and with lines of about equal width rather
// than a full one and a last word alone ("ありませ" / "ん"). Blanks where it
// breaks are dropped; a line that fits is kept whole.
QStringList BreakMessageLine(const QString& line, const TextWidth& width, double room);

// Every line of text broken by BreakMessageLine, in the box's font.
QStringList BreakMessage(const QString& text, const QFont& font, double room);

// Sets a message box's text as ShowMessage does: broken by BreakMessage in
// the box's own face, and kept from being broken again. For the other boxes
// built on QMessageBox (a question) to read alike.
void SetBrokenText(QMessageBox& box, const QString& text);

// The widest line a message box gives its text, in pixels: wide enough for a
// path or a sentence of detail, narrow enough for the box to stay on a
// 1024-pixel screen.
inline constexpr double MESSAGE_ROOM = 560;

}  // namespace tessalin
