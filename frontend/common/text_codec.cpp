#include "text_codec.h"

#include "cp932_text.h"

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
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\t') {
      out += QStringLiteral("\\t");
    } else if (u < 0x20 || u == 0x7f) {
      out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessalin
