// Ends like a start that failed, for the test of that path.
#include "host/win32/fatal.h"

int wmain() {
  orvela::host::win32::endWithStartupError("não foi possível abrir a Orvela: sem janela");
}
