// Which of WebKitGTK's renderers the engine starts with. Chosen once, before the engine module
// loads, because WebKit reads its settings from the environment when it starts its processes.
#pragma once

#include <string>

namespace orvela::host::gtk {

// The folder holding the machine's DRM device nodes: "/dev/dri" (a test build may name another).
std::string driDeviceFolder();

// True when some render node (renderD*) in `folder` can be opened for rendering.
bool canOpenRenderNode(const std::string& folder);

// WebKitGTK's DMABUF renderer shares buffers with the GPU through a render node; without one it
// renders in software and costs start-up time and memory for nothing. Without a usable render
// node, this turns it off, unless the user has set either of WebKit's own renderer variables,
// which are then left exactly as given. Returns true when it turned the renderer off.
bool chooseRenderer();

// True when the renderer variable in this process's environment is the one chooseRenderer() set:
// it is meant for WebKit, not for the programs the shell starts.
bool rendererVariableIsOurs();

}  // namespace orvela::host::gtk
