/*
 * Supplies the JavaScript that gathers a page's visible text by block and maps places in that text
 * back to text nodes.
 */
#include "host/core/find_text.h"

namespace orvela::host::find_text {

std::string_view runsScript() {
  // Nodes "Or" and "vela" in one block start at 0 and 2, so at(run, 3) gives offset 1 in the
  // second node. A letter whose lower case takes more units, such as "İ", stays as it is, or later
  // offsets would drift.
  return R"js(
const inline = (el) => getComputedStyle(el).display.startsWith('inline');
const blockOf = (node) => {
  let el = node.parentElement;
  while (el && el.parentElement && inline(el)) el = el.parentElement;
  return el;
};
const visible = (el) => el.checkVisibility ? el.checkVisibility({visibilityProperty: true})
                                           : el.getClientRects().length > 0;
const runs = [];
let run = null;
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  if (!parent || !node.data || !visible(parent)) continue;
  const block = blockOf(node);
  if (!run || run.block !== block) runs.push(run = {block, nodes: [], text: ''});
  run.nodes.push({node, start: run.text.length});
  // One unit for one unit, so that places in the text are places in the nodes.
  for (const c of node.data) {
    const lower = c.toLowerCase();
    run.text += lower.length === c.length ? lower : c;
  }
}
const at = (r, offset) => {
  let i = r.nodes.length - 1;
  while (i > 0 && r.nodes[i].start > offset) i--;
  return [r.nodes[i].node, offset - r.nodes[i].start];
};
)js";
}

}  // namespace orvela::host::find_text
