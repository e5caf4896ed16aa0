// A question with a choice of answers, through one place so that tests can
// answer it instead of the user.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tessalin {

// Shows a modal question titled "Tessalin" with one button per answer, the
// last being the one Escape and the frame's close choose. Returns the index
// of the chosen answer.
int AskQuestion(QWidget* parent, const QString& text, const QStringList& answers);

using QuestionHandler = std::function<int(const QString& text, const QStringList& answers)>;
// Installs a handler that answers instead of the user; an empty handler
// restores the dialog. Returns the previous handler.
QuestionHandler SetQuestionHandler(QuestionHandler handler);

}  // namespace tessalin
