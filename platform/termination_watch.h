#pragma once
// A request to end the program (SIGTERM, SIGINT) seen by a loop that knows
// nothing of SDL's, such as a toolkit's modal dialog. While a watch lives
// the two signals come to it instead of the handler before it, and make its
// descriptor readable; when it ends, the earlier handler (SDL's, which turns
// the signal into a quit event, or the default) gets the signal after all.
// A signal the process ignores when the watch begins is left ignored.
namespace platform {

class TerminationWatch {
 public:
  // A watch inside a watch changes nothing: the outer one keeps the signals.
  TerminationWatch();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // Readable once a request came; -1 when no watch could be set up.
  int fd() const;
  // Whether a request came while the watch lived.
  bool Requested() const;
};

}  // namespace platform
