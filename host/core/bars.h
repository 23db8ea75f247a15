#pragma once
// The window's bars, whatever draws them: the questions, notices, download progress and
// completions a window shows above or below its page. What a bar says, where it goes among
// the others, how long it stays, how the keyboard reaches it and how a screen reader hears of
// it are decided here once; a back end draws the bars and reports what the user did.
//
// A back end follows these rules:
// - Bars take their own room: the page area shrinks while one shows; no bar covers the page.
// - A bar's text takes at most kMaxTextLines lines; when the text and the buttons do not fit on
//   one line the buttons go below the text, and the text ellipsises past its lines. Buttons
//   stay inside the window.
// - A bar is announced once when it appears, with roleOf(kind) and its text as its name;
//   assertively for a question or failure, politely otherwise. Changes (text, progress) update
//   the bar in place.
// - A question never takes the keyboard focus from the page. F6 / Shift+F6 move the focus
//   page -> bars -> page; Tab moves one step, in focusOrder(). Escape acts on the focused bar
//   as onEscape() says. When a bar goes, the focus returns to what had it before, or the page.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host::bars {

enum class Kind {
  Question,    // asks; nothing happens until answered
  Failure,     // something the user asked for did not happen (theme's warning style)
  Progress,    // work under way
  Completion,  // work that ended well; hides by itself
  Information  // anything else worth a line
};

// How assistive technology is to treat a bar.
enum class Role { Alert, Notification };
Role roleOf(Kind kind);
// Questions and failures interrupt what a screen reader says; the rest waits its turn.
bool assertive(Kind kind);

// Bars of one edge of the window stack in this order from the page's edge outwards: lower
// first. Among bars of one kind the newest is nearest the page.
int stackOrder(Kind kind);

// A completion bar goes this long after it appeared, unless the pointer is over it, in which
// case it goes this long after the pointer left.
inline constexpr std::chrono::milliseconds kCompletionLifetime{8000};
// Progress is drawn at most this often, and told to a screen reader at most this often.
inline constexpr std::chrono::milliseconds kProgressRedraw{200};
inline constexpr std::chrono::milliseconds kProgressAnnounce{5000};
// Lines of text a bar shows at most.
inline constexpr int kMaxTextLines = 2;
// The progress bar's width, in the toolkit's logical pixels: fixed, whatever its label says.
inline constexpr int kProgressWidth = 160;
// Contrast, as WCAG 2 defines it, that a focus ring and a bar's text keep against the bar.
inline constexpr double kMinContrast = 3.0;

// --- Buttons and keys ---------------------------------------------------------------------

struct Button {
  std::string label;
  // Gives the page something (a permission, a download): never the first keyboard stop.
  bool grants = false;
  // Answers "not now" without deciding anything; what Escape does on a question.
  bool notNow = false;
};

// Indexes into buttons in the order Tab reaches them: buttons that grant come last, the rest
// keep their order.
std::vector<std::size_t> focusOrder(const std::vector<Button>& buttons);

struct Escape {
  enum class Does { Close, Press, Nothing };
  Does does = Does::Nothing;
  std::size_t button = 0;  // with Press
};
// Escape closes a bar that can be closed; on a question it presses the "not now" button when
// there is one, and otherwise does nothing: the question stays, unanswered.
Escape onEscape(Kind kind, bool closable, const std::vector<Button>& buttons);

// --- Progress -------------------------------------------------------------------------------

// The transfer rate from the bytes seen so far, smoothed so that the time left does not jump.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  void add(Clock::time_point at, std::uint64_t received);
  // Bytes a second, once enough is known.
  std::optional<double> rate() const { return rate_; }

 private:
  std::optional<Clock::time_point> last_;
  std::uint64_t lastBytes_ = 0;
  std::optional<double> rate_;
};

// "2,9 MB de 14 MB — 3 s restantes"; without a total "2,9 MB"; without a rate no time left.
std::string progressLine(std::uint64_t received, std::optional<std::uint64_t> total,
                         std::optional<double> bytesPerSecond);
// "3 s restantes", "1 min restante", "2 h restantes".
std::string timeLeft(double seconds);
// The progress bar's accessible name: "Baixando “contrato.pdf”: 78 %" (no percent unknown).
std::string progressName(std::string_view name, std::optional<unsigned> percent);
// Whether a screen reader hears of progress now: the first time, at the end, and otherwise at
// most every kProgressAnnounce.
bool announceProgressNow(std::optional<RateMeter::Clock::time_point> lastAnnounced,
                         RateMeter::Clock::time_point now, bool finished);

// --- Completion bars ------------------------------------------------------------------------

// One completion bar shows at a time: the latest; older completions still unseen are counted in
// its detail, "e mais 2".
std::string moreCompleted(std::size_t others);

// --- Texts (Brazilian Portuguese) -----------------------------------------------------------

struct Texts {
  static constexpr const char* kClose = "Fechar";
  static constexpr const char* kRetry = "Tentar de novo";
  // Closing a window while a download runs.
  static constexpr const char* kQuitQuestion = "Há um download em andamento. Sair mesmo assim?";
  static constexpr const char* kQuit = "Sair";
  static constexpr const char* kStay = "Continuar";
  // An action of a bar that did not happen, e.g. "Não foi possível abrir a pasta.".
  static std::string actionFailed(std::string_view what);

  // The find bar: names for assistive technology and the count it shows.
  static constexpr const char* kFindEntry = "Localizar na página";
  static constexpr const char* kFindPrevious = "Resultado anterior";
  static constexpr const char* kFindNext = "Próximo resultado";
  static constexpr const char* kFindClose = "Fechar a busca";
  static constexpr const char* kFindCountName = "Resultados";
  static constexpr const char* kFindNone = "Nenhum resultado";
  // "2 de 4"; without a current match "4 resultados"; over max "Mais de 1000".
  static std::string findCount(std::optional<unsigned> current, unsigned count, unsigned max);
  // The widest count text, so the bar keeps its width as the count changes.
  static std::string widestFindCount(unsigned max);

  static constexpr const char* kApplicationName = "Orvela";
};

}  // namespace orvela::host::bars
