// Form2, the result viewer window: the list of result files with a summary of
// the picked one, and the loaded result as three axial maps, a sagittal map
// and a profile, explored with the mouse.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kerma_scale.h"
#include "air_kerma.h"
#include "layout_fit.h"
#include "result_file.h"
#include "viewer_uncertainty.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tessalin {

class Canvas;
class CanvasLine;
class KermaExportStrip;
class WindowMoves;

// The viewer. The application creates it when first needed and calls
// PrepareForEntry() and then show() on every entry from the start window.
// Closing it through its window frame hands it back to the application,
// which deletes it and creates it anew the next time.
class Form2 : public QWidget {
  Q_OBJECT
 public:
  // The file list shows the "*.tsl2" files of the application's working folder.
  explicit Form2(WindowMoves& app);

  // The client area: the layout's 22005 x 11565 twips and, under all of it,
  // a strip for the air kerma, the doses in mGy and the export button.
  static constexpr int LAYOUT_WIDTH = 22005, LAYOUT_HEIGHT = 11565;  // twips
  static constexpr int STRIP_HEIGHT = 600;                           // twips
  // The client area in pixels at its full size: the layout and the strip.
  static QSize DesignSize();
  // The window's title; with a result loaded, its file's name follows.
  static constexpr const char* WINDOW_TITLE = "  Dose distribution";
  ~Form2() override;

  // The start window's preparation before it shows the viewer: re-read the
  // result list with nothing picked, clear the canvases and read-outs, hide
  // the hints, disable "OK", and return to the empty state (nothing answers
  // the mouse until the next load). Does not show the window.
  void PrepareForEntry();

  // Loads a result file (a path, or a name in the working folder) and draws
  // every view for plane 1. A file that cannot be read leaves the viewer
  // exactly as it was and shows a message; returns false then.
  bool LoadResult(const QString& fileName);

  // Shows plane axialPlane (1..40) as a click in its middle on the sagittal
  // map would; does nothing before a load.
  void ShowPlane(int axialPlane);

  // Switches the three axial maps between the dose and its relative error, as
  // the toggle ErrorMapsCheck does; false (and the dose stays) when the loaded result
  // has no uncertainty.
  bool ShowErrorMapsOf(bool shown);

  // Takes text as the strip's air-kerma box does when editing ends: stores the
  // kerma beside the loaded result, removes it (empty text) or refuses it with
  // a message. Returns whether the kerma now in effect is the text's.
  bool EnterAirKerma(const QString& text);
  // Takes the console's CTDIvol (mGy), its CTDI phantom (16 or 32 cm) and
  // the pitch as the strip's CTDIvol box does when applied: the kerma from
  // the matching CTDI result of the working folder, kept beside the loaded
  // result with where it came from, or a message saying why not. Returns
  // whether a kerma from it is now in effect.
  bool EnterCtdiVol(const QString& ctdiVol, int phantomCm, const QString& pitch);
  // Shows the loaded result in mGy of kerma, or in per cent (none), without
  // touching the kerma kept beside it (the picture's command line); does
  // nothing before a load.
  void ShowInKerma(const std::optional<KermaScale>& kerma);
  // The loaded result's header; null in the empty state.
  const ResultHeader* LoadedHeader() const { return loaded_ ? &loaded_->Header : nullptr; }
  // The export button ExportButton: every file of the loaded result beside it,
  // then a message naming them. Returns the files written (none on failure).
  std::vector<std::filesystem::path> ExportShown();

  bool ResultLoaded() const { return loaded_.has_value(); }
  // The free-in-air kerma (mGy) in effect for the loaded result, if set.
  std::optional<double> AirKerma() const {
    return loaded_ && loaded_->Kerma ? std::optional<double>(loaded_->Kerma->MilliGray)
                                     : std::nullopt;
  }
  // The same with its relative error and where it came from.
  std::optional<KermaScale> Kerma() const { return loaded_ ? loaded_->Kerma : std::nullopt; }
  // The loaded result's uncertainty; null when it has none (or it was refused).
  const ViewerUncertainty* Uncertainty() const {
    return loaded_ ? loaded_->Uncertainty.get() : nullptr;
  }
  // Why the loaded result's sidecar was refused, on one line
  // (UncertaintyRefusalLine); empty when it was not.
  QString UncertaintyRefusal() const { return loaded_ ? loaded_->UncertaintyRefusal : QString(); }
  int AxialPlane() const { return axialPlane_; }
  double ProfileHalfWidth() const { return profileHalfWidth_; }

  // The layout's client area: the whole layout where the window has the
  // room, else the same layout scaled down to the window (LayoutFit).
  QWidget* LayoutArea() const { return layout_; }
  // The factor the layout is shown at, 1 with the room for all of it.
  double LayoutFactor() const { return fit_.Factor(); }

  // Controls, named as in the layout.
  QListWidget* File1 = nullptr;
  Canvas* Picture1 = nullptr;    // primary
  Canvas* Picture2 = nullptr;    // scattered
  Canvas* Picture3 = nullptr;    // total
  Canvas* Picture4 = nullptr;    // summary
  Canvas* Picture5 = nullptr;    // profile
  Canvas* Picture6 = nullptr;    // sagittal
  Canvas* Picture7 = nullptr;    // legend
  QLabel* LegendUnit = nullptr;  // along the legend's bar: what its numbers are
  // Its texts for the dose, the dose in mGy of a kerma and the relative errors.
  static constexpr const char* DOSE_LEGEND_UNIT = "% of air kerma";
  static constexpr const char* MILLIGRAY_LEGEND_UNIT = "mGy";
  static constexpr const char* ERROR_LEGEND_UNIT = "relative standard error (%)";
  QLabel* Label24 = nullptr;        // under the legend's bar: its unit, short
  QLabel* ProfileLegend = nullptr;  // above the profile: its curves and their unit
  static QString ProfileLegendText(bool milliGray);
  QPushButton* Command14 = nullptr;  // "OK"
  QPushButton* Command1 = nullptr;   // "Reset"
  QPushButton* Command6 = nullptr;   // back to the start window
  QLabel* Label32 = nullptr;
  QLabel* Label33 = nullptr;
  QLabel* Label35 = nullptr;
  QLabel* Label36 = nullptr;
  QLineEdit* Text1 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLineEdit* Text3 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QLineEdit* Text6 = nullptr;
  QLineEdit* Text7 = nullptr;
  CanvasLine* Line10 = nullptr;
  CanvasLine* Line27 = nullptr;
  CanvasLine* Line28 = nullptr;
  CanvasLine* Line29 = nullptr;
  CanvasLine* Line30 = nullptr;
  CanvasLine* Line31 = nullptr;
  CanvasLine* Line32 = nullptr;
  CanvasLine* Line33 = nullptr;
  QCheckBox* ErrorMapsCheck =
      nullptr;                         // the axial maps show the relative error instead of the dose
  QLabel* MedianErrorLabel = nullptr;  // median error of the total dose in the plane's centre
  // Beside the error legend, for a kerma with an error of its own (from a
  // CTDI result): the maps leave it out, the mGy read-outs take it in.
  QLabel* KermaErrorNote = nullptr;
  // The strip under the layout: the kerma (measured, or from the console's
  // CTDIvol), the doses in mGy, export. Its controls are its own.
  KermaExportStrip* Strip() const { return strip_; }
  QLabel* RunRecordLabel = nullptr;  // under the summary: the run record's estimator and time

 protected:
  // Closing through the frame brings back the start window and ends the viewer.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The layout follows the window's size (LayoutFit).
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildFileColumn();
  void BuildMaps();
  void BuildReadouts();
  void BuildDefinitionBox();
  Canvas* AddCanvas(const QString& name, int left, int top, int width, int height);
  // The layout scaled to the window, and everything drawn on its canvases
  // drawn again at the new size.
  void FitLayout();
  void RedrawAfterFit();

  void RereadFileList();
  void ShowSummary();  // Click on File1
  // The summary of the result at path, whose header is given.
  void DrawSummary(const ResultHeader& header, const QString& path);
  // Highlights name in File1 (nothing when empty or not listed) without
  // picking it.
  void HighlightInList(const QString& name);
  void LoadPicked();   // Click on Command14 "OK"
  void ResetViewer();  // Click on Command1 "Reset"
  void GoBack();       // Click on Command6
  void ReturnToEmpty();
  void ClearViews();
  void EmptyReadouts();
  void DrawAxialViews();
  void SelectPlaneAt(double x);             // MouseDown on Picture6
  void SelectTypedPlane();                  // Enter in Text6: the plane at the typed distance
  void ShowDistance(double x);              // MouseMove on Picture6
  void ShowMapReadout(double x, double y);  // MouseMove on Picture1..3
  void ShowProfileReadout(double x);        // MouseMove on Picture5
  void ShowDoses(int cellX, int cellZ);
  void EmptyDoseReadouts();  // the three % boxes and the mGy ones
  // The read-outs again for the place they show, after the plane, the maps
  // or the result changed under them: never a value of another plane.
  void RefreshReadouts();
  void MoveVerticalCrossHairs(double x, bool visible);
  void HideCrossHairs();

  // The uncertainty view (viewer_window_uncertainty.cpp).
  void BuildUncertaintyControls();
  void DrawMaps();                 // dose or relative error of axialPlane_, as ErrorMapsCheck says
  void DrawSagittal();             // the sagittal dose, with a scale of its own beside error maps
  void ShowErrorMaps(bool shown);  // ErrorMapsCheck toggled
  void ShowLegend(bool errors);    // Picture7 and its labels for the errors, else the dose
  // The dose's unit on the legend, the profile and the sagittal map's scale
  // (per cent, or mGy with a kerma in effect), drawn again after the kerma changed.
  void FollowKermaUnit();
  // KermaErrorNote shown for a kerma with an error beside the error maps,
  // hidden otherwise (none: the dose is shown).
  void ShowKermaErrorNote(const std::optional<KermaScale>& kerma);
  void ShowUncertaintyState();  // ErrorMapsCheck and MedianErrorLabel for what is loaded
  void FollowErrorScale();      // errorScale_, the legend and the tooltip for axialPlane_
  static QString ErrorMapsTip(double fullScale);  // ErrorMapsCheck's tooltip for a scale
  void ShowDoseReadout(QLineEdit* box, DoseComponent component, int cellX, int cellZ);
  // Sets a read-out box to the first text with the error that fits it, in a
  // smaller face when none fits in its own; the value alone only for a text
  // without error. The longest text, with unit, is the tooltip.
  void ShowFittedText(QLineEdit* box, const std::vector<std::string>& texts,
                      const QString& unit) const;

  // The kerma, the doses in mGy and the export (viewer_window_export.cpp).
  void BuildExportStrip();
  void AirKermaEdited();  // editingFinished on the strip's kerma box
  // The strip's CTDIvol box gave a kerma: kept beside the result, in effect.
  void KeepCtdiVolKerma(const KermaScale& scale, const CtdiVolSource& from);
  void RunCtdiJob(const QString& jobFile);  // the CTDIvol box's offer was taken
  void ShowStoredAirKerma();                // on a load: the kerma kept beside the result
  void ShowAirKerma();                      // the kerma box and the mGy boxes for the loaded kerma
  void ShowMilliGrayReadouts();             // the mGy boxes for the doses the % boxes show
  void EmptyMilliGrayReadouts();
  void ShowExportState();  // the kerma box and the export button enabled with a loaded result

  WindowMoves& app_;
  QWidget* layout_ = nullptr;  // parent of every control
  LayoutFit fit_;
  KermaExportStrip* strip_ = nullptr;
  // The loaded result: its file, what was read from it and beside it.
  struct LoadedResult {
    std::filesystem::path File;
    QString Name;  // as picked (in the working folder), for the list
    ResultHeader Header;
    std::unique_ptr<ViewerDose> Dose;
    std::unique_ptr<ViewerUncertainty> Uncertainty;  // or null
    QString UncertaintyRefusal;                      // and why its sidecar was refused
    std::optional<KermaScale> Kerma;                 // in effect, if set
    std::optional<CtdiVolSource> KermaFrom;          // the CTDIvol it was made from, if it was
    QString StoredKermaNote;  // why the kerma kept beside the result is not used
  };
  std::optional<LoadedResult> loaded_;  // none: the empty state
  // What the views show of it.
  int axialPlane_ = 1;
  double profileHalfWidth_ = 0;  // mm
  bool loading_ = false;
  QListWidgetItem* pickedAtPress_ = nullptr;  // the picked list entry when a press began
  std::array<QLabel*, 11> legendLabels_{};    // Picture7's tick labels, top down
  double errorScale_ = 0.1;     // full scale of the error maps (a fraction), from the shown plane
  QString summaryName_;         // the file whose summary Picture4 shows, or empty
  ResultHeader summaryHeader_;  // and its header, to draw it again at another size
  // Dose fraction and relative error (0: none) of primary, scattered and
  // total that the % boxes show; none while they are empty.
  struct ShownDose {
    double Fraction, RelativeError;
  };
  std::optional<std::array<ShownDose, 3>> shownDoses_;
  // Where the pointer was when the read-outs were last written (canvas
  // coordinates, mm); none while they are empty.
  enum class ReadoutSource { Map, Profile };
  struct ReadoutPoint {
    ReadoutSource Source;
    double X, Y;
  };
  std::optional<ReadoutPoint> readoutPoint_;
  // A click beyond the phantom's length left the axial maps and the profile
  // blank.
  bool axialViewsBlank_ = false;
};

}  // namespace tessalin
