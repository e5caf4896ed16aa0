// The viewer's messages about result files it cannot read, in Japanese and in
// the user's words: which file, which line, which value.
#pragma once

#include <QString>
#include <string>

#include "result_problem.h"

namespace tessalin {

// The value's name as the user knows it: "PhantomA" -> "ファントムの a",
// a dose value -> "線量の値"; a name not known is shown as it is.
QString ResultFieldText(const std::string& field);

// The message box text: "*** 結果ファイルを読み込めません ***", a blank line,
// the file's name (without folder) and the reason with its line.
QString ResultErrorMessage(const ResultFileProblem& problem);

// A message written for a message box, on the one line that the command line
// prints: its lines joined by blanks, the blank lines between its parts
// dropped, its "詳細：" part last as in the box.
QString CommandLineText(const QString& message);

}  // namespace tessalin
