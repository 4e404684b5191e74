#pragma once
// File and folder pickers of the "Files & saves" tab. The system dialogs sit
// behind FileDialogs (GTK's native chooser in the program, scripted answers in
// tests); the rules around them, the save name's extension and the question
// before an existing file is replaced, are the Pick functions below.
#include <cstddef>
#include <string>
#include <vector>

class MessageBoxes;

// One row of a picker's type list: "Android APK (*.apk)" with "*.apk".
// `patterns` may hold several, separated by ';'.
struct FileFilter {
  std::string description;
  std::string patterns;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // False when no dialog can be shown at all; the user then types paths.
  virtual bool Available() = 0;
  // Existing files; with `multiple` false at most one.
  virtual bool OpenFiles(const std::string &title, const std::vector<FileFilter> &filters, bool multiple,
                         std::vector<std::string> &paths) = 0;
  virtual bool OpenFolder(const std::string &title, std::string &path) = 0;
  // A name to write, as typed, and the filter row that was selected.
  virtual bool SaveFile(const std::string &title, const std::vector<FileFilter> &filters,
                        const std::string &defaultName, std::string &path, size_t &filterIndex) = 0;
};

// GTK 3's native file chooser, started on first use (StartGtk); when it
// cannot start (no display), Available() is false.
class GtkFileDialogs : public FileDialogs {
 public:
  bool Available() override;
  bool OpenFiles(const std::string &title, const std::vector<FileFilter> &filters, bool multiple,
                 std::vector<std::string> &paths) override;
  bool OpenFolder(const std::string &title, std::string &path) override;
  bool SaveFile(const std::string &title, const std::vector<FileFilter> &filters, const std::string &defaultName,
                std::string &path, size_t &filterIndex) override;
};

// Each returns true only when the user chose something; a cancelled picker
// leaves the output untouched (PickOpenFiles empties its list first).
bool PickOpenFile(FileDialogs &dialogs, const std::string &title, const std::vector<FileFilter> &filters,
                  std::string &path);
bool PickFolder(FileDialogs &dialogs, const std::string &title, std::string &path);
bool PickOpenFiles(FileDialogs &dialogs, const std::string &title, const std::vector<FileFilter> &filters,
                   std::vector<std::string> &paths);
// The chosen name gets ".zip" (second filter) or ".dat" (any other) when it
// has no extension; only then is an existing file asked about. No returns to
// the dialog.
bool PickSaveFile(FileDialogs &dialogs, MessageBoxes &boxes, const std::string &title,
                  const std::vector<FileFilter> &filters, const std::string &defaultName, std::string &path);

// Whether the last component has an extension: a dot that is not its first
// character; "." and ".." have none.
bool FileNameHasExtension(const std::string &path);
std::string ApplySaveExtension(const std::string &path, size_t filterIndex);

// "*.dat;*.zip" as its patterns, empty ones dropped.
std::vector<std::string> SplitFilterPatterns(const std::string &patterns);
// The pattern matching either letter case: "*.apk" -> "*.[aA][pP][kK]";
// "*.*" matches every name, as on the system the patterns come from.
std::string CaseInsensitivePattern(const std::string &pattern);
