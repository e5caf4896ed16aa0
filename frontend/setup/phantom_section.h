// The phantom setup window's picture: the phantom's cross-section in the
// X-Z plane (the scan plane) with its inserts, and the beam's fan from the
// focal spot at SAD, drawn to one scale as the inputs change.
#pragma once

#include <QWidget>
#include <optional>

#include "phantom_job.h"

namespace tessalin {

// What the picture shows: a phantom (nullopt: not yet a valid one) and the
// beam (SAD and the width in the rotation direction at the rotation centre;
// 0: none).
struct SectionScene {
  std::optional<tsl2::PhantomSpec> Phantom;
  double SadCm = 0;
  double BeamRotationCm = 0;
};

// The fill colour of a material of the catalogue in the picture.
QColor MaterialColour(const std::string& material);

class PhantomSection : public QWidget {
  Q_OBJECT
 public:
  explicit PhantomSection(QWidget* parent);
  void SetScene(const SectionScene& scene);
  const SectionScene& Scene() const { return scene_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SectionScene scene_;
};

}  // namespace tessalin
