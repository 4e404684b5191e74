#pragma once
// Questions and notices for the user. The configurator asks through this
// small interface, so tests can answer; the SDL form shows real boxes.
#include <string>

struct SDL_Window;

enum class BoxIcon { kInformation, kWarning, kError };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Yes and No, with No as the default button. A box that cannot be shown
  // counts as No.
  virtual bool AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) = 0;
  // One OK button. A box that cannot be shown counts as read.
  virtual void Tell(const std::string &title, const std::string &text, BoxIcon icon) = 0;
};

// Boxes through SDL_ShowMessageBox, over `parent` when one is set.
class SdlMessageBoxes : public MessageBoxes {
 public:
  explicit SdlMessageBoxes(SDL_Window *parent = nullptr) : parent_(parent) {}
  void SetParent(SDL_Window *parent) { parent_ = parent; }

  bool AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) override;
  void Tell(const std::string &title, const std::string &text, BoxIcon icon) override;

 private:
  SDL_Window *parent_;
};
