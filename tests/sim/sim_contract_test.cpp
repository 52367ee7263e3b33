// The contracts the simulated host enforces are the ones host/ states: every
// callback in the table has its line above its member in host/, word for word,
// and every contract line in host/ belongs to a callback in the table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "sim/contracts.h"

namespace denoir::sim {
namespace {

// Contract comments of the headers, by the member declared below each: the
// comment's text with its line breaks and leading stars folded to one blank.
std::multimap<std::string, std::string> ContractComments(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  // A comment opening with "[", then the member: "(*name)(" or "X(type, name,".
  const std::regex contract(R"(/\*\s*(\[[^\]]*\](?:[^*]|\*(?!/))*)\*/\s*\\?\s*)"
                            R"((?:[^;(]*\(\*\s*(\w+)\)|X\([^,]+,\s*(\w+),))");
  std::multimap<std::string, std::string> found;
  for (std::sregex_iterator it(source.begin(), source.end(), contract), end; it != end; ++it) {
    std::string line = std::regex_replace((*it)[1].str(), std::regex(R"(\s*\n\s*\*?\s*)"), " ");
    line = std::regex_replace(line, std::regex(R"(\s+$)"), "");
    const std::string member = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
    found.emplace(member, line);
  }
  return found;
}

TEST(SimContracts, HostDeclarationsStateTheTableWordForWord) {
  std::multimap<std::string, std::string> comments;
  for (const char* header : {"pf_callbacks.h", "pf_smart.h", "sp_basic.h"}) {
    const auto found = ContractComments(std::string(DENOIR_SOURCE_DIR) + "/host/" + header);
    comments.insert(found.begin(), found.end());
  }
  ASSERT_FALSE(comments.empty());
  std::set<std::string> members;
  for (size_t i = 0; i < ContractCount(); ++i) {
    const Contract& c = ContractAt(i);
    members.insert(c.member);
    const auto range = comments.equal_range(c.member);
    ASSERT_NE(range.first, range.second) << c.name << " has no contract comment in host/";
    for (auto it = range.first; it != range.second; ++it) {
      EXPECT_EQ(it->second, ContractLine(c)) << c.name;
    }
  }
  for (const auto& [member, line] : comments) {
    EXPECT_TRUE(members.count(member)) << member << " states a contract the host does not keep";
  }
}

TEST(SimContracts, CommandsAreListedAndCheckedAlike) {
  const Contract& add = ContractOf(Callback::kAddParam);
  EXPECT_TRUE(Allows(add.commands, PF_Cmd_PARAMS_SETUP));
  EXPECT_FALSE(Allows(add.commands, PF_Cmd_RENDER));
  EXPECT_EQ(ContractLine(add).rfind("[PARAMS_SETUP] ", 0), 0u);
  EXPECT_EQ(ContractLine(ContractOf(Callback::kNewHandle)).rfind("[any] ", 0), 0u);
  EXPECT_FALSE(Allows(kAnyCommand, -1));
  for (size_t i = 0; i < ContractCount(); ++i) {
    EXPECT_EQ(FindContract(ContractAt(i).name), &ContractAt(i));
  }
  EXPECT_EQ(FindContract("checkin_layer_pixels"), nullptr);
}

}  // namespace
}  // namespace denoir::sim
