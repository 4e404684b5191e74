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

// How one way of showing a box ended: Yes (or OK), No (or closed), no box
// could be shown that way, or the program was asked to end (SIGTERM, SIGINT,
// the window closed), which closes the box unanswered or never opens it.
enum class BoxOutcome { kYes, kNo, kNotShown, kEnding };

// One box: a question with Yes and No, or a notice with OK.
struct BoxRequest {
  std::string title;
  std::string text;
  BoxIcon icon = BoxIcon::kInformation;
  bool question = false;
  SDL_Window *parent = nullptr;  // kept above this window where the toolkit can
  int end_fd = -1;               // readable once the program is asked to end
};

// GTK 3's message dialog (GTK started on first use, as for the file pickers);
// it closes as kEnding once `end_fd` is readable.
BoxOutcome ShowGtkMessageBox(const BoxRequest &box);
// SDL's own box: X11 core fonts or zenity stand behind it. It cannot be
// closed from outside.
BoxOutcome ShowSdlMessageBox(const BoxRequest &box);
// The box's title and text on standard error, for a user no box can reach
// (or whose box the end of the program closed); a question says it was
// taken as No.
void PrintUnshownBox(const BoxRequest &box, bool ending = false);

// GTK's dialog, else SDL's box, else the text on standard error. A request
// to end the program closes the box, or keeps it from opening, so that the
// program ends as promptly as without it; the window's loop then sees the
// request. Used on the window's thread only.
class DesktopMessageBoxes : public MessageBoxes {
 public:
  explicit DesktopMessageBoxes(SDL_Window *parent = nullptr) : parent_(parent) {}
  void SetParent(SDL_Window *parent) { parent_ = parent; }

  bool AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) override;
  void Tell(const std::string &title, const std::string &text, BoxIcon icon) override;

 private:
  BoxOutcome Show(BoxRequest box);

  SDL_Window *parent_;
};
