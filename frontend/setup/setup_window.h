// Form4, the setup window: the spectrum file (panel 1), the scan geometry
// (2), the phantom (3), the run (4) and the start of the engine.
#pragma once

#include <QWidget>
#include <optional>

#include "run_estimate.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tessalin {

class Canvas;
class DriveList;
class FileList;
class FolderList;
struct InputProblem;
struct SpectrumVariables;
class WindowMoves;

class Form4 : public QWidget {
  Q_OBJECT
 public:
  // spectrum: the spectrum variables the owner keeps across entries.
  Form4(WindowMoves& app, SpectrumVariables& spectrum);

  // The start window's reset before every entry: blank plots, default texts,
  // both action buttons disabled, the lists at the selected drive's folder.
  // The history count and the cores are kept from one entry to the next
  // within a session (the defaults on the first), and the result name until
  // a load of another spectrum file proposes its own.
  void PrepareForEntry();

  DriveList* Drive1;
  FolderList* Dir1;
  FileList* File1;
  QLineEdit* Text6;       // comment of the clicked spectrum file
  QPushButton* Command1;  // "OK,  グラフ表示": load and plot
  Canvas* Picture3;       // spectrum plot
  Canvas* Picture4;       // filtration plot
  QLineEdit* Text2;       // focus to rotation-centre distance, cm
  QLineEdit* Text3;       // beam size in the rotation direction, cm
  QLineEdit* Text4;       // beam size along the body axis, cm
  QLineEdit* Text1;       // phantom dimension a, cm
  QLineEdit* Text8;       // phantom dimension b, cm
  QLineEdit* Text5;       // number of photon histories
  QLineEdit* Text7;       // result name without ".tsl2"
  QPushButton* Command4;  // "参 照": phantom illustration
  QPushButton* Command3;  // "シミュレーション スタート"
  QPushButton* Command2;  // "前画面へ戻る"
  QSpinBox* Spin1;        // cores for the engine: 1 = the classic run
  QLineEdit* SeedBox;     // seed of the parallel mode's random streams
  QLabel* EstimateLabel;  // time and median error the run will take and give

 protected:
  // Closing the setup window through its frame returns to the start window,
  // as the viewer's frame and the back button do.
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnDrive1Change();
  void OnDir1Change();
  void OnFile1Click();
  void OnCommand1Click();
  void OnCommand3Click();
  void OnCommand4Click();
  void OnCommand2Click();
  // The input-error message, with detail on a line beneath it when given.
  void ShowInputError(const QString& detail);
  // The message for a refused input; the input gets the focus.
  void ShowInputProblem(const InputProblem& problem);
  // The seed box is used by the parallel mode only: off for one core.
  void UpdateSeedBox();
  // Whatever keeps the run from starting in the working folder (physics data
  // files, the engine), said before anything is written; false if any.
  bool CheckWorkingFolder(QString* engine);
  // Asks before a result of the same name is replaced; may change Text7 to
  // a free name. False when the user keeps the old result.
  bool ConfirmResultName();
  // The estimate line for the count in Text5 and the cores in Spin1.
  void UpdateEstimate();

  WindowMoves& app_;
  SpectrumVariables& spectrum_;
  bool entered_ = false;
  // The name the last load proposed and the spectrum file it was for: a
  // load of the same file replaces only that name (or an empty box), never
  // one the user typed.
  QString proposedName_;
  QString nameSpectrum_;
  // The working folder's latest run records, looked up on every entry.
  std::optional<SpeedReference> classicReference_;
  std::optional<SpeedReference> parallelReference_;
};

// Whatever keeps a run from starting in workingFolder (the physics data
// files, the engine), said in a message over parent before anything is
// written; false if any. *engine: the engine found.
bool CheckEngineFolder(QWidget* parent, const QString& workingFolder, QString* engine);

}  // namespace tessalin
