// Form1, the start window: the hub between setup, viewer and the end.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tessalin {

class TessalinApp;

class Form1 : public QWidget {
  Q_OBJECT
 public:
  explicit Form1(TessalinApp& app);

  QPushButton* Command3;       // "新規計算": new calculation
  QPushButton* Command1;       // "結果検索": search results
  QPushButton* PhantomButton;  // "ファントム計算": a phantom job
  QPushButton* Command2;       // exit sign: ends the program
  // "ファントム結果": a phantom job's result (its run record) in the phantom viewer.
  QPushButton* PhantomResultButton;
  QLabel* WorkingFolderLabel;  // the working folder, at the window's foot
  // "計算の進行状況": shown only while a run's waiting window is hidden and
  // its run goes on; brings the window back.
  QPushButton* RunButton;

  // Says in the foot line where Tessalin works (WorkingFolderLine), in red
  // when no run can start there.
  void ShowWorkingFolder(const QString& line, bool problem = false);
  // Shows RunButton when a run's waiting window is hidden, hides it when none.
  void UpdateRunButton();

 protected:
  // Closing the start window through its frame ends the program.
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnCommand3Click();
  void OnCommand1Click();
  void OnCommand2Click();
  void OnRunButtonClick();
  void OnPhantomResultClick();

  TessalinApp& app_;
};

}  // namespace tessalin
