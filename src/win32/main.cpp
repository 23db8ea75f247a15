// orvela.exe until the web engine arrives: the Win32 parts of the program without a web view.
// One instance per session (a later launch hands over and ends with status 0), the main window
// "Orvela" at its logical sizes with the default window icon, restored and brought to the front
// by a later launch; closing it ends the process with status 0.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "config/generated_context.h"
#include "host/win32/fatal.h"
#include "host/win32/utf16.h"
#include "host/win32/window.h"
#include "host/win32/window_icon.h"
#include "src/guard/instance_win32.h"

namespace win32 = orvela::host::win32;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  win32::enablePerMonitorDpiAwareness();
  const orvela::host::Config config = orvela::generated::config();

  std::unique_ptr<win32::TopLevelWindow> main;
  orvela::guard::win32::Startup guard = orvela::guard::win32::startInstance(
      config.identifier, [&main](std::vector<std::string>, std::string) {
        if (!main || !main->isOpen()) return;
        (void)win32::restoreIfMinimised(main->hwnd());
        (void)win32::focusWindow(main->hwnd());
      });
  if (guard.role == orvela::guard::win32::Role::HandedOff) ExitProcess(0);

  win32::WindowSpec spec;
  spec.title = win32::toUtf16("Orvela");
  spec.innerWidth = 1280;
  spec.innerHeight = 820;
  spec.minInnerWidth = 380;
  spec.minInnerHeight = 600;
  spec.icon = win32::loadDefaultWindowIcon(instance);
  auto window = win32::TopLevelWindow::create(std::move(spec), {{}, [] { PostQuitMessage(0); }});
  if (!window) {
    win32::endWithStartupError("não foi possível abrir a Orvela: " + window.error().message);
  }
  main = std::move(window).value();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  main.reset();
  orvela::guard::win32::releaseInstance(guard);
  return 0;
}
