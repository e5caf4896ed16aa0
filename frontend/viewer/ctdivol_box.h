// The console's CTDIvol as a viewer takes it: the CTDIvol (mGy, as the
// console shows it), the CTDI phantom it refers to (16 or 32 cm) and the
// pitch (1 for an axial scan). Filled, it finds a CTDI result of the scan's
// beam in the working folder and gives the free-in-air air kerma from it;
// with none, it offers to write a short CTDI job of the same beam and have
// it run. One widget, placed by each viewer that scales doses to mGy.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "air_kerma.h"
#include "kerma_scale.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessalin {

// What the three inputs give for a scan in folder: the kerma and how it was
// made, or why not (in Japanese, naming the field or the CTDI results that
// do not match). NoCtdiResult says that the inputs were good and only a
// matching CTDI result was missing: a run of one would help.
struct CtdiVolOutcome {
  std::optional<KermaScale> Scale;
  std::optional<CtdiVolSource> From;
  QString Problem;
  bool NoCtdiResult = false;
};
CtdiVolOutcome KermaFromCtdiVol(const QString& ctdiVol, int phantomCm, const QString& pitch,
                                const ScanBeam& beam, const QString& folder);

// The histories of the CTDI run offered, and the relative error of CTDIw
// it reaches (measured: 7.8 % at 2e4 histories on the 32 cm phantom, falling
// as 1 / sqrt(N)).
inline constexpr double CTDI_RUN_HISTORIES = 1e6;
double CtdiRunRelativeError(double histories);

// The name of the CTDI job (and its result) offered for beam and phantomCm:
// "ctdi32_W120kV_body" for W120kV_body.csv, a plain file-name stem.
QString CtdiJobName(const ScanBeam& beam, int phantomCm);

class CtdiVolBox : public QWidget {
  Q_OBJECT
 public:
  explicit CtdiVolBox(QWidget* parent = nullptr);

  // The scan the kerma is for and the folder its CTDI results are in; the
  // inputs show from, when given (a kerma kept from a CTDIvol), else are
  // emptied (the pitch back to 1).
  void SetScan(const ScanBeam& beam, const QString& folder,
               const std::optional<CtdiVolSource>& from = std::nullopt);

  // Takes what the three inputs hold: KermaChosen with the kerma, or the
  // reason in a message (and the offer to run a CTDI job when only the CTDI
  // result is missing). Returns the outcome.
  CtdiVolOutcome Apply();

  QLineEdit* CtdiVolEdit = nullptr;    // mGy
  QComboBox* PhantomChoice = nullptr;  // "16 cm", "32 cm"
  QLineEdit* PitchEdit = nullptr;      // 1 for an axial scan
  QPushButton* ApplyButton = nullptr;  // "適用"
  QLabel* SourceLabel = nullptr;       // where the kerma in effect came from

 signals:
  void KermaChosen(const KermaScale& scale, const CtdiVolSource& from);
  // The CTDI job written in the folder, to be run by the engine.
  void CtdiRunWanted(const QString& jobFile);

 private:
  void OfferCtdiRun(int phantomCm);

  ScanBeam beam_;
  QString folder_;
};

}  // namespace tessalin
