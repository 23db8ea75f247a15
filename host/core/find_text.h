// The page's text as the find bars read it, for the scripts that search and mark a page.
#pragma once

#include <string_view>

namespace orvela::host::find_text {

// Script text that, given `root` (an element) and `needle` (the query in lower case) in scope,
// defines `runs` and `at(run, offset)`: the text nodes of each block read as one text, as
// engines' own find reads them (a word split over inline elements matches, one split over two
// blocks does not), lower-cased unit for unit and hidden text skipped; `run.text.indexOf(needle)`
// finds a match and `at` turns a place in it into [node, offset].
std::string_view runsScript();

}  // namespace orvela::host::find_text
