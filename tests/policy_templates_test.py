#!/usr/bin/python3
"""The Group Policy templates: the ADMX and both ADMLs parse as XML, name
every policy (each field of the settings record fixed and recommended, the
extra ones fixed), under the key the program reads, and every string and
presentation they refer to exists in each language; the Linux example
policy file names only policies that exist.

    policy_templates_test.py SOURCE_DIR [TEMPLATES_FOLDER]

Without a folder, the templates are made afresh in a temporary one."""
import json
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}


def check(source, folder):
    record = json.loads((source / "src/lib/store/settings_record.json").read_text(encoding="utf-8"))
    texts = json.loads((source / "packaging/windows/policy_texts.json").read_text(encoding="utf-8"))
    header = (source / "src/win32/policies.hpp").read_text(encoding="utf-8")
    key = re.search(r'kPolicyKey\[\] = L"([^"]*)"', header).group(1).replace("\\\\", "\\")

    admx = ET.parse(folder / "orvalis.admx").getroot()
    found = {}
    for policy in admx.iterfind(".//p:policies/p:policy", NS):
        found[policy.get("name")] = policy
    fields = [name for name, _default in record]
    expected = set(fields) | {f + "_recomendada" for f in fields} | set(texts["extra"])
    assert set(found) == expected, sorted(set(found) ^ expected)
    for name, policy in found.items():
        value = name.removesuffix("_recomendada")
        wanted_key = key + ("\\Recommended" if name.endswith("_recomendada") else "")
        assert policy.get("key").lower() == wanted_key.lower(), (name, policy.get("key"))
        names = {policy.get("valueName")} | {e.get("valueName") for e in policy.iterfind(".//p:elements/*", NS)}
        assert value in names, (name, names)
        boolean = isinstance(dict(record).get(value, False), bool) and texts["extra"].get(value, "boolean") == "boolean"
        assert (policy.find("p:enabledValue", NS) is not None) == boolean, name

    refs = set(re.findall(r"\$\(string\.([^)]+)\)", (folder / "orvalis.admx").read_text(encoding="utf-8")))
    shown = set(re.findall(r"\$\(presentation\.([^)]+)\)", (folder / "orvalis.admx").read_text(encoding="utf-8")))
    for language in ("pt-BR", "en-US"):
        adml = ET.parse(folder / language / "orvalis.adml").getroot()
        strings = {s.get("id"): s.text for s in adml.iterfind(".//p:stringTable/p:string", NS)}
        assert refs <= set(strings), (language, sorted(refs - set(strings)))
        assert all(strings[r] for r in refs), language
        presentations = {p.get("id") for p in adml.iterfind(".//p:presentationTable/p:presentation", NS)}
        assert shown <= presentations, (language, sorted(shown - presentations))
    # The Linux example names only policies that exist.
    example = json.loads((source / "packaging/policies/example.json").read_text(encoding="utf-8"))
    assert set(example) <= set(fields) | set(texts["extra"]), sorted(example)
    # The two languages differ where they should.
    pt = ET.parse(folder / "pt-BR" / "orvalis.adml").getroot()
    assert pt.find(".//p:string[@id='som_alarme']", NS).text == "Som de alarme"


def main():
    source = Path(sys.argv[1])
    if len(sys.argv) > 2:
        check(source, Path(sys.argv[2]))
    else:
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, str(source / "tools/make_policy_templates.py"),
                            str(source / "src/lib/store/settings_record.json"),
                            str(source / "packaging/windows/policy_texts.json"), folder], check=True)
            check(source, Path(folder))
    print("the policy templates name every policy")


if __name__ == "__main__":
    main()
