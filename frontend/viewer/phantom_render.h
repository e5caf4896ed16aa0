// The headless picture of a phantom result:
//   Tessalin --render NAME.run.json OUT.png [--at X,Y,Z] [--uncertainty] [--air-kerma K]
// the phantom viewer drawn off screen with its three slices through the
// largest dose (or through the point --at, mm), the profile along X through
// that point, the colour bar, and for a CTDI phantom its table.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

namespace tessalin {

// How the racetrack's picture names its formats and writes its files, so
// that both pictures are written the same way.
using PictureFormatOf = std::function<const char*(const QString& picture)>;
using PictureSaver =
    std::function<QString(const QImage& image, const QString& picture, const char* format)>;

// The work of RenderPicture for arguments whose result is a run record.
// Returns 0, or 1 with the reason in error.
int RenderPhantomPicture(const QStringList& arguments, QString& error,
                         const PictureFormatOf& formatOf, const PictureSaver& save);

}  // namespace tessalin
