"use strict";
// A small document for the page model (tests only): the part of the DOM a host's script may walk
// and mark, as the DOM and CSS Custom Highlight API standards define it: nodes (elements and
// text) a test builds with createElement / createTextNode / append, NodeFilter and
// document.createTreeWalker (text nodes in document order), Range (setStart, setEnd,
// toString), getSelection(), getComputedStyle(el).display (the element's style, else the
// HTML default: inline for phrasing elements, none for head, script, style and template, block
// otherwise), checkVisibility (no ancestor hidden or display:none), scrollIntoView (the
// element is remembered as document.scrolledTo), Highlight and CSS.highlights, CSSStyleSheet
// and document.adoptedStyleSheets. No layout, no parser, no events.
//
// Evaluated in each document's own global after the page set-up; it keeps document.URL.

module.exports = `(function () {
  "use strict";
  const g = globalThis;
  const phrasing = new Set(["a", "abbr", "b", "bdi", "bdo", "cite", "code", "data", "dfn", "em",
    "i", "kbd", "label", "mark", "q", "s", "samp", "small", "span", "strong", "sub", "sup",
    "time", "u", "var"]);
  const hiddenByDefault = new Set(["head", "script", "style", "template", "title"]);
  class Node {
    constructor() { this.parentNode = null; this.childNodes = []; }
    get parentElement() { return this.parentNode instanceof Element ? this.parentNode : null; }
    append(...nodes) {
      for (let n of nodes) {
        if (typeof n === "string") n = new Text(n);
        if (n.parentNode) n.remove();
        n.parentNode = this;
        this.childNodes.push(n);
      }
    }
    appendChild(n) { this.append(n); return n; }
    remove() {
      const p = this.parentNode;
      if (!p) return;
      p.childNodes.splice(p.childNodes.indexOf(this), 1);
      this.parentNode = null;
    }
    get textContent() { return this.childNodes.map((c) => c.textContent).join(""); }
  }
  class Text extends Node {
    constructor(data) { super(); this.data = String(data); }
    get nodeType() { return 3; }
    get textContent() { return this.data; }
  }
  class Element extends Node {
    constructor(name) { super(); this.localName = String(name).toLowerCase(); this.style = {}; this.hidden = false; }
    get nodeType() { return 1; }
    checkVisibility() {
      for (let e = this; e; e = e.parentElement)
        if (e.hidden || g.getComputedStyle(e).display === "none") return false;
      return true;
    }
    getClientRects() { return this.checkVisibility() ? [{}] : []; }
    scrollIntoView() { document.scrolledTo = this; }
  }
  // Text nodes under root, in document order.
  const texts = (root) => {
    const out = [];
    const walk = (n) => { if (n instanceof Text) out.push(n); n.childNodes.forEach(walk); };
    walk(root);
    return out;
  };
  const document = g.document;
  document.documentElement = new Element("html");
  document.head = new Element("head");
  document.body = new Element("body");
  document.documentElement.append(document.head, document.body);
  document.createElement = (name) => new Element(name);
  document.createTextNode = (data) => new Text(data);
  document.createTreeWalker = (root, whatToShow) => {
    const list = whatToShow & g.NodeFilter.SHOW_TEXT ? texts(root) : [];
    let at = -1;
    return { root, currentNode: root, nextNode() {
      at++;
      if (at >= list.length) return null;
      this.currentNode = list[at];
      return list[at];
    } };
  };
  document.adoptedStyleSheets = [];
  document.scrolledTo = null;
  class Range {
    constructor() { this.startContainer = document; this.startOffset = 0; this.endContainer = document; this.endOffset = 0; }
    setStart(node, offset) { this.startContainer = node; this.startOffset = offset; }
    setEnd(node, offset) { this.endContainer = node; this.endOffset = offset; }
    toString() {
      const all = texts(document.documentElement);
      const from = all.indexOf(this.startContainer), to = all.indexOf(this.endContainer);
      if (from < 0 || to < 0) return "";
      if (from === to) return all[from].data.slice(this.startOffset, this.endOffset);
      let s = all[from].data.slice(this.startOffset);
      for (let i = from + 1; i < to; i++) s += all[i].data;
      return s + all[to].data.slice(0, this.endOffset);
    }
  }
  document.createRange = () => new Range();
  const selection = {
    ranges: [],
    get rangeCount() { return this.ranges.length; },
    getRangeAt(i) { return this.ranges[i]; },
    removeAllRanges() { this.ranges = []; },
    addRange(r) { this.ranges = [r]; },
    toString() { return this.ranges.map((r) => r.toString()).join(""); },
  };
  g.getSelection = () => selection;
  g.getComputedStyle = (el) => ({
    display: el.style.display ||
      (phrasing.has(el.localName) ? "inline" : hiddenByDefault.has(el.localName) ? "none" : "block"),
  });
  class Highlight extends Set {
    constructor(...ranges) { super(ranges); this.priority = 0; }
  }
  class CSSStyleSheet {
    replaceSync(text) { this.cssText = String(text); }
  }
  g.Node = Node;
  g.Text = Text;
  g.Element = Element;
  g.Range = Range;
  g.NodeFilter = Object.freeze({ SHOW_ALL: 0xFFFFFFFF, SHOW_ELEMENT: 1, SHOW_TEXT: 4 });
  g.Highlight = Highlight;
  g.CSSStyleSheet = CSSStyleSheet;
  g.CSS = { highlights: new Map() };
})();`;
