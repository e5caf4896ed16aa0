// The phantom setup window: a phantom job (NAME.json) for the engine's
// phantom jobs. The spectrum (panel 1, the racetrack setup's list and
// plots), the beam (2), the phantom with its inserts (3) and its
// cross-section with the fan drawn to scale, the grid, the run (4), and
// the start of the engine.
#pragma once

#include <QWidget>

#include "phantom_job_draft.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tessalin {

class Canvas;
class DriveList;
class FileList;
class FolderList;
class PhantomSection;
struct SpectrumVariables;
class WindowMoves;

class PhantomSetupWindow : public QWidget {
  Q_OBJECT
 public:
  PhantomSetupWindow(WindowMoves& app, SpectrumVariables& spectrum);

  // Before every entry: the lists at the working folder, the plots blank
  // unless a spectrum is loaded, the inputs as the user left them.
  void PrepareForEntry();

  // The inputs as typed (the spectrum as the job will name it).
  PhantomSetupTexts Texts() const;
  // The job the start would write, or the problem it would show.
  std::optional<PhantomInputProblem> Check(PhantomJobDraft* draft) const;

  // Adds a row to the inserts' table: x, z, diameter, length (cm),
  // material and density (empty: the material's own).
  void AddInsert(double x, double z, double diameter, double length, const QString& material,
                 const QString& density = QString());
  void SetShape(tsl2::PhantomShape shape);

  DriveList* Drive1;
  FolderList* Dir1;
  FileList* File1;
  QLineEdit* Text6;       // comment of the clicked spectrum file
  QPushButton* Command1;  // "OK,  グラフ表示"
  QLabel* LoadedLabel;    // the spectrum the job will name
  Canvas* Picture3;       // spectrum plot
  Canvas* Picture4;       // filtration plot
  QLineEdit* SadBox;
  QLineEdit* BeamRotationBox;
  QLineEdit* BeamAxialBox;
  QComboBox* ShapeBox;
  QLineEdit* PhantomABox;
  QLineEdit* PhantomBBox;
  QLineEdit* DiameterBox;
  QComboBox* CtdiBox;  // 16 or 32 cm
  QLineEdit* LengthBox;
  QComboBox* MaterialBox;
  QLineEdit* DensityBox;
  QTableWidget* InsertTable;
  QPushButton* AddInsertButton;
  QPushButton* RemoveInsertButton;
  PhantomSection* Section;
  QLineEdit* CellBoxes[3];
  QLabel* MemoryLabel;
  QLineEdit* HistoriesBox;
  QLineEdit* ResultBox;
  QSpinBox* CoresBox;
  QLineEdit* SeedBox;
  QPushButton* Command3;  // "シミュレーション スタート"
  QPushButton* Command2;  // "前画面へ戻る"

  // The refusal shown last (for the tests), empty before any.
  QString LastProblem() const { return lastProblem_; }
  // Writes the job and starts the engine, as "シミュレーション スタート";
  // false when a check refused it (nothing written).
  bool Start();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnFile1Click();
  void OnCommand1Click();
  void ShowProblem(const PhantomInputProblem& problem);
  // The picture and the grid's memory for the inputs as they stand.
  void UpdateViews();
  void UpdateShapeControls();
  bool ConfirmResultName();

  WindowMoves& app_;
  SpectrumVariables& spectrum_;
  QString spectrumPath_;  // the loaded spectrum file
  QString lastProblem_;
  QList<QWidget*> racetrackOnly_;
  QList<QWidget*> cylinderOnly_;
  QList<QWidget*> ctdiOnly_;
  QList<QWidget*> notCtdi_;
  QList<QWidget*> diameterWidgets_;
};

// The material boxes' choices: the catalogue's names, captioned in Japanese.
void FillMaterialBox(QComboBox* box, const QString& chosen);

}  // namespace tessalin
