/*
 * Builds the front end's shared controls and looks: each typeface is a QFont with a list of
 * families tried in order and a pixel size derived from points at 96 dpi, and the label, text box
 * and button makers create the control under its parent, give it its object name, font and
 * palette, and place it. Labels and buttons are placed in twips through Twips, text boxes in
 * pixels. ProgramIcon paints the icon at four sizes through DrawProgramIcon.
 */
#include "appearance.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <cmath>

#include "pictures.h"

namespace tessalin {

// Each value is converted alone, so 1500 twips give (1500 + 7) / 15 = 100 pixels, and the right
// edge is left plus width in pixels, not the converted right edge.
QRect TwipsRect(int left, int top, int width, int height) {
  return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

namespace {
QFont FontOf(const QStringList& families, double points) {
  QFont font;
  font.setFamilies(families);
  // A pixel size keeps the layout independent of the screen's dpi: 14 points give 14 × 96 / 72 =
  // 18.67, rounded to 19 pixels.
  font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
  return font;
}
}  // namespace

QFont RoundedGothicFont(double points) {
  return FontOf(
      {QStringLiteral("MotoyaLMaru"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")},
      points);
}

QFont GothicFont(double points) {
  return FontOf({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")}, points);
}

QFont FixedGothicFont(double points) {
  // The fixed-pitch family comes first here and the proportional one only stands in when it is
  // missing.
  return FontOf({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")}, points);
}

QFont SerifFont(double points) {
  return FontOf(
      {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho"), QStringLiteral("DejaVu Serif")},
      points);
}

QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QRect& place,
                       const QColor& textColor) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // place is already in pixels, unlike the twips of labels and buttons.
  box->setGeometry(place);
  box->setFont(SerifFont(11));
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, BUTTON_FACE);
  palette.setColor(QPalette::Text, textColor);
  box->setPalette(palette);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                  int width, int height, const QColor& color, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QSize fit = label->sizeHint();
  // A text never gets cut: the place's size is a minimum.
  const int w = width < 0 ? fit.width() : std::max(Twips(width), fit.width());
  const int h = height < 0 ? fit.height() : std::max(Twips(height), fit.height());
  label->setGeometry(Twips(left), Twips(top), w, h);
  return label;
}

void ApplyButtonFace(QPushButton* button) {
  QPalette palette = button->palette();
  // The face is set in every group, so a disabled button stays light yellow; its text keeps the
  // palette's disabled colour.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Button, BUTTON_FACE);
  }
  palette.setColor(QPalette::Active, QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::black);
  button->setPalette(palette);
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& twipsRect, const QFont& font) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFont(font);
  button->setGeometry(
      TwipsRect(twipsRect.x(), twipsRect.y(), twipsRect.width(), twipsRect.height()));
  ApplyButtonFace(button);
  return button;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is painted, not scaled, so the small icons are drawn at their own resolution.
  for (int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawProgramIcon(painter, QRect(0, 0, size, size));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tessalin
