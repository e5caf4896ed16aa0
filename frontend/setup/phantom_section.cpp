/*
 * Draws the phantom's cross-section for the setup window: the X-ray fan from the focal spot at Z =
 * −SAD, the body about its centre in its material's colour, CTDI holes or numbered inserts, the
 * rotation centre and a 10 cm bar. SetScene keeps a copy of the scene and queues a repaint;
 * paintEvent fits everything to one scale on each paint, or shows a hint when the scene holds no
 * phantom.
 */
#include "phantom_section.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "appearance.h"
#include "phantom_job_checks.h"

namespace tessalin {

// Any name not listed, soft_tissue among them, gets the soft-tissue colour; the names are the
// job's material keys.
QColor MaterialColour(const std::string& material) {
  if (material == "water") return QColor(170, 210, 245);
  if (material == "pmma") return QColor(200, 215, 230);
  if (material == "air") return QColor(255, 255, 255);
  if (material == "cortical_bone") return QColor(245, 235, 190);
  if (material == "lung") return QColor(250, 215, 225);
  if (material == "adipose") return QColor(250, 240, 150);
  return QColor(240, 190, 170);  // soft tissue
}

PhantomSection::PhantomSection(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

// update() only queues a repaint, so the new scene shows on the next paintEvent.
void PhantomSection::SetScene(const SectionScene& scene) {
  scene_ = scene;
  update();
}

void PhantomSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(GothicFont(9));
  // Leaves 8 px on three sides and 24 px at the bottom for the scale bar and the axes' caption.
  const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -24);
  if (!scene_.Phantom) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("ファントムの寸法を入れると\n断面がここに描かれます"));
    return;
  }
  const tsl2::PhantomSpec& phantom = *scene_.Phantom;
  const bool racetrack = phantom.Shape == tsl2::PhantomShape::Racetrack;
  // Half-extents of the body: a racetrack with a = 20 and b = 10 spans ±15 cm in X and ±5 cm in Z;
  // a circle of diameter 32 spans ±16 in both.
  const double halfX = racetrack ? phantom.ACm / 2 + phantom.BCm / 2 : phantom.DiameterCm / 2;
  const double halfZ = racetrack ? phantom.BCm / 2 : phantom.DiameterCm / 2;
  const double sad = scene_.SadCm > 0 ? scene_.SadCm : 0;
  // Tangent of the fan's half-angle, the beam width at the axis over twice the SAD: 40 cm at 60 cm
  // SAD gives 1/3; no SAD gives no fan.
  const double fanTan = sad > 0 ? scene_.BeamRotationCm / 2 / sad : 0;
  // The focal spot above the phantom (at Z = -SAD), the fan down to the far
  // side of the phantom: all of it on one scale.
  const double bottom = halfZ * 1.1 + 1;
  // Z runs downward: the picture reaches up past the focal spot by 2 cm and down just past the
  // body; with halfZ 16 and SAD 60, bottom is 18.6 and top 62.
  const double top = std::max(halfZ * 1.1 + 1, sad + 2);
  const double fanHalf = fanTan * (sad + bottom);
  // Wide enough for the body plus margin or the fan at the bottom, but the fan is capped at
  // 3·halfX + 10 so a wide fan cannot shrink the phantom to a dot.
  const double halfWidth = std::max(halfX * 1.1 + 1, std::min(fanHalf, 3 * halfX + 10));
  const double scale = std::min(area.width() / (2 * halfWidth), area.height() / (top + bottom));
  // origin is the rotation axis, placed top·scale below the upper edge of the vertically centred
  // drawing.
  const QPointF origin(area.center().x(),
                       area.top() + (area.height() - (top + bottom) * scale) / 2 + top * scale);
  auto at = [&](double x, double z) {
    return QPointF(origin.x() + x * scale, origin.y() + z * scale);
  };

  // The fan: from the focal spot through the beam's width at the axis.
  if (sad > 0) {
    const QPointF focus = at(0, -sad);
    const double reach = sad + bottom;
    QPainterPath fan;
    fan.moveTo(focus);
    fan.lineTo(at(-fanTan * reach, bottom));
    fan.lineTo(at(fanTan * reach, bottom));
    fan.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 200, 0, 70));
    painter.drawPath(fan);
    painter.setPen(QPen(QColor(200, 120, 0), 1));
    painter.drawLine(focus, at(-fanTan * reach, bottom));
    painter.drawLine(focus, at(fanTan * reach, bottom));
    painter.setBrush(Qt::red);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(focus, 4, 4);
    painter.setPen(Qt::black);
    // Beside the spot, moved in where the picture's edge would cut it.
    const QString caption = QStringLiteral("焦点（SAD %1 cm）").arg(sad);
    const double width = painter.fontMetrics().horizontalAdvance(caption);
    // A caption that would run past the right edge is pulled left and dropped 18 px instead of 4,
    // below the spot rather than on it.
    const double left = std::min(focus.x() + 8, rect().width() - width - 4);
    painter.drawText(QPointF(std::max(2.0, left), focus.y() + (left < focus.x() + 8 ? 18 : 4)),
                     caption);
  }

  // The phantom about its centre, the inserts in it.
  const double cx = phantom.CentreCm[0];
  const double cz = phantom.CentreCm[2];
  painter.setPen(QPen(Qt::black, 1.5));
  painter.setBrush(MaterialColour(phantom.Material));
  if (racetrack) {
    const QPointF low = at(cx - halfX, cz - halfZ);
    const QPointF high = at(cx + halfX, cz + halfZ);
    const double radius = halfZ * scale;
    painter.drawRoundedRect(QRectF(low, high), radius, radius);
  } else {
    painter.drawEllipse(at(cx, cz), halfX * scale, halfX * scale);
  }
  struct Disc {
    double x, z, r;
    std::string material;
  };
  std::vector<Disc> discs;
  if (phantom.Shape == tsl2::PhantomShape::Ctdi) {
    // CTDI holes are drawn as air at the engine's hole places for this radius, all of the fixed
    // hole diameter.
    for (const auto& place : tsl2::CtdiHolePlaces(phantom.DiameterCm / 2)) {
      discs.push_back({place[0], place[1], tsl2::CTDI_HOLE_DIAMETER_CM / 2, "air"});
    }
  } else if (phantom.Shape == tsl2::PhantomShape::Cylinder) {
    for (const tsl2::PhantomInsert& insert : phantom.Inserts) {
      discs.push_back({insert.XCm, insert.ZCm, insert.DiameterCm / 2, insert.Material});
    }
  }
  painter.setPen(QPen(Qt::black, 1));
  for (std::size_t i = 0; i < discs.size(); ++i) {
    const Disc& d = discs[i];
    painter.setBrush(MaterialColour(d.material));
    // Positions are relative to the phantom's centre; a radius of at least 1.5 px keeps small
    // inserts visible.
    painter.drawEllipse(at(cx + d.x, cz + d.z), std::max(1.5, d.r * scale),
                        std::max(1.5, d.r * scale));
    // Only cylinder inserts are numbered, i + 1 matching 挿入物 1, 2, ... in the refusals.
    if (phantom.Shape == tsl2::PhantomShape::Cylinder) {
      painter.drawText(at(cx + d.x, cz + d.z) + QPointF(d.r * scale + 2, -2),
                       QString::number(i + 1));
    }
  }

  // The rotation centre, the axes' directions and a 10 cm bar.
  painter.setPen(QPen(Qt::darkBlue, 1));
  // The cross marks the rotation axis at (0, 0), apart from the body when the phantom's centre is
  // moved.
  const QPointF centre = at(0, 0);
  painter.drawLine(centre - QPointF(6, 0), centre + QPointF(6, 0));
  painter.drawLine(centre - QPointF(0, 6), centre + QPointF(0, 6));
  const QPointF bar(area.left() + 4, rect().bottom() - 8);
  painter.setPen(QPen(Qt::black, 2));
  // 10·scale pixels is 10 cm at the drawing's scale.
  painter.drawLine(bar, bar + QPointF(10 * scale, 0));
  painter.setPen(Qt::black);
  painter.drawText(bar + QPointF(10 * scale + 6, 4), QStringLiteral("10 cm"));
  painter.drawText(QRectF(rect()).adjusted(0, 0, -6, -2), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("X →　Z ↓"));
}

}  // namespace tessalin
