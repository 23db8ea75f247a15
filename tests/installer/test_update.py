"""Updates under Wine with two test installers: this build's and one built from a copy of the
tree whose only change is a newer version (installer_bumped_build). The installed orvela.exe
really runs, on the stand-in engine registered as the WebView2 runtime. Everything is judged
from outside: the installed files' bytes and version blocks, the uninstall entry's values, the
exit statuses, the running process and its window (Win32 queries through installer_gui.exe).

A program that does not close is one that is stopped (SIGSTOP to its process): it cannot answer
its windows, as a hung program or one waiting on its user would not close either."""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path

from installer_support import (CLIENT_KEYS, RECORD, UNINSTALL_KEY, InstallerTestCase,
                               required_file, wait_until)
from wine_session import WINE, win_path

EXIT_CANCELLED = 1
EXIT_IN_USE = 5
EXIT_NEWER_INSTALLED = 6
EXIT_WRITE_FAILED = 7
CLIENT_STATE = ("HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
RUNTIME_VERSION = "120.0.2210.91"
MAIN_WINDOW_CLASS = "orvela-window"
IDYES, IDNO = 6, 7
QUESTION = "A Orvela está aberta. Feche-a para continuar."


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


class Updates(InstallerTestCase):

    @classmethod
    def setUpClass(cls):
        cls.old_installer = required_file("ORVELA_TEST_INSTALLER")
        cls.old_program = required_file("ORVELA_TEST_PROGRAM")
        cls.new_installer = required_file("ORVELA_BUMPED_INSTALLER")
        cls.new_program = required_file("ORVELA_BUMPED_PROGRAM")
        cls.gui = required_file("ORVELA_INSTALLER_GUI")
        cls.resource_info = required_file("ORVELA_RESOURCE_INFO")
        standin = required_file("ORVELA_STANDIN")
        cls.old_version = RECORD["version"]
        cls.new_version = os.environ["ORVELA_BUMPED_VERSION"]
        super().setUpClass()
        runtime = Path(cls.wine.root) / "runtime" / RUNTIME_VERSION
        (runtime / "EBWebView" / "x64").mkdir(parents=True)
        shutil.copy(standin, runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
        cls.wine.reg("add", CLIENT_STATE, "/v", "EBWebView", "/d", win_path(runtime), "/f")
        cls.profile = cls.wine.local_app_data / RECORD["identifier"]
        cls.logs = Path(cls.wine.root) / "logs"
        cls.logs.mkdir()
        cls.exe = cls.install_dir / cls.exe_name
        cls.exe_windows = cls.install_dir_windows + "\\" + cls.exe_name

    def setUp(self):
        super().setUp()
        # A runtime is there: the installers never download.
        self.wine.reg_set(CLIENT_KEYS["per-user"], "pv", "131.0.2903.40")
        self.processes = []
        self.addCleanup(self.end_processes)

    def end_processes(self):
        for process in self.processes:
            if process.poll() is None:
                os.kill(process.pid, signal.SIGCONT)
                process.kill()
            process.wait(timeout=30)

    def start(self, args, extra_env=None):
        """`wine <args>` in the background, its output in files: Wine's own helpers started on
        the way (the desktop process) would keep pipes open after the program ends."""
        n = len(self.processes)
        out = open(self.logs / f"{self._testMethodName}-{n}.out", "w+b")
        err = open(self.logs / f"{self._testMethodName}-{n}.err", "w+b")
        process = subprocess.Popen([WINE] + [str(a) for a in args],
                                   env=self.wine.env(extra_env), stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err)
        process.output = out
        out.close()
        err.close()
        self.processes.append(process)
        return process

    def output_of(self, process):
        return Path(process.output.name).read_text(encoding="utf-8", errors="replace")

    def lock(self, windows_path):
        """A program that holds windows_path open, sharing only reading, until it is ended."""
        lock = self.start([self.gui, "lock", windows_path])
        wait_until(lambda: "Locked=1" in self.output_of(lock), 30, message="the lock")
        return lock

    def unlock(self, lock):
        lock.kill()
        lock.wait(timeout=30)

    # ---- what the tests do ----

    def install(self, installer, env=None):
        return self.wine.run([str(installer), "/S"], extra_env=env, timeout=300)

    def install_silently(self, installer):
        result = self.install(installer)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def start_interactive(self, args):
        return self.start(args)

    def drive(self, *steps):
        """Runs installer_gui.exe's steps; returns (status, Message lines, Button lines, Text
        lines, NextEnabled lines)."""
        shown = self.wine.run([str(self.gui), *steps], timeout=240)
        lines = shown.stdout.splitlines()

        def values(key):
            return [line[len(key) + 1:] for line in lines if line.startswith(key + "=")]
        return (shown.returncode, values("Message"), values("Button"), values("Text"),
                values("NextEnabled"))

    def start_program(self, program=None, log_name="handoff", args=()):
        """orvela.exe (the installed one unless told) on the local page, in the background; once
        its main window is shown."""
        log = self.logs / f"{self._testMethodName}-{log_name}.jsonl"
        process = self.start([program or self.exe, *args], {
            "ORVELA_URL": "", "ORVELA_TEST_HANDOFF_LOG": win_path(log)})
        return process, log

    def windows(self):
        """(pid, class, title, program) of every shown top-level window, as Win32 reports it."""
        out = self.wine.check([self.gui, "windows"])
        return [tuple(line[len("Window="):].split("\t")) for line in out.splitlines()
                if line.startswith("Window=")]

    def main_windows(self):
        """The programs whose main window is shown: their paths, lower-cased."""
        return [w[3].lower() for w in self.windows()
                if w[1] == MAIN_WINDOW_CLASS and w[2] == RECORD["productName"]]

    def wait_for_main_window(self, program_windows=None):
        program = (program_windows or self.exe_windows).lower()
        wait_until(lambda: program in self.main_windows(), 60, interval=0.5,
                   message=f"the main window of {program}")

    def version_of(self, path):
        out = self.wine.check([self.resource_info, win_path(path)])
        return dict(line.strip().partition("=")[::2] for line in out.splitlines()).get(
            "ProductVersion")

    def state(self):
        """What is installed, as a user and Windows see it."""
        entry = self.wine.reg_query(UNINSTALL_KEY) or {}
        files = sorted(p.name for p in self.install_dir.iterdir()) if self.install_dir.exists() \
            else []
        uninstaller = self.install_dir / "uninstall.exe"
        return {
            "files": files,
            "program": digest(self.exe) if self.exe.exists() else None,
            "uninstaller": self.version_of(uninstaller) if uninstaller.exists() else None,
            "DisplayVersion": entry.get("DisplayVersion", (None, None))[1],
            "shortcut": self.shortcut.exists(),
        }

    def installed(self, version):
        program = self.old_program if version == self.old_version else self.new_program
        # Sorted as the state lists them; the readme says what ORVELA_URL accepts.
        return {"files": sorted([self.exe_name, "uninstall.exe", "LEIA-ME.txt"]),
                "program": digest(program),
                "uninstaller": version, "DisplayVersion": version, "shortcut": True}

    def stop_answering(self, process):
        os.kill(process.pid, signal.SIGSTOP)
        self.addCleanup(lambda: process.poll() is None and os.kill(process.pid, signal.SIGCONT))

    def assert_closed(self, process):
        self.assertEqual(process.wait(timeout=60), 0)

    def uninstall_in_place(self):
        """The uninstaller run where it is (_?=), so that its own status is seen."""
        return self.wine.run([str(self.install_dir / "uninstall.exe"), "/S",
                              "_?=" + self.install_dir_windows], timeout=120)

    # ---- silent updates ----

    def test_silent_update_closes_the_running_program_and_installs_every_file(self):
        self.install_silently(self.old_installer)
        self.assertEqual(self.state(), self.installed(self.old_version))
        self.profile.mkdir(parents=True, exist_ok=True)
        (self.profile / "kept").write_text("the user's")
        program, _ = self.start_program()
        self.wait_for_main_window()

        self.install_silently(self.new_installer)
        # Asked to close through its window, it ended as the user closing it would.
        self.assert_closed(program)
        self.assertEqual(self.state(), self.installed(self.new_version))
        self.assertEqual(self.version_of(self.exe), self.new_version)
        # Started again, it is the new version that runs, on the same profile.
        again, _ = self.start_program()
        self.wait_for_main_window()
        self.assertEqual((self.profile / "kept").read_text(), "the user's")

    def test_silent_update_changes_nothing_while_the_program_does_not_close(self):
        self.install_silently(self.old_installer)
        before = self.state()
        program, _ = self.start_program()
        self.wait_for_main_window()
        self.stop_answering(program)

        result = self.install(self.new_installer)
        self.assertEqual(result.returncode, EXIT_IN_USE, result.stdout + result.stderr)
        self.assertEqual(self.state(), before)
        self.assertIsNone(program.poll(), "the installer does not force the program to end")
        # The request stays with it: answering again, it closes as the user closing it would.
        os.kill(program.pid, signal.SIGCONT)
        self.assert_closed(program)

    def test_a_file_that_cannot_be_written_puts_back_what_was_there(self):
        self.install_silently(self.old_installer)
        before = self.state()
        # The second file the update replaces, held open by another program: the first one
        # (the program) has been swapped by then.
        lock = self.lock(self.install_dir_windows + "\\uninstall.exe")

        result = self.install(self.new_installer)
        self.assertEqual(result.returncode, EXIT_WRITE_FAILED, result.stdout + result.stderr)
        self.assertEqual(self.state(), before)

        self.unlock(lock)
        self.install_silently(self.new_installer)
        self.assertEqual(self.state(), self.installed(self.new_version))

    def test_same_version_repairs_the_install(self):
        self.install_silently(self.old_installer)
        self.exe.write_bytes(b"damaged")
        (self.install_dir / "uninstall.exe").unlink()
        self.install_silently(self.old_installer)
        self.assertEqual(self.state(), self.installed(self.old_version))

    # ---- versions ----

    def test_older_installer_refuses_silently_over_a_newer_version(self):
        self.install_silently(self.new_installer)
        before = self.state()
        result = self.install(self.old_installer)
        self.assertEqual(result.returncode, EXIT_NEWER_INSTALLED, result.stdout + result.stderr)
        self.assertEqual(self.state(), before)

    def test_versions_compare_as_versions_from_the_uninstall_entry(self):
        # (the entry's DisplayVersion, the new installer's status): 0.10.0 is newer than 0.2.0
        # although it sorts before it as text.
        cases = [("0.10.0", EXIT_NEWER_INSTALLED), ("1.0.0", EXIT_NEWER_INSTALLED),
                 (self.new_version, 0), ("0.1.10", 0), ("0.0.9", 0)]
        for installed, status in cases:
            with self.subTest(installed=installed):
                self.setUp()
                self.install_silently(self.old_installer)
                self.wine.reg_set(UNINSTALL_KEY, "DisplayVersion", installed)
                result = self.install(self.new_installer)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                expected = self.installed(self.old_version) | {"DisplayVersion": installed} \
                    if status else self.installed(self.new_version)
                self.assertEqual(self.state(), expected)

    def test_older_installer_asks_before_replacing_a_newer_version(self):
        self.install_silently(self.new_installer)
        before = self.state()
        title = RECORD["productName"]
        # No (the box's buttons are the system's, in its language): nothing changes.
        installer = self.start_interactive([self.old_installer])
        status, messages, buttons, _, _ = self.drive("box", title, f"#{IDNO}")
        self.assertEqual(status, 0, (messages, buttons))
        installer.wait(timeout=60)
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith(
            f"Uma versão mais nova ({self.new_version}) já está instalada."), messages[0])
        self.assertIn(buttons, (["Sim", "Não"], ["Yes", "No"]))
        self.assertEqual(installer.returncode, EXIT_NEWER_INSTALLED)
        self.assertEqual(self.state(), before)
        # Yes: the older version is installed, as the user chose.
        installer = self.start_interactive([self.old_installer])
        status, _, _, texts, _ = self.drive("box", title, f"#{IDYES}", "page", title, "end",
                                            title)
        installer.wait(timeout=60)
        self.assertEqual(status, 0, texts)
        self.assertEqual(installer.returncode, 0)
        self.assertEqual(self.state(), self.installed(self.old_version))

    # ---- interactive updates ----

    def test_interactive_update_asks_to_close_the_program_then_installs(self):
        self.install_silently(self.old_installer)
        program, _ = self.start_program()
        self.wait_for_main_window()
        title = RECORD["productName"]
        installer = self.start_interactive([self.new_installer])
        status, messages, buttons, texts, next_enabled = self.drive(
            "page", title, "box", title, "Fechar a Orvela", "end", title)
        installer.wait(timeout=60)
        self.assertEqual(status, 0, (messages, texts))
        self.assertEqual(messages, [QUESTION])
        self.assertEqual(buttons, ["Fechar a Orvela", "Tentar de novo", "Cancelar"])
        # The finish page.
        self.assertEqual(next_enabled, ["1"])
        self.assertIn("O Orvela foi instalado no seu computador.", texts)
        self.assertEqual(installer.returncode, 0)
        self.assert_closed(program)
        self.assertEqual(self.state(), self.installed(self.new_version))
        # The finish page opened the new version ("Abrir o Orvela" is checked).
        self.wait_for_main_window()

    def test_interactive_update_while_the_program_does_not_close(self):
        self.install_silently(self.old_installer)
        before = self.state()
        program, _ = self.start_program()
        self.wait_for_main_window()
        self.stop_answering(program)
        title = RECORD["productName"]
        installer = self.start_interactive([self.new_installer])
        # Asked to close, it does not: the question comes back; looking again finds it still
        # open; the user gives up.
        status, messages, _, texts, next_enabled = self.drive(
            "page", title, "box", title, "Fechar a Orvela", "box", title, "Tentar de novo",
            "box", title, "Cancelar", "end", title)
        installer.wait(timeout=60)
        self.assertEqual(status, 0, (messages, texts))
        self.assertEqual(messages, [QUESTION] * 3)
        self.assertEqual(next_enabled, ["0"])
        self.assertIn("Instalação Abortada", texts)
        self.assertEqual(installer.returncode, EXIT_CANCELLED)
        self.assertEqual(self.state(), before)
        self.assertIsNone(program.poll())

    # ---- uninstalling ----

    def test_uninstall_while_the_program_runs(self):
        self.install_silently(self.old_installer)
        before = self.state()
        program, _ = self.start_program()
        self.wait_for_main_window()
        self.stop_answering(program)

        # Its own status: in use, nothing removed.
        result = self.uninstall_in_place()
        self.assertEqual(result.returncode, EXIT_IN_USE, result.stdout + result.stderr)
        self.assertEqual(self.state(), before)
        # As the installed programs list runs it (QuietUninstallString): the uninstaller
        # hands over to a copy of itself and returns; once that copy ends, all is as it was.
        command = self.wine.reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]
        match = re.fullmatch(r'"([^"]+)" (.*)', command)
        self.wine.run([match[1], *match[2].split()])
        self.wait_for_uninstaller_copies()
        self.assertEqual(self.state(), before)
        self.assertIsNone(program.poll())

        # Answering again, it closes (it was asked to); started again, it is asked to close
        # and the uninstall goes through.
        os.kill(program.pid, signal.SIGCONT)
        self.assert_closed(program)
        program, _ = self.start_program()
        self.wait_for_main_window()
        result = self.uninstall_in_place()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assert_closed(program)
        state = self.state()
        self.assertIn(state["files"], ([], ["uninstall.exe"]))
        self.assertEqual((state["program"], state["DisplayVersion"], state["shortcut"]),
                         (None, None, False))

    def test_interactive_uninstall_asks_to_close_the_program(self):
        self.install_silently(self.old_installer)
        before = self.state()
        program, _ = self.start_program()
        self.wait_for_main_window()
        title = RECORD["productName"]
        uninstaller = [self.install_dir / "uninstall.exe", "_?=" + self.install_dir_windows]
        # "Cancelar": nothing is removed.
        process = self.start_interactive(uninstaller)
        status, messages, buttons, texts, _ = self.drive(
            "page", title, "box", title, "Cancelar", "end", title)
        self.assertEqual(status, 0, (messages, texts))
        self.assertEqual(messages, [QUESTION])
        self.assertEqual(buttons, ["Fechar a Orvela", "Tentar de novo", "Cancelar"])
        self.assertEqual(process.wait(timeout=60), EXIT_CANCELLED)
        self.assertEqual(self.state(), before)
        self.assertIsNone(program.poll())
        # "Fechar a Orvela": it closes and everything goes.
        process = self.start_interactive(uninstaller)
        status, messages, _, texts, _ = self.drive(
            "page", title, "box", title, "Fechar a Orvela", "end", title)
        self.assertEqual(status, 0, (messages, texts))
        self.assertEqual(process.wait(timeout=60), 0)
        self.assert_closed(program)
        state = self.state()
        self.assertIn(state["files"], ([], ["uninstall.exe"]))
        self.assertEqual((state["DisplayVersion"], state["shortcut"]), (None, False))

    def test_a_file_the_uninstaller_cannot_remove_keeps_the_entry(self):
        self.install_silently(self.old_installer)
        before = self.state()
        lock = self.lock(self.exe_windows)
        result = self.uninstall_in_place()
        self.assertEqual(result.returncode, EXIT_WRITE_FAILED, result.stdout + result.stderr)
        self.assertEqual(self.state(), before)
        self.unlock(lock)
        # The entry is still there to run it again.
        result = self.uninstall_in_place()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY))

    def wait_for_uninstaller_copies(self):
        """Until no uninstaller copy (Un_A.exe in a ~nsu folder of the temporary folder) runs."""
        def copies():
            found = []
            for entry in Path("/proc").iterdir():
                try:
                    cmdline = (entry / "cmdline").read_bytes()
                except OSError:
                    continue
                if b"~nsu" in cmdline and b"Un_" in cmdline:
                    found.append(entry.name)
            return found
        time.sleep(1)
        wait_until(lambda: not copies(), 60, interval=0.3, message="the uninstaller's copy")

    # ---- the hand-off between versions ----

    def test_hand_off_between_the_two_versions(self):
        # (the running program, the later launch): each version hands off to the other, in the
        # format both builds share.
        pairs = ((self.old_program, self.new_program), (self.new_program, self.old_program))
        for n, (first, second) in enumerate(pairs):
            running, launched = self.version_of(first), self.version_of(second)
            with self.subTest(running=running, launched=launched):
                self.assertNotEqual(running, launched)
                holder, log = self.start_program(first, log_name=f"holder-{n}")
                self.wait_for_main_window(win_path(first))
                later = self.wine.run([str(second), "--from", f"versão {launched}"],
                                      extra_env={"ORVELA_URL": ""}, timeout=60)
                self.assertEqual(later.returncode, 0, later.stderr)
                wait_until(lambda: log.exists() and log.read_text().strip(), 20,
                           message="the hand-off")
                received = [json.loads(line) for line in log.read_text().splitlines()]
                self.assertEqual(len(received), 1, received)
                self.assertEqual(received[0]["args"][1:], ["--from", f"versão {launched}"])
                self.assertEqual(received[0]["args"][0].lower(), win_path(second).lower())
                holder.kill()
                holder.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
