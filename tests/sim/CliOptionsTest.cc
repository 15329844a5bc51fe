// phus-sim's table of options against its manual page: the page describes
// each option the parser takes, with the value --help names, and none that
// it does not take.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sim/app/CliOptions.h"

namespace {

// "\-\-seeds" as "--seeds".
std::string unescaped(std::string text) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
    text.erase(at, 1);
  }
  return text;
}

// The options of the page's OPTIONS section, each with its value: a .TP
// entry whose tag is `.B \-\-NAME` or `.BI \-\-NAME " VALUE"`. (The entries
// nested under --broken, one per house, name no option.)
std::map<std::string, std::string> optionsOfManualPage(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::map<std::string, std::string> options;
  std::string line;
  bool inOptions = false;
  bool tagNext = false;
  while (std::getline(file, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inOptions = line == ".SH OPTIONS";
      continue;
    }
    if (!inOptions) {
      continue;
    }
    if (line == ".TP") {
      tagNext = true;
      continue;
    }
    if (!tagNext) {
      continue;
    }
    tagNext = false;
    std::istringstream words(line);
    std::string macro, name;
    words >> macro >> name;
    name = unescaped(name);
    if ((macro != ".B" && macro != ".BI") || name.rfind("--", 0) != 0) {
      continue;
    }
    std::string value;
    if (macro == ".BI") {
      // ` " N"`: the value after the quote and its space.
      const size_t quote = line.find("\" ");
      const size_t end = line.rfind('"');
      EXPECT_NE(quote, std::string::npos) << line;
      if (quote != std::string::npos && end > quote) {
        value = line.substr(quote + 2, end - quote - 2);
      }
    }
    EXPECT_TRUE(options.emplace(name, value).second) << name << " is described twice";
  }
  return options;
}

TEST(CliOptionsTest, ManualPageDescribesEachOptionWithItsValue) {
  std::map<std::string, std::string> described = optionsOfManualPage(PHUS_SIM_MANUAL_PAGE);
  ASSERT_FALSE(described.empty()) << "no options found in " << PHUS_SIM_MANUAL_PAGE;
  for (const sim::CliOption& option : sim::cliOptions()) {
    const std::string name(option.name);
    const auto found = described.find(name);
    if (found == described.end()) {
      ADD_FAILURE() << name << " is not in the manual page";
      continue;
    }
    EXPECT_EQ(found->second, std::string(option.value))
        << name << "'s value in the manual page and in --help";
    described.erase(found);
  }
  for (const auto& [name, value] : described) {
    ADD_FAILURE() << "the manual page describes " << name << ", which phus-sim does not take";
  }
}

}  // namespace
