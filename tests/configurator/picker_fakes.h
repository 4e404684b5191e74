/*
 * Fakes for the file dialogs, message boxes and desktop opener, for tests that drive the pickers
 * and configurator without a desktop. Each fake records what it was asked (titles, filters,
 * suggested names, boxes shown, targets opened). It answers from queues or fields that the test
 * fills in beforehand. Save answers and box answers are used up one per call, and an empty queue
 * reads as cancel or No.
 */
#pragma once
// Scripted stand-ins for the system dialogs, message boxes and desktop opener.
#include <deque>
#include <string>
#include <vector>

#include "configurator/desktop_opener.h"
#include "configurator/file_pickers.h"
#include "configurator/message_boxes.h"

// Open and folder answers are fields that persist across calls. Save answers are a queue, so one
// test can script a dialog that is shown several times.
struct FakeDialogs : FileDialogs {
  struct SaveAnswer {
    std::string path;  // empty: cancelled
    size_t filter = 0;
  };

  // The fake records nothing here, so the pickers' check on availability leaves no trace in
  // titles.
  bool Available() override { return available; }
  bool OpenFiles(const std::string &title, const std::vector<FileFilter> &filters, bool multiple,
                 std::vector<std::string> &paths) override {
    titles.push_back(title);
    last_filters = filters;
    last_multiple = multiple;
    // An empty answer means a cancelled dialog, and the caller's paths are left untouched.
    if (open_answer.empty()) return false;
    paths = open_answer;
    return true;
  }
  bool OpenFolder(const std::string &title, std::string &path) override {
    titles.push_back(title);
    if (folder_answer.empty()) return false;
    path = folder_answer;
    return true;
  }
  bool SaveFile(const std::string &title, const std::vector<FileFilter> &filters, const std::string &defaultName,
                std::string &path, size_t &filterIndex) override {
    titles.push_back(title);
    last_filters = filters;
    suggested_names.push_back(defaultName);
    // The suggested name is recorded even when the dialog is cancelled, so tests can see every
    // time the dialog was reopened.
    if (save_answers.empty()) return false;
    SaveAnswer a = save_answers.front();
    save_answers.pop_front();
    // An entry with an empty path uses up its place in the queue and reads as a cancel.
    if (a.path.empty()) return false;
    path = a.path;
    filterIndex = a.filter;
    return true;
  }

  bool available = true;
  std::vector<std::string> open_answer;
  std::string folder_answer;
  std::deque<SaveAnswer> save_answers;
  std::vector<std::string> titles;
  std::vector<std::string> suggested_names;
  std::vector<FileFilter> last_filters;
  bool last_multiple = false;
};

// Records every box, questions and notices alike, so tests can count them and check title, text
// and icon.
struct FakeBoxes : MessageBoxes {
  struct Shown {
    std::string title;
    std::string text;
    BoxIcon icon;
    bool question;
  };
  bool AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) override {
    shown.push_back({title, text, icon, true});
    // With no scripted answer left, every question is answered No.
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void Tell(const std::string &title, const std::string &text, BoxIcon icon) override {
    shown.push_back({title, text, icon, false});
  }
  std::deque<bool> answers;
  std::vector<Shown> shown;
};

// Reports success for every target without filling in the error text, so callers never take the
// failure path.
struct FakeOpener : DesktopOpener {
  bool Open(const std::string &target, std::string &, LateFailure) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};
