// A command split into words as the shell would (see CommandWords.h).
#include "sim/app/CommandWords.h"

namespace sim {

// Goes through the text once, with i on the character in hand. Quoted and bare pieces that touch
// gather in the same word, so a'b c'd gives the one word ab cd.
std::optional<std::vector<std::string>> commandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) {
        words.push_back(word);
        word.clear();
        inWord = false;
      }
      continue;
    }
    // Set before anything is appended, so that an empty pair of quotes still counts as a word.
    inWord = true;
    if (c == '\\') {
      if (i + 1 < text.size() && text[i + 1] != '\n') {
        word += text[++i];
      } else {
        ++i;  // a backslash before a line end joins the lines
      }
    } else if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) {
        return std::nullopt;
      }
      word.append(text, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        // Before any other character the backslash stays: "a\qb" keeps it, while "a\$b" gives a$b.
        if (text[j] == '\\' && j + 1 < text.size() &&
            std::string("$`\"\\\n").find(text[j + 1]) != std::string::npos) {
          if (text[j + 1] != '\n') {
            word += text[j + 1];
          }
          ++j;
        } else {
          word += text[j];
        }
      }
      if (j >= text.size()) {
        return std::nullopt;
      }
      // Leaves i on the closing quote, which the loop's own step then passes.
      i = j;
    } else {
      word += c;
    }
  }
  if (inWord) {
    words.push_back(word);
  }
  return words;
}

}  // namespace sim
