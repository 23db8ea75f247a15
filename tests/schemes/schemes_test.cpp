/*
 * Pins down what happens when a page asks for an address that another program would open. An
 * address is first judged: launched at once, asked about, or refused with an empty address. The
 * remaining tests cover the later steps, which are encoding it as a single shell argument,
 * granting one launch per user gesture, and wording the messages. Judging, encoding and texts are
 * plain calls checked against literal results; only the gesture gate carries state from call to
 * call, so the order of calls in its tests matters.
 */
#include "host/core/schemes.h"

#include <gtest/gtest.h>

#include <string>

namespace sc = orvela::host::schemes;

namespace {

TEST(Judge, MailTelephoneAndMessagesGoOthersAskPathsNever) {
  struct Case {
    const char* target;
    sc::Launch launch;
    const char* address;  // what the system gets
  };
  // The mail rows fix how fields are matched: names are compared after percent-decoding, without
  // regard to case or trailing space, so %61ttach counts as attach. Kept fields stay as written,
  // with Ol%C3%A1 not decoded. When the first field goes, the next one takes over the question
  // mark; when the only field goes, the question mark goes too. The scheme comes back in lower
  // case.
  const Case cases[] = {
      {"mailto:alguem@example.com?subject=Oi", sc::Launch::Now,
       "mailto:alguem@example.com?subject=Oi"},
      {"MAILTO:a@b", sc::Launch::Now, "mailto:a@b"},
      {"tel:+55-11-5555-0000", sc::Launch::Now, "tel:+55-11-5555-0000"},
      {"sms:+5511?body=oi", sc::Launch::Now, "sms:+5511?body=oi"},
      // Mail programs attach local files named in the address: those fields go.
      {"mailto:a@b?attach=/etc/passwd", sc::Launch::Now, "mailto:a@b"},
      {"mailto:a@b?subject=x&ATTACHMENT=~/.ssh/id_rsa&body=y", sc::Launch::Now,
       "mailto:a@b?subject=x&body=y"},
      {"mailto:a@b?%61ttach=/etc/shadow&subject=Ol%C3%A1", sc::Launch::Now,
       "mailto:a@b?subject=Ol%C3%A1"},
      {"mailto:a@b?attach%20=/x", sc::Launch::Now, "mailto:a@b"},
      // Everything else is asked about, whatever it carries.
      {"ssh://-oProxyCommand=touch%20x/", sc::Launch::Ask, "ssh://-oProxyCommand=touch%20x/"},
      {"smb://servidor/x.desktop", sc::Launch::Ask, "smb://servidor/x.desktop"},
      {"sftp://h/", sc::Launch::Ask, "sftp://h/"},
      {"ftp://h/a", sc::Launch::Ask, "ftp://h/a"},
      {"magnet:?xt=urn:btih:abc", sc::Launch::Ask, "magnet:?xt=urn:btih:abc"},
      {"evil:payload", sc::Launch::Ask, "evil:payload"},
      // Files and drive letters, network paths, one-letter schemes: never.
      {"file:///etc/passwd", sc::Launch::Never, ""},
      {"C:\\argv.exe", sc::Launch::Never, ""},
      {"c:/Windows/system32/calc.exe", sc::Launch::Never, ""},
      {"x:payload", sc::Launch::Never, ""},
      {"\\\\servidor\\c$\\x.exe", sc::Launch::Never, ""},
      {"//servidor/x", sc::Launch::Never, ""},
      {"evil:\\\\servidor\\share", sc::Launch::Never, ""},
      {"shell:startup", sc::Launch::Never, ""},
      {"vbscript:msgbox", sc::Launch::Never, ""},
      {"javascript:alert(1)", sc::Launch::Never, ""},
      {"https://example.com/", sc::Launch::Never, ""},
      {"nada", sc::Launch::Never, ""},
      {"", sc::Launch::Never, ""},
  };
  for (const auto& c : cases) {
    auto j = sc::judge(c.target);
    EXPECT_EQ(j.launch, c.launch) << c.target;
    // A refused target must also come back with an empty address, so a caller that overlooks the
    // verdict has nothing to launch.
    EXPECT_EQ(j.address, c.address) << c.target;
  }
}

TEST(ShellAddress, OneArgumentWhateverTheAddressHolds) {
  struct Case {
    const char* address;
    const char* expected;
  };
  // A percent sign survives only before two hexadecimal digits. %C3 stays, while the one in %PATH%
  // becomes %25 because P is no such digit, which keeps the shell from expanding a variable.
  // Quotes, spaces and control characters are encoded, so the text can't end its argument early.
  const Case cases[] = {
      {"evil:payload\" --injected-flag \"second", "evil:payload%22%20--injected-flag%20%22second"},
      {"mailto:a@b?subject=Ol%C3%A1", "mailto:a@b?subject=Ol%C3%A1"},
      {"x-app:%PATH%", "x-app:%25PATH%25"},
      {"x-app:50%", "x-app:50%25"},
      {"x-app:%4", "x-app:%254"},
      {"x-app:a\tb\x7f", "x-app:a%09b%7F"},
      {"x-app:plain", "x-app:plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(sc::shellAddress(c.address), c.expected) << c.address;
}

TEST(GestureGate, OneLaunchPerGestureAndNoneFromAFrame) {
  sc::GestureGate gate;
  EXPECT_FALSE(gate.take()) << "before any input";
  gate.input(true);
  EXPECT_TRUE(gate.take());
  // The launch above used up the gesture, and asking again doesn't renew it.
  for (int i = 0; i < 99; ++i) EXPECT_FALSE(gate.take());
  gate.input(false);
  EXPECT_FALSE(gate.take()) << "a click in a frame";
  // The later input replaces the earlier one: a click in a frame withdraws a launch the page had
  // earned but not yet taken.
  gate.input(true);
  gate.input(false);
  EXPECT_FALSE(gate.take()) << "the last click was in a frame";
  gate.input(true);
  EXPECT_TRUE(gate.take());
}

TEST(GestureGate, NumberedPressesGiveOneLaunchEach) {
  sc::GestureGate gate;
  // Number 0 stands for no press at all, so it grants nothing even when flagged as being in the
  // page.
  gate.press(0, true);
  EXPECT_FALSE(gate.take()) << "no press yet";
  gate.press(7, true);
  EXPECT_TRUE(gate.take());
  for (int i = 0; i < 99; ++i) {
    gate.press(7, true);  // the same press, seen again by each navigation
    EXPECT_FALSE(gate.take());
  }
  gate.press(8, false);
  EXPECT_FALSE(gate.take()) << "a press outside the page";
  // Reporting press 9 twice before the take still earns a single launch: the number identifies the
  // press, not the count of reports.
  gate.press(9, true);
  gate.press(9, true);
  EXPECT_TRUE(gate.take());
  EXPECT_FALSE(gate.take());
}

TEST(Texts, TheQuestionNamesSiteAddressAndApplication) {
  EXPECT_EQ(sc::Texts::question("127.0.0.1:8080", "evil:x", "Registro"),
            "127.0.0.1:8080 quer abrir “evil:x” com “Registro”.");
  // With no site to name, the sentence falls back to "Esta página" instead of starting with a
  // blank.
  EXPECT_EQ(sc::Texts::question("", "evil:x", "Registro"),
            "Esta página quer abrir “evil:x” com “Registro”.");
  EXPECT_EQ(sc::Texts::refused("c:\\x.exe"),
            "Esta página tentou abrir “c:\\x.exe”, que não é aberto fora do Orvela.");
  EXPECT_EQ(sc::Texts::noApplication("evil:x"),
            "Nenhum aplicativo deste computador abriu “evil:x”.");
  EXPECT_EQ(sc::Texts::withoutPress("mailto:x"),
            "Esta página tentou abrir “mailto:x” sem um clique seu; nada foi aberto.");
  // Shortened by characters, not bytes: 80 of them, then an ellipsis.
  const std::string long_ = "evil:" + std::string(100, 'a');
  EXPECT_EQ(sc::shownAddress(long_), long_.substr(0, 80) + "…");
  // Each é takes two bytes in UTF-8. The five characters of the scheme plus 75 accents make 80
  // characters but 155 bytes; a cut at 80 bytes would split an accent in half.
  std::string accents = "evil:";
  for (int i = 0; i < 90; ++i) accents += "é";
  std::string kept = "evil:";
  for (int i = 0; i < 75; ++i) kept += "é";
  EXPECT_EQ(sc::shownAddress(accents), kept + "…");
  EXPECT_EQ(sc::shownAddress("evil:curto"), "evil:curto");
}

}  // namespace
