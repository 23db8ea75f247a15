#pragma once

#include "host/core/context.h"

namespace orvela {

// The compiled-in context: configuration, package information, window icon images, access
// table and asset table. Built once, before the host.
host::Context buildContext();

}  // namespace orvela
