#pragma once
// Questions and notices for the user. The configurator asks through this
// small interface, so tests can answer; DesktopMessageBoxes shows real boxes.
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

// How one way of showing a box ended: Yes (or OK), No (or closed), or no
// box could be shown that way.
enum class BoxOutcome { kYes, kNo, kNotShown };

// One box: a question with Yes and No, or a notice with OK.
struct BoxRequest {
  std::string title;
  std::string text;
  BoxIcon icon = BoxIcon::kInformation;
  bool question = false;
  SDL_Window *parent = nullptr;  // kept above this window where the toolkit can
};

// GTK 3's message dialog (GTK started on first use, as for the file pickers).
BoxOutcome ShowGtkMessageBox(const BoxRequest &box);
// SDL's own box: X11 core fonts or zenity stand behind it.
BoxOutcome ShowSdlMessageBox(const BoxRequest &box);
// The box's title and text on standard error, for a user no box can reach;
// a question says it was taken as No.
void PrintUnshownBox(const BoxRequest &box);

// GTK's dialog, else SDL's box, else the text on standard error.
class DesktopMessageBoxes : public MessageBoxes {
 public:
  explicit DesktopMessageBoxes(SDL_Window *parent = nullptr) : parent_(parent) {}
  void SetParent(SDL_Window *parent) { parent_ = parent; }

  bool AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) override;
  void Tell(const std::string &title, const std::string &text, BoxIcon icon) override;

 private:
  BoxOutcome Show(const BoxRequest &box);

  SDL_Window *parent_;
};
