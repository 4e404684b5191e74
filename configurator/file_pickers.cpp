/*
 * Wraps FileDialogs with the rules the picker buttons need: only non-empty choices count, a save
 * name without an extension gets a default one, and replacing an existing file needs a yes. The
 * filter helpers split ';'-separated filter strings and turn each pattern into a glob that matches
 * either letter case, for the GTK dialogs to use.
 */
#include "configurator/file_pickers.h"

#include <filesystem>

#include "configurator/message_boxes.h"

namespace fs = std::filesystem;

namespace {

std::string LastComponent(const std::string &path) {
  size_t slash = path.find_last_of('/');
  // A path without a slash is its own last component. A trailing slash gives an empty name, which
  // has no extension.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool FileNameHasExtension(const std::string &path) {
  std::string name = LastComponent(path);
  if (name == "." || name == "..") return false;
  size_t dot = name.find_last_of('.');
  // A leading dot, as in ".config", is not an extension. In "a.tar.gz" the last dot counts.
  return dot != std::string::npos && dot != 0;
}

std::string ApplySaveExtension(const std::string &path, size_t filterIndex) {
  if (FileNameHasExtension(path)) return path;
  // Example: "save" with filter index 1 becomes "save.zip"; with index 0 or 2 it becomes
  // "save.dat".
  return path + (filterIndex == 1 ? ".zip" : ".dat");
}

std::vector<std::string> SplitFilterPatterns(const std::string &patterns) {
  std::vector<std::string> out;
  size_t start = 0;
  // `<=` lets the final segment after the last ';' be read, and skipping empty segments drops
  // doubled or trailing separators. Example: "*.dat;;*.zip;" gives {"*.dat", "*.zip"}.
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    if (end > start) out.push_back(patterns.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string CaseInsensitivePattern(const std::string &pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (char c : pattern) {
    if (!IsAsciiLetter(c)) {
      out += c;
      continue;
    }
    // In ASCII, setting bit 0x20 gives the lower case and clearing it gives the upper case. 'P'
    // gives 'p' and 'P', so the output is "[pP]". Digits, dots and '*' pass through unchanged.
    char lower = static_cast<char>(c | 0x20);
    char upper = static_cast<char>(lower & ~0x20);
    out += '[';
    out += lower;
    out += upper;
    out += ']';
  }
  return out;
}

bool PickOpenFile(FileDialogs &dialogs, const std::string &title, const std::vector<FileFilter> &filters,
                  std::string &path) {
  std::vector<std::string> paths;
  // The dialog is asked for a single file, and only the first path is taken.
  if (!dialogs.Available() || !dialogs.OpenFiles(title, filters, false, paths) || paths.empty()) return false;
  path = paths.front();
  return true;
}

bool PickFolder(FileDialogs &dialogs, const std::string &title, std::string &path) {
  std::string chosen;
  if (!dialogs.Available() || !dialogs.OpenFolder(title, chosen) || chosen.empty()) return false;
  path = chosen;
  return true;
}

bool PickOpenFiles(FileDialogs &dialogs, const std::string &title, const std::vector<FileFilter> &filters,
                   std::vector<std::string> &paths) {
  paths.clear();
  if (!dialogs.Available()) return false;
  std::vector<std::string> chosen;
  if (!dialogs.OpenFiles(title, filters, true, chosen)) return false;
  // Empty entries are dropped, and the result is true only when at least one path remains.
  for (std::string &p : chosen) {
    if (!p.empty()) paths.push_back(std::move(p));
  }
  return !paths.empty();
}

bool PickSaveFile(FileDialogs &dialogs, MessageBoxes &boxes, const std::string &title,
                  const std::vector<FileFilter> &filters, const std::string &defaultName, std::string &path) {
  if (!dialogs.Available()) return false;
  std::string suggested = defaultName;
  for (;;) {
    std::string typed;
    size_t filterIndex = 0;
    if (!dialogs.SaveFile(title, filters, suggested, typed, filterIndex) || typed.empty()) return false;
    std::string target = ApplySaveExtension(typed, filterIndex);
    std::error_code ec;
    // If the existence check itself errors, `ec` is set and the result is false, so the target is
    // taken as a new file.
    if (!fs::exists(fs::path(target), ec)) {
      path = target;
      return true;
    }
    std::string name = LastComponent(target);
    if (boxes.AskYesNo(title, name + " already exists.\nDo you want to replace it?", BoxIcon::kWarning)) {
      path = target;
      return true;
    }
    // Declining reopens the dialog with the extended name suggested. The loop ends only on a new
    // name, a yes, or a cancel.
    suggested = name;
  }
}
