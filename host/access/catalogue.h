#pragma once
// The host's own bridge commands, "<family>|<command>", as listed by the catalogue files in
// host/catalogue/. Generated at build time.

#include <span>
#include <string_view>

namespace orvela::host {

// Every catalogued command, sorted, each once.
std::span<const std::string_view> catalogueCommands();

// The catalogued commands that "core:default" allows, sorted.
std::span<const std::string_view> defaultCommands();

bool isCatalogueCommand(std::string_view command);

}  // namespace orvela::host
