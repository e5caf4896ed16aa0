// The phantom viewer: a phantom job's result (its run record NAME.run.json)
// as axial, coronal and sagittal slices of the dose or its uncertainty, a
// colour bar, read-outs under the pointer, a profile along a drawn line, the
// CTDI table of a CTDI phantom, and the export. One window; the maths lives
// in phantom_slices, phantom_readout and phantom_views.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kerma_scale.h"
#include "phantom_result.h"
#include "phantom_views.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tessalin {

class Canvas;
class CanvasLine;

class CtdiVolBox;

class PhantomViewer : public QWidget {
  Q_OBJECT
 public:
  PhantomViewer();
  ~PhantomViewer() override;

  // Loads a result; on refusal keeps what was shown and returns the user's
  // message (PhantomProblemMessage), else an empty string.
  QString Open(const QString& recordPath);
  // Takes a result already loaded (tests, the application).
  void Show(PhantomResult result);

  // With a scale every map, read-out, colour bar, table and export is in mGy,
  // the uncertainties with the scale's in quadrature; without, per cent.
  void SetKermaScale(std::optional<KermaScale> scale);

  // The cell the three slices pass through (from 0 along X, Y, Z).
  std::array<int, 3> CurrentCell() const { return cell_; }
  // Moves the slices through the cell that holds position mm (nearest cell
  // for a position outside the grid).
  void MoveTo(const std::array<double, 3>& mm);
  // What a click at (h, v) mm on a view does: the other two slices pass
  // through that point.
  void PickOn(SliceOrientation view, double h, double v);
  // Shows the read-outs of the cell under (h, v) mm on a view.
  void PointAt(SliceOrientation view, double h, double v);
  // The profile along the line from (h1, v1) to (h2, v2) mm on a view.
  void DrawProfileLine(SliceOrientation view, double h1, double v1, double h2, double v2);
  const std::vector<ProfilePoint>& Profile() const { return profile_; }

  // Writes the export beside the record; returns the files, or throws
  // ExportError.
  std::vector<std::filesystem::path> ExportFiles();

  // Called when the user closes the window (the application returns to the
  // start window).
  void SetClosedAction(std::function<void()> action) { closed_ = std::move(action); }

  const PhantomResult* Result() const { return result_ ? &*result_ : nullptr; }

  // The controls, by their object names.
  Canvas* AxialView;
  Canvas* CoronalView;
  Canvas* SagittalView;
  Canvas* ColourBar;
  Canvas* ProfileView;
  QLabel* TitleLabel;
  QLabel* AxialTitle;
  QLabel* CoronalTitle;
  QLabel* SagittalTitle;
  QLineEdit* PositionX;
  QLineEdit* PositionY;
  QLineEdit* PositionZ;
  QPushButton* MoveButton;
  QPushButton* MaximumButton;
  QComboBox* MapChoice;        // dose / uncertainty
  QComboBox* ComponentChoice;  // total / primary / scattered
  QLabel* ReadoutPosition;
  QLabel* ReadoutMaterial;
  QLabel* ReadoutPrimary;
  QLabel* ReadoutScattered;
  QLabel* ReadoutTotal;
  QGroupBox* CtdiGroup;
  QTableWidget* CtdiTable;
  // A CTDI result calibrates itself: the CTDIvol the console showed for this
  // very beam (mGy, pitch 1) gives the air kerma, CTDIvol / CTDIw per kerma.
  QLineEdit* CtdiVolBox;
  QPushButton* CtdiVolButton;
  QGroupBox* KermaScaleStrip;  // the console's CTDIvol, for any phantom result
  QLabel* KermaSourceLabel;
  // The same entry as the racetrack viewer's: the console's CTDIvol through a
  // CTDI result of this result's beam in its folder.
  tessalin::CtdiVolBox* ConsoleCtdiVol;
  QPushButton* ExportButton;
  QPushButton* CloseButton;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Canvas* ViewOf(SliceOrientation orientation) const;
  void RedrawSlices();
  void RedrawBar();
  void RedrawProfile();
  void UpdateTexts();
  void UpdateCtdiTable();
  void OnMoveClick();
  void OnExportClick();
  void OnCtdiVolClick();
  SliceStyle Style() const;

  std::optional<PhantomResult> result_;
  // The result's beam, from its record's job: none when the job is gone or
  // changed; it keys the kerma kept beside the record.
  std::optional<ScanBeam> beam_;
  std::optional<KermaScale> kerma_;
  std::array<int, 3> cell_{0, 0, 0};
  // The largest dose of the slices first shown, per cent: the colours' full
  // scale, kept while the user moves through the result.
  double largestPercent_ = 100;
  std::vector<ProfilePoint> profile_;
  // The drawn line: on which view and its ends (mm).
  SliceOrientation profileView_ = SliceOrientation::Axial;
  std::array<double, 4> profileLine_{};
  // A press starts a line; a move with the button held draws it.
  std::optional<std::pair<SliceOrientation, std::array<double, 2>>> dragStart_;
  std::array<CanvasLine*, 6> crossLines_{};
  std::array<CanvasLine*, 3> profileLines_{};
  std::function<void()> closed_;
};

}  // namespace tessalin
