#pragma once
// Downloads: the rules every back end follows, whatever its engine. Where a file goes, what it is
// called, when the user is asked first, and the texts the window shows about it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvela::host::downloads {

// Longest file name handed out, in UTF-8 bytes: room is left for " (9999)" and for the temporary
// names next to it within the usual 255-byte limit of a file system.
inline constexpr std::size_t kMaxNameBytes = 200;
// Numbered names stop here; past it the download fails rather than overwrite.
inline constexpr unsigned kMaxNumber = 9999;
// Downloads waiting for an answer, per window; later ones are refused without a question.
inline constexpr std::size_t kMaxPendingQuestions = 64;

// The folder downloads go to: the platform's downloads folder when one is configured and it is
// not the home folder itself, else "Downloads" in the home folder. Nothing without either.
std::optional<std::string> chooseFolder(std::optional<std::string_view> configured,
                                        std::string_view home);

// A file name from what the server or the page suggested: one path component, no control or
// direction-changing characters, no leading dots, no characters or names that Windows forbids,
// at most kMaxNameBytes; "download" when nothing is left.
std::string sanitiseFileName(std::string_view suggested);

// "contrato.pdf" numbered 1 is "contrato (1).pdf"; "dados.tar.gz" is "dados (1).tar.gz".
std::string numberedName(std::string_view name, unsigned number);

// Of numberedName(name, from), numberedName(name, from + 1), ... up to kMaxNumber, the number of
// the first that taken() says is free (0 is the name itself).
std::optional<unsigned> firstFreeNumber(std::string_view name,
                                        const std::function<bool(const std::string&)>& taken,
                                        unsigned from = 0);

// What is known of how a download started; unknown facts count against it.
struct Start {
  // The user picked one of the program's own save actions (the context menu).
  bool fromProgramMenu = false;
  std::optional<bool> topFrame;     // started by the window's top document, not a frame in it
  std::optional<bool> userGesture;  // a click or key press of the user started it
  std::string frameOrigin;          // origin of the frame that started it, when known
  std::string topOrigin;            // origin of the top document, when known
};

// A download is asked about first unless it is known to come from the top document, of the top
// document's origin, through a gesture of the user, or from the program's own menu.
bool mustAsk(const Start& start);

// False for a name that opening would run as a program (scripts, installers, launchers) by its
// extension alone.
bool canOpenSafely(std::string_view name);

// What the platform says a saved file is. opensAs: the type the desktop opens it by (on Linux
// GIO's, from the name and the sniffed content; on Windows the extension's registered one).
// content: the type its bytes alone suggest, empty where the platform does not look. isA: whether
// a type is another or a kind of it, as the platform's type database knows (equality when unset).
struct SavedFileTypes {
  std::string opensAs;
  std::string content;
  std::function<bool(std::string_view type, std::string_view kind)> isA;
};

// Whether the window may offer to open a saved file. Only documents, pictures, sound, video and
// plain archives that a viewer shows; every program, script, desktop entry, installer, shortcut
// and archive that runs, and anything unknown, gets its folder only. A content that looks like a
// program refuses too, whatever the name says.
bool mayOpen(std::string_view name, const SavedFileTypes& types);

// Where a saved file came from, as the desktop marks it (on Windows the security zone of the
// file's Mark of the Web, or of its address when the file system keeps no mark), and what the
// desktop's policy for that zone says of opening it.
enum class FileZone { LocalMachine, Intranet, Trusted, Internet, Restricted, Unknown };
enum class ZonePolicy { Allow, Prompt, Block, Unknown };
// Whether "Abrir" may be offered by the file's zone, after mayOpen allowed its type: never for a
// file from a restricted site, never where the policy blocks it or would stop to warn first.
// An unknown zone or policy counts as the Internet's, where only the types mayOpen allows open.
bool mayOpenFromZone(FileZone zone, ZonePolicy policy);

// --- Texts the window shows (Brazilian Portuguese) ---------------------------------------------

struct Texts {
  // site: the host (and port) of the origin that asks; empty when none is known.
  static std::string question(std::string_view name, std::string_view site);
  static std::string waitingMore(std::size_t count);  // "" for none
  static std::string progress(std::string_view name, std::uint64_t received,
                              std::optional<std::uint64_t> total);
  static std::string done(std::string_view name, std::string_view folderName);
  static std::string failed(std::string_view name, std::string_view reason);
  static std::string openFailed(std::string_view name);

  static constexpr const char* kAllow = "Baixar";
  static constexpr const char* kRefuse = "Recusar";
  static constexpr const char* kRefuseAll = "Recusar todos";
  static constexpr const char* kCancel = "Cancelar";
  static constexpr const char* kOpen = "Abrir";
  static constexpr const char* kOpenFolder = "Abrir pasta";
  static constexpr const char* kClose = "Fechar";

  // The program's own save actions in a page's context menu.
  static constexpr const char* kSaveLink = "Baixar arquivo do link";
  static constexpr const char* kSaveImage = "Baixar imagem";
  static constexpr const char* kSaveVideo = "Baixar vídeo";
  static constexpr const char* kSaveAudio = "Baixar áudio";

  static constexpr const char* kReasonNetwork = "a conexão falhou";
  static constexpr const char* kReasonNoSpace = "não há espaço em disco";
  static constexpr const char* kReasonFolder = "a pasta de downloads não pôde ser usada";
  static constexpr const char* kReasonNames = "todos os nomes para o arquivo estão ocupados";
  static constexpr const char* kReasonOther = "erro ao gravar o arquivo";
};

// "1,5 MB", "830 KB", "12 bytes": decimal units, comma as the decimal mark.
std::string formatSize(std::uint64_t bytes);

}  // namespace orvela::host::downloads
