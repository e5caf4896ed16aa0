// The viewer's strip under its layout: the free-in-air kerma the user
// measured for the scan (or the console's CTDIvol it is made from), the doses
// in mGy that follow from it, and the export button. Its controls and what
// they show; what the kerma and the export do is the viewer's.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;

namespace tessalin {

class CtdiVolBox;

class KermaExportStrip : public QWidget {
  Q_OBJECT
 public:
  // Spans parent's client area below layoutHeight (twips). The controls keep
  // the places (and so the pixels) they have in the window's coordinates.
  KermaExportStrip(QWidget* parent, int layoutHeight);

  // AirKermaBox and ExportButton answer only while a result is loaded.
  void SetResultLoaded(bool loaded);
  // AirKermaBox with kerma (mGy) or empty; storedNote, when not empty and no kerma
  // is in effect, is why the kerma kept beside the result is not used:
  // StoredKermaNote shows and its tooltips say why.
  // source, when not empty, says where the kerma came from (a CTDIvol):
  // KermaSourceLabel shows it.
  void ShowKerma(std::optional<double> kerma, const QString& storedNote,
                 const QString& source = QString());
  // StoredKermaNote alone, as ShowKerma leaves it (kerma: one is in effect),
  // its text cut to the note's size now.
  void ShowNote(bool kerma, const QString& storedNote, const QString& source);
  // The mGy boxes, primary, scattered, total.
  std::array<QLineEdit*, 3> MilliGrayBoxes() const {
    return {PrimaryMilliGrayBox, ScatteredMilliGrayBox, TotalMilliGrayBox};
  }
  void EmptyMilliGray();

  QLineEdit* AirKermaBox = nullptr;            // free-in-air kerma at the rotation centre, mGy
  QLineEdit* PrimaryMilliGrayBox = nullptr;    // primary dose, mGy (red)
  QLineEdit* ScatteredMilliGrayBox = nullptr;  // scattered dose, mGy (blue)
  QLineEdit* TotalMilliGrayBox = nullptr;      // total dose, mGy (black)
  QPushButton* ExportButton = nullptr;         // "Export"
  QLabel* StoredKermaNote = nullptr;  // shown while the kerma kept beside the result is not used
  // The console's CTDIvol: the button opens CtdiVol (in a popup above the
  // strip's row); StoredKermaNote's place says where a kerma from it came
  // from while it is in effect.
  QPushButton* CtdiVolButton = nullptr;  // "CTDIvol…"
  CtdiVolBox* CtdiVol = nullptr;
  QFrame* CtdiVolPopup = nullptr;
  // Opens the popup beside the button.
  void OpenCtdiVol();

 signals:
  void KermaEdited();    // editing of AirKermaBox ended
  void ExportClicked();  // ExportButton
};

}  // namespace tessalin
