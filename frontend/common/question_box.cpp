/*
 * Asks a question through a modal QMessageBox unless a handler has been installed. Handler holds
 * the one process-wide handler that AskQuestion consults and SetQuestionHandler swaps.
 */
#include "question_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "message_box.h"

namespace tessalin {
namespace {
QuestionHandler& Handler() {
  static QuestionHandler handler;
  return handler;
}
}  // namespace

int AskQuestion(QWidget* parent, const QString& text, const QStringList& answers) {
  if (Handler()) return Handler()(text, answers);
  QMessageBox box(QMessageBox::Question, PROGRAM_TITLE, QString(), QMessageBox::NoButton, parent);
  SetBrokenText(box, text);
  QList<QAbstractButton*> buttons;
  for (int i = 0; i < answers.size(); ++i) {
    const bool last = i + 1 == answers.size();
    // Only the last answer gets RejectRole; it is also made the escape and default button below.
    buttons << box.addButton(answers[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
  }
  if (!buttons.isEmpty()) {
    box.setEscapeButton(buttons.last());
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.last()));
  }
  box.exec();
  const int chosen = static_cast<int>(buttons.indexOf(box.clickedButton()));
  // When no listed button was clicked, indexOf gives -1, so the last answer is reported; with no
  // answers at all this is -1.
  return chosen < 0 ? static_cast<int>(answers.size()) - 1 : chosen;
}

QuestionHandler SetQuestionHandler(QuestionHandler handler) {
  QuestionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace tessalin
