"""The bridge's command catalogue (host/catalogue/) as the tests of both back ends read it: every
catalogued command, the ones the default set grants, and the refusal text of the access check."""

import json
from pathlib import Path

CATALOGUE = Path(__file__).resolve().parents[2] / "host" / "catalogue"


def load_catalogue():
    """(every catalogued command, the commands that core:default grants), both sorted."""
    families, sets = {}, {}
    for path in sorted(CATALOGUE.glob("*.json")):
        data = json.loads(path.read_text(encoding="utf-8"))
        if "family" in data:
            families[data["family"]] = data["commands"]
        for s in data.get("sets", []):
            sets[s["identifier"]] = s["permissions"]

    def permissions(identifier):
        for p in sets.get(identifier, [identifier]):
            if p in sets:
                yield from permissions(p)
            else:
                yield p

    granted = set(permissions("core:default"))
    every, default = [], []
    for family, commands in families.items():
        for command in commands:
            name = f"{family}|{command}"
            every.append(name)
            if f"core:{family}:allow-{command.replace('_', '-')}" in granted:
                default.append(name)
    return sorted(every), sorted(default)


ALL_COMMANDS, DEFAULT_COMMANDS = load_catalogue()


def refusal(command):
    return f"Command {command} not allowed by ACL"
