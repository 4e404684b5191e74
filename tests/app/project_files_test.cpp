// What the README and the setup script promise a new user: every option
// named, a fuzzer example that runs as written, the credits of what the
// program loads, and the packages of the programs it starts.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch_options.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceTree = QXV_SOURCE_DIR;

std::string ReadmeText() { return ReadText(kSourceTree / "README.md"); }

// The README's text from the heading `title` to the next heading of any level.
std::string ReadmeSection(const std::string& readme, const std::string& title) {
  size_t start = readme.find("\n" + title + "\n");
  if (start == std::string::npos) return {};
  size_t end = readme.find("\n#", start + title.size() + 2);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The packages scripts/setup.sh asks apt for.
std::vector<std::string> SetupPackages() {
  const std::string setup = ReadText(kSourceTree / "scripts" / "setup.sh");
  size_t start = setup.find("packages=(");
  if (start == std::string::npos) return {};
  return SplitWords(setup.substr(start + 10, setup.find(')', start) - start - 10));
}

TEST(ProjectFiles, TheReadmeNamesEveryOptionHelpLists) {
  const std::string readme = ReadmeText();
  ASSERT_FALSE(readme.empty());
  std::set<std::string> options;
  for (const std::string& word : SplitWords(LaunchOptionsHelp())) {
    if (word.starts_with("--")) options.insert(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
  }
  EXPECT_GT(options.size(), 30u);
  for (const std::string& option : options) {
    // As code: "`--tab`" or "`--tab INDEX`", never only a longer name's start.
    bool named = readme.find("`" + option + "`") != std::string::npos ||
                 readme.find("`" + option + " ") != std::string::npos;
    EXPECT_TRUE(named) << option;
  }
}

TEST(ProjectFiles, TheFuzzerExampleRunsAsWritten) {
  // libFuzzer stops with "required directory does not exist" for a corpus
  // folder that is not there: each folder a fuzzer is given must exist in
  // the source tree or be made by an earlier line of the example.
  const std::string section = ReadmeSection(ReadmeText(), "### Sanitizer build and fuzzers");
  std::set<std::string> made;
  int runs = 0;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("    ")) continue;
    // A command continued on the next line with a backslash is one command.
    for (std::string next; line.ends_with("\\") && std::getline(lines, next);) {
      line.pop_back();
      line += next;
    }
    std::vector<std::string> words = SplitWords(line);
    if (words.size() >= 3 && words[0] == "mkdir" && words[1] == "-p") {
      made.insert(words.begin() + 2, words.end());
      continue;
    }
    if (words.empty() || !words[0].starts_with("build-sanitize/fuzz/")) continue;
    ++runs;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w.starts_with("-")) continue;
      bool there =
          made.count(w) != 0 || made.count(w.substr(0, w.size() - 1)) != 0 || fs::is_directory(kSourceTree / w);
      EXPECT_TRUE(there) << w << " in: " << line;
    }
  }
  EXPECT_GT(runs, 0) << section;
}

int AddLoadedLibrary(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
    static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
  }
  return 0;
}

TEST(ProjectFiles, TheCreditsNameWhatDebiansDynarmicLoads) {
  std::vector<std::string> loaded;
  dl_iterate_phdr(AddLoadedLibrary, &loaded);
  std::string dynarmic;
  for (const std::string& path : loaded) {
    if (fs::path(path).filename().string().starts_with("libdynarmic.so")) dynarmic = path;
  }
  ASSERT_FALSE(dynarmic.empty()) << "the tests link the recompiler";
  // The C and C++ runtimes come with the compiler; every other library the
  // recompiler needs is credited by these words.
  const std::vector<std::pair<std::string, std::string>> credits = {
      {"libZydis.so", "Zydis"},
      {"libfmt.so", "fmt"},
      {"libLLVM-14.so", "libLLVM-14 (LLVM 14), which Debian's\n  dynarmic loads: Apache 2.0 with the LLVM exception"},
  };
  const std::vector<std::string> runtime = {"libstdc++.so", "libgcc_s.so", "libc.so", "libm.so"};
  const std::string section = ReadmeSection(ReadmeText(), "## Credits");
  ASSERT_FALSE(section.empty());
  std::string dynamic = CommandOutput("readelf -d '" + dynarmic + "' 2>/dev/null");
  int needed = 0;
  std::istringstream lines(dynamic);
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    size_t from = line.find('[');
    size_t to = line.find(']');
    ASSERT_NE(from, std::string::npos) << line;
    std::string library = line.substr(from + 1, to - from - 1);
    ++needed;
    bool isRuntime = false;
    for (const std::string& r : runtime) isRuntime = isRuntime || library.starts_with(r);
    if (isRuntime) continue;
    bool credited = false;
    for (const auto& [prefix, words] : credits) {
      if (!library.starts_with(prefix)) continue;
      credited = true;
      EXPECT_NE(section.find(words), std::string::npos) << library << " is credited as: " << words;
    }
    EXPECT_TRUE(credited) << library << " is loaded by " << dynarmic << " and not credited";
  }
  EXPECT_GT(needed, 0) << "readelf read " << dynarmic << ": " << dynamic;
}

TEST(ProjectFiles, SetupInstallsThePackagesOfTheProgramsTheProgramStarts) {
  const std::vector<std::string> packages = SetupPackages();
  ASSERT_FALSE(packages.empty());
  struct Row {
    const char* program;
    const char* package;
  };
  const Row rows[] = {
      {"xdg-open", "xdg-utils"},  // folders and web pages
  };
  for (const Row& r : rows) {
    EXPECT_NE(std::find(packages.begin(), packages.end(), r.package), packages.end()) << r.package;
    std::string path = CommandOutput(std::string("command -v ") + r.program);
    if (path.empty()) continue;
    path.pop_back();
    EXPECT_EQ(CommandOutput("dpkg -S " + path + " 2>/dev/null").rfind(std::string(r.package) + ":", 0), 0u)
        << r.program << " at " << path;
  }
}

TEST(ProjectFiles, TheReadmeCountsThePackagesSetupAsksFor) {
  const std::vector<std::string> packages = SetupPackages();
  ASSERT_FALSE(packages.empty());
  const std::set<std::string> distinct(packages.begin(), packages.end());
  EXPECT_EQ(distinct.size(), packages.size()) << "a package listed twice";
  const std::string said = "`scripts/setup.sh` asks apt for " + std::to_string(packages.size()) + " packages";
  EXPECT_NE(ReadmeText().find(said), std::string::npos) << said;
}

TEST(ProjectFiles, TheSyntheticRunStartsItsFolderAfreshAsTheReadmeSays) {
  const std::string script = ReadText(kSourceTree / "scripts" / "run-synthetic.sh");
  const size_t removed = script.find("rm -rf \"$layout\"\n");
  const size_t laidOut = script.find("qxv_synthetic_layout \"$layout\"");
  ASSERT_NE(removed, std::string::npos);
  ASSERT_NE(laidOut, std::string::npos);
  EXPECT_LT(removed, laidOut);
  EXPECT_NE(script.find("layout=\"$PWD/build/synthetic-game\"\n"), std::string::npos);
  EXPECT_NE(ReadmeText().find("Running `scripts/run-synthetic.sh` again starts `build/synthetic-game/` afresh:\n"
                              "it deletes the whole folder and lays it out again, so the saves the synthetic\n"
                              "game wrote in its `userdata/`"),
            std::string::npos);
}

}  // namespace
