#include "text_codec.h"

#include "cp932_text.h"
#include "printable_text.h"

namespace tessalin {
std::optional<std::string> ToCp932(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return tsl2::EncodeCp932(
      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString FromCp932(std::string_view bytes) {
  const std::string utf8 = tsl2::DecodeCp932(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString PrintableForMessage(const QString& text) {
  // The one escaping of the format library, so that a window shows a file's
  // bytes as the console does.
  return QString::fromUtf8(tsl2::PrintableText(text.toUtf8().toStdString()));
}

}  // namespace tessalin
