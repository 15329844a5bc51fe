#include "checker/SavedLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logcheck {
namespace {

// The letters the program's o-slash byte (0xF8) becomes when a shell reads
// it in a Windows code page: 1252 makes it ø, the OEM pages 850 and 437 a
// degree sign.
constexpr char32_t kOSlash = 0xF8;
constexpr char32_t kDegree = 0xB0;

std::string hex(char32_t c) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "U+";
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) {
    text += digits[(c >> static_cast<unsigned>(shift)) & 0xFU];
  }
  return text;
}

// The code points of UTF-16LE `bytes`; nullopt when it is cut in two or
// holds a lone surrogate.
std::optional<std::u32string> fromUtf16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) {
    return std::nullopt;
  }
  std::u32string text;
  text.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8U));
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const char32_t first = unit(i);
    if (first >= 0xD800 && first < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t second = unit(i + 2);
      if (second >= 0xDC00 && second < 0xE000) {
        text += static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10U) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (first >= 0xD800 && first < 0xE000) {
      return std::nullopt;
    }
    text += first;
  }
  return text;
}

// The code points of UTF-8 `bytes`; nullopt when it is no UTF-8.
std::optional<std::u32string> fromUtf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80          ? 1
                          : (lead >> 5U) == 6  ? 2
                          : (lead >> 4U) == 14 ? 3
                          : (lead >> 3U) == 30 ? 4
                                               : 0;
    if (length == 0 || i + length > bytes.size()) {
      return std::nullopt;
    }
    char32_t c = length == 1 ? lead : lead & (0x7FU >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next >> 6U) != 2) {
        return std::nullopt;
      }
      c = (c << 6U) | (next & 0x3FU);
    }
    // Overlong forms and surrogates are no UTF-8.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      return std::nullopt;
    }
    text += c;
    i += length;
  }
  return text;
}

// Lines counted from 1 up to `at`.
size_t lineOf(const std::u32string& text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at; ++i) {
    line += text[i] == U'\n' ? 1 : 0;
  }
  return line;
}

// `text` as the program's bytes: ASCII as it is, the o-slash in `oe`'s form.
// Empty `reason` on success.
std::string programBytes(const std::u32string& text, OeEncoding oe, std::string* reason) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c == kOSlash || c == kDegree) {
      bytes += oe == OeEncoding::kUtf8 ? "\xC3\xB8" : "\xF8";
    } else {
      *reason = "line " + std::to_string(lineOf(text, i)) + " holds " + hex(c) +
                ", a letter the program never writes";
      return {};
    }
  }
  return bytes;
}

// True when every line feed of `log` follows a carriage return (and there is
// one): the whole file was saved with CR LF line ends.
bool allCrLf(std::string_view log) {
  size_t feeds = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n') {
      if (i == 0 || log[i - 1] != '\r') {
        return false;
      }
      ++feeds;
    }
  }
  return feeds > 0;
}

std::string withoutCr(std::string_view log) {
  std::string out;
  out.reserve(log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    if (!(log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n')) {
      out += log[i];
    }
  }
  return out;
}

bool hasNonAscii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    }
  }
  return false;
}

SavedLog refused(const std::string& what) {
  SavedLog saved;
  saved.reason = what + "; " + kSaveFromCmd;
  return saved;
}

}  // namespace

SavedLog readSavedLog(const std::string& file, OeEncoding oe) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
  constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
  const std::string_view bytes = file;
  std::optional<std::u32string> text;
  std::string how;
  if (bytes.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
    how = "UTF-16";
    text = fromUtf16(bytes.substr(kUtf16LeMark.size()));
    if (!text) {
      return refused("it is UTF-16 text (as PowerShell 5.1 saves it) that is cut or damaged");
    }
  } else if (bytes.substr(0, kUtf16BeMark.size()) == kUtf16BeMark) {
    return refused("it is UTF-16 big-endian text");
  } else if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    how = "UTF-8 with a byte order mark";
    text = fromUtf8(bytes.substr(kUtf8Mark.size()));
    if (!text) {
      return refused("it begins as UTF-8 text but is none");
    }
  }

  SavedLog saved;
  if (text) {
    std::string reason;
    saved.log = programBytes(*text, oe, &reason);
    if (!reason.empty()) {
      return refused("it is " + how + " text and " + reason);
    }
  } else if (allCrLf(bytes) && hasNonAscii(bytes)) {
    // Saved anew with CR LF and no mark (PowerShell 7): its o-slash is
    // UTF-8 if it is UTF-8 text, else the program's own byte.
    text = fromUtf8(bytes);
    if (text) {
      how = "UTF-8";
      std::string reason;
      saved.log = programBytes(*text, oe, &reason);
      if (!reason.empty()) {
        return refused("it is " + how + " text and " + reason);
      }
    } else {
      saved.log = file;
    }
  } else {
    saved.log = file;
  }
  if (allCrLf(saved.log)) {
    saved.log = withoutCr(saved.log);
    how += how.empty() ? "CR LF line ends" : ", CR LF line ends";
  }
  saved.ok = true;
  saved.how = how;
  return saved;
}

}  // namespace logcheck
