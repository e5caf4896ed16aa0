// Walking a file's text line by line with the line's number at hand, for the
// readers whose errors name the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tsl2 {

// The text's lines one by one, counted, without their line ends (CR LF or LF).
class LineCursor {
 public:
  // lineNumber is the number of the line before the one at start.
  explicit LineCursor(std::string_view text, std::size_t start = 0, long lineNumber = 0)
      : text_(text), pos_(start), line_(lineNumber) {}

  // The next line; false at the end of the text.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    const bool last = end == std::string_view::npos;
    if (last) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = last ? end : end + 1;
    ++line_;
    return true;
  }
  long LineNumber() const { return line_; }  // of the line last returned
  std::string_view Rest() const { return text_.substr(std::min(pos_, text_.size())); }

 private:
  std::string_view text_;
  std::size_t pos_;
  long line_;
};

}  // namespace tsl2
