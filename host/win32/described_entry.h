#pragma once
// An edit control that assistive technology hears described by another control's text, as the
// find bar's count describes its entry ("2 de 4"). Screen readers ask the edit for its object
// through WM_GETOBJECT; it answers with the system's own object for it, described.

#include <windows.h>

namespace orvela::host::win32 {

// From now on `edit` is described by the text of `describer` (read each time it is asked).
void describeBy(HWND edit, HWND describer);
// Tells assistive technology that the description changed.
void descriptionChanged(HWND edit);

}  // namespace orvela::host::win32
