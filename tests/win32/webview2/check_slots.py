"""Our WebView2 declarations against Microsoft's interface definition (read in place from
../shared/reference/webview2/WebView2.idl): every named method at its slot with its parameter
types, every placeholder at the slot its name says, interface ids, bases, enumerator values. The
compiled layout is checked too: slot_probe.exe (run under Wine) reports the slot the compiler gave
each named method.

Environment: ORVELA_SHARED (the shared folder), SLOT_PROBE (the probe; the layout case skips
without it only outside CI).
"""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
HEADER = os.path.join(ROOT, "host", "win32", "webview2", "webview2.h")
# ORVELA_SHARED overrides the build's default (ORVELA_SHARED_DEFAULT), then ../shared.
SHARED = (os.environ.get("ORVELA_SHARED") or os.environ.get("ORVELA_SHARED_DEFAULT")
          or os.path.join(ROOT, "..", "shared"))
IDL = os.path.join(SHARED, "reference", "webview2", "WebView2.idl")

# Interfaces the host implements: the runtime may call any of their methods, so all are declared.
IMPLEMENTED_BY_US = re.compile(r"Handler$|^ICoreWebView2EnvironmentOptions\d*$|"
                               r"^ICoreWebView2CustomSchemeRegistration$")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def param_types(params):
    """Normalised parameter types: attributes, const, names and spacing removed."""
    params = re.sub(r"\[[^\]]*\]", "", params).strip()
    if params in ("", "void"):
        return []
    types = []
    for p in params.split(","):
        tokens = re.findall(r"\w+|\*+", p)
        tokens = [t for t in tokens if t != "const"]
        if len(tokens) >= 2 and re.match(r"\w", tokens[-1]):
            tokens = tokens[:-1]  # the parameter's name
        types.append("".join(tokens))
    return types


def matching_brace(text, start):
    depth = 1
    i = start
    while depth:
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
        i += 1
    return i - 1


def parse_idl(text):
    text = strip_comments(text)
    text = re.sub(r'cpp_quote\("(?:[^"\\]|\\.)*"\)', "", text)
    interfaces, enums = {}, {}
    for m in re.finditer(r"\[([^\[\]]*)\]\s*interface\s+(\w+)\s*:\s*(\w+)\s*\{", text):
        uuid = re.search(r"uuid\(([0-9a-fA-F-]+)\)", m.group(1))
        body = text[m.end():matching_brace(text, m.end())]
        methods = []
        for mm in re.finditer(r"((?:\[[^\]]*\]\s*)*)HRESULT\s+(\w+)\s*\(([^;]*?)\)\s*;", body):
            attrs, name, params = mm.groups()
            if "propget" in attrs:
                name = "get_" + name
            elif "propput" in attrs:
                name = "put_" + name
            methods.append((name, param_types(params)))
        interfaces[m.group(2)] = (uuid.group(1).lower() if uuid else None, m.group(3), methods)
    for m in re.finditer(r"typedef\s+enum\s+(\w+)\s*\{(.*?)\}", text, re.S):
        values, next_value = {}, 0
        for item in m.group(2).split(","):
            item = item.strip()
            if not item:
                continue
            name, _, value = item.partition("=")
            if value.strip():
                next_value = int(value.strip(), 0)
            values[name.strip()] = next_value
            next_value += 1
        enums[m.group(1)] = values
    return interfaces, enums


def parse_header(text):
    text = strip_comments(text)
    interfaces, enums = {}, {}
    for m in re.finditer(r"struct\s+(\w+)\s*:\s*(\w+)\s*\{", text):
        body = text[m.end():matching_brace(text, m.end())]
        iid = re.search(r'iid\s*=\s*guid\("([0-9a-fA-F-]+)"\)', body)
        base = re.search(r"using\s+Base\s*=\s*(\w+)\s*;", body)
        methods = [(name, param_types(params)) for name, params in re.findall(
            r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([^)]*)\)", body)]
        interfaces[m.group(1)] = (iid.group(1).lower() if iid else None, m.group(2),
                                  base.group(1) if base else None, methods)
    for m in re.finditer(r"enum\s+(\w+)\s*:\s*int\s*\{(.*?)\}", text, re.S):
        enums[m.group(1)] = {name: int(value, 0) for name, value in
                             re.findall(r"(\w+)\s*=\s*(-?\w+)", m.group(2))}
    return interfaces, enums


def idl_slots(interfaces, name):
    """All methods of an IDL interface in vtable order, its bases' first."""
    if name == "IUnknown":
        return [("QueryInterface", None), ("AddRef", None), ("Release", None)]
    _, base, methods = interfaces[name]
    return idl_slots(interfaces, base) + methods


def header_base_count(header, idl, name):
    base = header[name][1]
    return 3 if base == "IUnknown" else len(idl_slots(idl, base))


def compare_declarations(idl, idl_enums, header, header_enums):
    """Every difference between our header and the definition, as text."""
    problems = []
    for name, (iid, base, base_alias, methods) in header.items():
        if name not in idl:
            problems.append(f"{name}: not in the definition")
            continue
        idl_iid, idl_base, idl_methods = idl[name]
        if iid != idl_iid:
            problems.append(f"{name}: interface id {iid}, the definition says {idl_iid}")
        if base != idl_base:
            problems.append(f"{name}: derives from {base}, the definition says {idl_base}")
        if base_alias != base:
            problems.append(f"{name}: Base names {base_alias}, the struct derives from {base}")
        first = header_base_count(header, idl, name) if base in header or base == "IUnknown" \
            else None
        if first is None:
            problems.append(f"{name}: base {base} is not declared")
            continue
        if len(methods) > len(idl_methods):
            problems.append(f"{name}: {len(methods)} methods, the definition has "
                            f"{len(idl_methods)}")
        derived = [other for other, entry in header.items() if entry[1] == name]
        if derived and len(methods) != len(idl_methods):
            problems.append(f"{name}: base of {derived[0]}, so all {len(idl_methods)} methods "
                            f"must be declared, not {len(methods)}")
        if IMPLEMENTED_BY_US.search(name) and len(methods) != len(idl_methods):
            problems.append(f"{name}: implemented by us, so all {len(idl_methods)} methods must "
                            f"be declared, not {len(methods)}")
        for i, (method, types) in enumerate(methods):
            slot = first + i
            if i >= len(idl_methods):
                break
            idl_method, idl_types = idl_methods[i]
            placeholder = re.fullmatch(r"unused_(\d+)_", method)
            if placeholder:
                if int(placeholder.group(1)) != slot:
                    problems.append(f"{name}: placeholder {method} sits at slot {slot} "
                                    f"({idl_method})")
                if types:
                    problems.append(f"{name}: placeholder {method} takes parameters")
                continue
            if method != idl_method:
                problems.append(f"{name}: slot {slot} is {method}, the definition has "
                                f"{idl_method}")
            elif types != idl_types:
                problems.append(f"{name}::{method}: parameters {types}, the definition has "
                                f"{idl_types}")
    for enum, values in header_enums.items():
        if enum not in idl_enums:
            problems.append(f"enum {enum}: not in the definition")
            continue
        for value_name, value in values.items():
            if idl_enums[enum].get(value_name) != value:
                problems.append(f"{enum}::{value_name} = {value}, the definition says "
                                f"{idl_enums[enum].get(value_name)}")
    return problems


def compare_probe(idl, idl_enums, header, header_enums, probe_lines):
    """Differences between the compiled layout (probe output) and the definition."""
    problems = []
    slots, iids, enums = {}, {}, {}
    for line in probe_lines:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "slot":
            slots[(parts[1], parts[2])] = int(parts[3])
        elif parts[0] == "iid":
            iids[parts[1]] = parts[2].lower()
        elif parts[0] == "enum":
            enums[(parts[1], parts[2])] = int(parts[3])
    for name, (_, _, _, methods) in header.items():
        if name not in idl:
            continue
        all_idl = [m for m, _ in idl_slots(idl, name)]
        if iids.get(name) != idl[name][0]:
            problems.append(f"{name}: compiled interface id {iids.get(name)}, the definition "
                            f"says {idl[name][0]}")
        for method, _ in methods:
            if method.startswith("unused_"):
                continue
            if (name, method) not in slots:
                problems.append(f"{name}::{method}: the probe does not report it")
                continue
            want = all_idl.index(method) if method in all_idl else None
            if slots[(name, method)] != want:
                problems.append(f"{name}::{method}: compiled at slot {slots[(name, method)]}, "
                                f"the definition puts it at {want}")
    for enum, values in header_enums.items():
        for value_name in values:
            got = enums.get((enum, value_name))
            if got != idl_enums.get(enum, {}).get(value_name):
                problems.append(f"{enum}::{value_name}: compiled {got}")
    return problems


class Declarations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(IDL):
            raise unittest.SkipTest(f"no interface definition at {IDL}")
        with open(IDL, encoding="utf-8", errors="replace") as f:
            cls.idl, cls.idl_enums = parse_idl(f.read())
        with open(HEADER, encoding="utf-8") as f:
            cls.header, cls.header_enums = parse_header(f.read())

    def test_parsers_read_what_the_reference_table_lists(self):
        # Facts from the reference README, so that a parser fault cannot hide a wrong slot.
        slots = lambda name: [m for m, _ in idl_slots(self.idl, name)]
        self.assertEqual(slots("ICoreWebView2").index("AddWebResourceRequestedFilter"), 57)
        self.assertEqual(slots("ICoreWebView2").index("PostWebMessageAsJson"), 32)
        self.assertEqual(slots("ICoreWebView2Controller").index("get_CoreWebView2"), 25)
        self.assertEqual(len(slots("ICoreWebView2Settings")), 21)
        self.assertEqual(len(slots("ICoreWebView2CustomSchemeRegistration")), 10)
        self.assertEqual(self.idl["ICoreWebView2Environment"][0],
                         "b96d755e-0319-4e92-a296-23436f46a1fc")
        self.assertEqual(self.idl_enums["COREWEBVIEW2_WEB_RESOURCE_CONTEXT"]
                         ["COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL"], 0)
        self.assertGreater(len(self.header), 40)
        self.assertIn("ICoreWebView2_4", self.header)

    def test_a_misplaced_method_is_caught(self):
        # The comparison itself must see a swap, a missing placeholder and a wrong type.
        header = dict(self.header)
        iid, base, alias, methods = header["ICoreWebView2Controller"]
        swapped = list(methods)
        swapped[0], swapped[1] = swapped[1], swapped[0]
        header["ICoreWebView2Controller"] = (iid, base, alias, swapped)
        self.assertTrue(compare_declarations(self.idl, self.idl_enums, header, {}))
        header["ICoreWebView2Controller"] = (iid, base, alias,
                                             [m for m in methods if m[0] != "unused_9_"])
        self.assertTrue(compare_declarations(self.idl, self.idl_enums, header, {}))
        retyped = [(m, ["int"] if m == "put_IsVisible" else t) for m, t in methods]
        header["ICoreWebView2Controller"] = (iid, base, alias, retyped)
        self.assertTrue(compare_declarations(self.idl, self.idl_enums, header, {}))

    def test_declarations_follow_the_definition(self):
        problems = compare_declarations(self.idl, self.idl_enums, self.header, self.header_enums)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_compiled_layout_follows_the_definition(self):
        probe = os.environ.get("SLOT_PROBE", "")
        if not os.path.exists(probe):
            if os.environ.get("CI") == "true":
                self.fail("SLOT_PROBE does not name the built probe")
            self.skipTest("SLOT_PROBE does not name the built probe")
        sys.path.insert(0, os.path.dirname(HERE))
        from wine_session import WineSession, setup_failed
        try:
            session = WineSession().__enter__()
        except (RuntimeError, OSError) as error:
            setup_failed(self, str(error))
        try:
            result = session.run([probe], timeout=120)
        finally:
            session.__exit__(None, None, None)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(any(line.startswith("slot ") for line in lines), result.stdout)
        problems = compare_probe(self.idl, self.idl_enums, self.header, self.header_enums, lines)
        self.assertEqual(problems, [], "\n".join(problems))


if __name__ == "__main__":
    unittest.main()
