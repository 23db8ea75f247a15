#include "host/core/downloads.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/base/utf8.h"

namespace dl = orvela::host::downloads;

namespace {

TEST(SanitiseFileName, KeepsOneSafeComponent) {
  struct Case {
    const char* suggested;
    const char* expected;
  };
  const Case cases[] = {
      {"contrato.pdf", "contrato.pdf"},
      {"Relatório anual 2024.xlsx", "Relatório anual 2024.xlsx"},
      // No way out of the folder, no hidden files.
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\boot.ini", "_.._boot.ini"},
      {".profile", "profile"},
      {" . .nota.txt", "nota.txt"},
      // Controls go; line breaks and tabs become spaces.
      {"rel\x01"
       "at\x7f\xc2\x85ório.pdf",
       "relatório.pdf"},
      {"linha\num\tdois.txt", "linha um dois.txt"},
      // Direction overrides would show "fatura\u202Efdp.exe" as "faturaexe.pdf".
      {"fatura\u202Efdp.exe", "faturafdp.exe"},
      {"a\u200Bb\u2066c\uFEFF.txt", "abc.txt"},
      // Ill-formed UTF-8 becomes U+FFFD.
      {"a\xff"
       "b.pdf",
       "a\uFFFDb.pdf"},
      // What Windows forbids, for a back end there.
      {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"CON.txt", "_CON.txt"},
      {"aux", "_aux"},
      {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"nota.pdf. . ", "nota.pdf"},
      // Nothing left.
      {"", "download"},
      {"...", "download"},
      {"\x01\x02", "download"},
      // Other spaces and invisible characters go before anything else: what is left at the ends
      // is trimmed, so "boleto-2026.pdf\u00A0" is a PDF's name again.
      {"boleto-2026.pdf\u00A0", "boleto-2026.pdf"},
      {"script.txt\u00A0", "script.txt"},
      {"\u2003\u00A0nota.pdf\u3000.\u200A", "nota.pdf"},
      {"foto.jpg\u2060", "foto.jpg"},
      {"foto.jpg\u2062\u206F\u00AD\u180E", "foto.jpg"},
      {"x.pdf\u200B\u00A0.\uFEFF", "x.pdf"},
      {"\uFEFF.bashrc", "bashrc"},
      {"Relat\u00F3rio\u00A0anual.pdf", "Relat\u00F3rio anual.pdf"},
      {"a\U000E0041b.txt", "ab.txt"},
      {"\u00A0\u2028\u2029", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dl::sanitiseFileName(c.suggested), c.expected) << "suggested: " << c.suggested;
  }
}

// The limit is in bytes, not characters. The name is shortened in front of the extension, so the
// file keeps its type.
TEST(SanitiseFileName, BoundsLengthKeepingTheExtension) {
  struct Case {
    std::string suggested;
    std::string extension;
  };
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "é";  // 300 bytes
  const Case cases[] = {
      {std::string(300, 'a') + ".pdf", ".pdf"},
      {accents + ".tar.gz", ".tar.gz"},
      {std::string(300, 'b'), ""},
      // An "extension" as long as the name is just more name.
      {"x." + std::string(250, 'c'), ""},
  };
  for (const auto& c : cases) {
    std::string out = dl::sanitiseFileName(c.suggested);
    EXPECT_LE(out.size(), dl::kMaxNameBytes);
    // A UTF-8 character has at most four bytes, so cutting on a character boundary wastes at most
    // three. A larger loss would mean too much was cut.
    EXPECT_GT(out.size(), dl::kMaxNameBytes - 4);
    EXPECT_TRUE(orvela::utf8::isValid(out)) << out;
    if (!c.extension.empty()) {
      EXPECT_TRUE(out.ends_with(c.extension)) << out;
    }
    // Cleaning a cleaned name must change nothing, so it does no harm to run it twice.
    EXPECT_EQ(out, dl::sanitiseFileName(out)) << "not stable";
  }
}

TEST(NumberedName, GoesBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned number;
    const char* expected;
  };
  // Number 0 means the plain name. ".tar.gz" moves as one extension. The number goes to the very
  // end when the text after the last dot holds a space ("0 final"), is very long (19 characters)
  // or is empty.
  const Case cases[] = {
      {"contrato.pdf", 0, "contrato.pdf"},
      {"contrato.pdf", 1, "contrato (1).pdf"},
      {"dados.tar.gz", 2, "dados (2).tar.gz"},
      {"foto.JPEG", 12, "foto (12).JPEG"},
      {"LEIAME", 3, "LEIAME (3)"},
      {"versão 2.0 final", 1, "versão 2.0 final (1)"},
      {"a.extensaomuitolonga1", 1, "a.extensaomuitolonga1 (1)"},
      {"arquivo.", 1, "arquivo. (1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dl::numberedName(c.name, c.number), c.expected);
  }
}

TEST(FirstFreeNumber, SkipsTakenNamesAndGivesUp) {
  std::set<std::string> taken = {"contrato.pdf", "contrato (1).pdf", "contrato (3).pdf"};
  auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
  // Numbers 0 and 1 are taken, so 2 is the answer. The next call starts at 3, which is taken too,
  // and gets 4 without looking back at the free 2.
  EXPECT_EQ(dl::firstFreeNumber("contrato.pdf", isTaken), 2u);
  EXPECT_EQ(dl::firstFreeNumber("contrato.pdf", isTaken, 3), 4u);
  EXPECT_EQ(dl::firstFreeNumber("outro.pdf", isTaken), 0u);
  // Counts the calls while reporting each name as taken. Numbers 0 to kMaxNumber inclusive are
  // tried, hence the plus one, and then the result is empty instead of an endless search.
  unsigned asked = 0;
  EXPECT_EQ(dl::firstFreeNumber("x", [&](const std::string&) { return ++asked, true; }),
            std::nullopt);
  EXPECT_EQ(asked, dl::kMaxNumber + 1);
}

TEST(ChooseFolder, TheDownloadsFolderButNeverHomeItself) {
  struct Case {
    std::optional<std::string> configured;
    std::string home;
    std::optional<std::string> expected;
  };
  // Home is recognised despite a trailing slash, a doubled slash or a dot component. A relative or
  // empty setting counts as none. An absolute setting works without a home, but with neither that
  // nor an absolute home there is no folder.
  const Case cases[] = {
      {"/home/ana/Baixados", "/home/ana", "/home/ana/Baixados"},
      {std::nullopt, "/home/ana", "/home/ana/Downloads"},
      {std::nullopt, "/home/ana/", "/home/ana/Downloads"},
      // xdg-user-dirs writes $HOME for a folder the user turned off.
      {"/home/ana", "/home/ana", "/home/ana/Downloads"},
      {"/home/ana/", "/home/ana", "/home/ana/Downloads"},
      {"/home//ana/./", "/home/ana", "/home/ana/Downloads"},
      {"Downloads", "/home/ana", "/home/ana/Downloads"},
      {"", "/home/ana", "/home/ana/Downloads"},
      {"/srv/compartilhado", "", "/srv/compartilhado"},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "relativo", std::nullopt},
      {std::nullopt, "/", "/Downloads"},
  };
  for (const auto& c : cases) {
    // The view points into the string held by the table row, which outlives the call.
    auto configured = c.configured ? std::optional<std::string_view>(*c.configured) : std::nullopt;
    EXPECT_EQ(dl::chooseFolder(configured, c.home), c.expected)
        << (c.configured ? *c.configured : "(none)") << " / " << c.home;
  }
}

TEST(MustAsk, OnlyTheTopDocumentsOwnGestureGoesUnasked) {
  struct Case {
    const char* what;
    dl::Start start;
    bool ask;
  };
  const std::string top = "https://app.orvela.com.br";
  // The optional fields tell unknown from false, and an unknown frame or gesture leads to asking.
  // An empty frame origin alone does not, but a known one that differs from the top origin does.
  // The program's own menu goes unasked even with the rest unknown.
  const Case cases[] = {
      {"click in the top document", {false, true, true, "", top}, false},
      {"click, same origin known", {false, true, true, top, top}, false},
      {"click, frame origin differs", {false, true, true, "https://ads.example", top}, true},
      {"script in the top document", {false, true, false, "", top}, true},
      {"gesture unknown", {false, true, std::nullopt, "", top}, true},
      {"a frame, with a click", {false, false, true, "", top}, true},
      {"frame unknown", {false, std::nullopt, true, "", top}, true},
      {"nothing known", {}, true},
      {"the program's own menu", {true, std::nullopt, std::nullopt, "", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dl::mustAsk(c.start), c.ask) << c.what;
}

TEST(CanOpenSafely, ProgramsAreOnlyShownInTheirFolder) {
  // The last extension decides, whatever its case, so a.b.zip counts as a zip file.
  for (const char* name : {"contrato.pdf", "foto.JPG", "planilha.xlsx", "notas.txt", "a.b.zip"}) {
    EXPECT_TRUE(dl::canOpenSafely(name)) << name;
  }
  // "fatura.pdf.js" is judged by .js, not by the .pdf before it, and a name without an extension
  // is refused as well.
  for (const char* name : {"instalar.sh", "app.desktop", "Setup.EXE", "fatura.pdf.js", "programa",
                           "x.AppImage", "script.py", "atalho.lnk"}) {
    EXPECT_FALSE(dl::canOpenSafely(name)) << name;
  }
}

TEST(MayOpenFromZone, NeverFromRestrictedSitesNorWhereThePolicyStopsIt) {
  using Z = dl::FileZone;
  using P = dl::ZonePolicy;
  struct Case {
    Z zone;
    P policy;
    bool open;
  };
  const Case cases[] = {
      {Z::Internet, P::Allow, true},     {Z::Internet, P::Unknown, true},
      {Z::Internet, P::Prompt, false},   {Z::Internet, P::Block, false},
      {Z::Restricted, P::Allow, false},  {Z::Restricted, P::Unknown, false},
      {Z::Unknown, P::Unknown, true},    {Z::Unknown, P::Block, false},
      {Z::LocalMachine, P::Allow, true}, {Z::Intranet, P::Prompt, false},
      {Z::Trusted, P::Unknown, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dl::mayOpenFromZone(c.zone, c.policy), c.open)
        << static_cast<int>(c.zone) << " " << static_cast<int>(c.policy);
}

TEST(MayOpen, OnlyWhatAViewerShowsFromItsDesktopType) {
  // A small type database with GIO's kinds (shared-mime-info's sub-class-of).
  const std::multimap<std::string, std::string> kinds = {
      {"application/x-shellscript", "application/x-executable"},
      {"application/x-shellscript", "text/plain"},
      {"text/x-python", "application/x-executable"},
      {"application/x-desktop", "text/plain"},
      {"application/x-java-archive", "application/zip"},
      {"application/x-ms-ne-executable", "application/x-msdownload"},
      {"text/x-made-up-launcher", "application/x-executable"},
  };
  auto isA = [&](std::string_view type, std::string_view kind) {
    auto range = kinds.equal_range(std::string(type));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == kind) return true;
    return false;
  };
  struct Case {
    const char* name;
    const char* opensAs;
    const char* content;
    bool open;
  };
  const Case cases[] = {
      {"contrato.pdf", "application/pdf", "application/pdf", true},
      {"foto.JPG", "image/jpeg", "image/jpeg", true},
      {"notas.txt", "text/plain", "text/plain", true},
      {"planilha.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       "application/zip", true},
      {"musica.ogg", "audio/ogg", "", true},
      {"dados.zip", "application/zip", "application/zip", true},
      // A PDF's name on a Windows program: GIO opens it by name, but its bytes are a program.
      {"boleto-2026.pdf", "application/pdf", "application/x-ms-dos-executable", false},
      // Without the name, GIO types it by content.
      {"boleto-2026.pdf ", "application/x-ms-dos-executable", "", false},
      {"x.kdelnk", "application/x-desktop", "application/x-desktop", false},
      {"script.txt", "text/plain", "application/x-shellscript", false},
      {"script.txt ", "application/x-shellscript", "application/x-shellscript", false},
      {"rodar.py", "text/x-python", "", false},
      {"jogo.jar", "application/x-java-archive", "application/zip", false},
      {"Setup.msi", "application/x-msi", "", false},
      {"pacote.deb", "application/vnd.debian.binary-package", "", false},
      {"atalho.url", "application/x-mswinurl", "", false},
      {"antigo.exe", "application/x-ms-ne-executable", "", false},
      // A type only its kind gives away, and one whose name says what it is.
      {"novo.abc", "text/x-made-up-launcher", "", false},
      {"novo.xyz", "application/x-future-installer", "", false},
      {"novo.xyz", "image/png", "application/X-EXECUTABLE", false},
      // Unknown or undecided: the folder only.
      {"dados.bin", "application/octet-stream", "application/octet-stream", false},
      {"pagina.html", "text/html", "text/html", false},
      {"nota.txt", "", "", false},
      {"nota.txt", "image/", "", false},
  };
  for (const auto& c : cases) {
    dl::SavedFileTypes types{c.opensAs, c.content, isA};
    EXPECT_EQ(dl::mayOpen(c.name, types), c.open) << c.name << " " << c.opensAs << " " << c.content;
  }
  // The name's own extension refuses even when the platform knows no type.
  EXPECT_FALSE(dl::mayOpen("instalar.sh", {"text/plain", "text/plain", {}}));
  EXPECT_FALSE(dl::mayOpen("a.desktop", {"image/png", "", {}}));
}

TEST(Texts, TheQuestionNamesTheOriginsHost) {
  EXPECT_EQ(dl::Texts::question("arquivo.bin", "127.0.0.1:8080"),
            "127.0.0.1:8080 quer baixar “arquivo.bin”. Permitir?");
  EXPECT_EQ(dl::Texts::question("arquivo.bin", ""),
            "Esta página quer baixar “arquivo.bin”. Permitir?");
}

TEST(Texts, SizesAndProgressInPortuguese) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // Units step by 1000, with one decimal below ten and none from ten up: 1536 gives 1,5 KB and
  // 204800 gives 205 KB. 999950 bytes would round to 1000 KB, so it moves up to 1,0 MB.
  const Case sizes[] = {{0, "0 bytes"},      {1, "1 byte"},      {999, "999 bytes"},
                        {1000, "1,0 KB"},    {1536, "1,5 KB"},   {204800, "205 KB"},
                        {1500000, "1,5 MB"}, {999950, "1,0 MB"}, {12345678901, "12 GB"}};
  for (const auto& c : sizes) EXPECT_EQ(dl::formatSize(c.bytes), c.text) << c.bytes;

  EXPECT_EQ(dl::Texts::progress("a.pdf", 500000, 1000000),
            "Baixando “a.pdf”… 500 KB de 1,0 MB (50%)");
  // Without a known total, both the total and the percentage are left out.
  EXPECT_EQ(dl::Texts::progress("a.pdf", 2048, std::nullopt), "Baixando “a.pdf”… 2,0 KB");
  // Nothing waiting gives an empty text, and the noun and the verb both change between one and
  // several.
  EXPECT_EQ(dl::Texts::waitingMore(0), "");
  EXPECT_EQ(dl::Texts::waitingMore(1), "Mais 1 download aguarda resposta.");
  EXPECT_EQ(dl::Texts::waitingMore(39), "Mais 39 downloads aguardam resposta.");
}

}  // namespace
