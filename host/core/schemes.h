#pragma once
// Addresses a page hands to another application on the computer (mailto:, tel:, an
// application's own scheme): which go at once, which are asked about first, which never go, and
// the form in which the system gets them. The same rules for every back end.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace orvela::host::schemes {

enum class Launch {
  Now,    // mail, telephone and messages: the user's click is enough
  Ask,    // another application's scheme: the window names it and asks first
  Never,  // files, drive letters, network paths, and what cannot be parsed
};

struct Judgment {
  Launch launch = Launch::Never;
  std::string scheme;   // lower case, without ":"
  std::string address;  // the serialised URL the system gets; empty for Never
};

// The judgment of a page's address for the system's handler. A mailto: address loses its
// attach and attachment fields (mail programs take them as local files to send).
Judgment judge(std::string_view target);

// The address as ShellExecute gets it: the serialised URL with '"', spaces, controls and every
// '%' that does not start a percent-escape encoded, so that a handler's command line ("%1")
// takes it as one argument.
std::string shellAddress(std::string_view address);

// At most one other application per gesture of the user, and none for a gesture made in a
// frame inside the page. The back end reports the user's trusted clicks and key presses, and
// takes a launch (or a question) for a navigation that carries a gesture.
class GestureGate {
 public:
  void input(bool topDocument) { available_ = topDocument; }
  // A back end that numbers the user's presses instead: a press not seen before is a new
  // gesture, one seen already is the same gesture (0: none yet).
  void press(std::uint64_t number, bool topDocument) {
    if (number == 0 || number == seen_) return;
    seen_ = number;
    available_ = topDocument;
  }
  bool take() { return std::exchange(available_, false); }

 private:
  bool available_ = false;
  std::uint64_t seen_ = 0;
};

// The address as a bar shows it: at most kShownAddress characters, then "…".
inline constexpr std::size_t kShownAddress = 80;
std::string shownAddress(std::string_view address);

struct Texts {
  // "127.0.0.1:8080 quer abrir “ssh://servidor” com “Terminal”."
  static std::string question(std::string_view site, std::string_view address,
                              std::string_view application);
  // "Esta página tentou abrir “c:\\x”, que não é aberto fora do Orvela."
  static std::string refused(std::string_view address);
  // "Nenhum aplicativo deste computador abriu “evil:x”."
  static std::string noApplication(std::string_view address);
  // "Esta página tentou abrir “mailto:x” sem um clique seu; nada foi aberto."
  static std::string withoutPress(std::string_view address);
  static constexpr const char* kOpen = "Abrir";
  static constexpr const char* kCancel = "Cancelar";
};

}  // namespace orvela::host::schemes
