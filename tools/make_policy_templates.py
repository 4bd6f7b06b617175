#!/usr/bin/python3
"""Writes the Group Policy templates of the client from the settings record
and the templates' texts:

    make_policy_templates.py RECORD TEXTS OUTPUT_FOLDER

gives OUTPUT_FOLDER/orvalis.admx and OUTPUT_FOLDER/<language>/orvalis.adml
for pt-BR and en-US. Each field of the record is a policy twice: fixed
(SOFTWARE\\Policies\\Orvalis) and recommended (its subkey Recommended); the
extra policies are fixed ones only. Booleans are REG_DWORD 0/1, texts and
the zoom REG_SZ."""
import json
import sys
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

KEY = r"Software\Policies\Orvalis"
LANGUAGES = ("pt-BR", "en-US")
CATEGORY = {"pt-BR": "Orvalis", "en-US": "Orvalis"}
RECOMMENDED = {"pt-BR": "Orvalis — recomendadas (o usuário pode mudar)",
               "en-US": "Orvalis — recommended (the user may change them)"}
SUPPORTED = {"pt-BR": "Orvalis 0.1 ou posterior, Windows 10 ou posterior",
             "en-US": "Orvalis 0.1 or later, Windows 10 or later"}


def policies(record, texts):
    """(name, kind, recommended too) for every policy, the record's first."""
    out = []
    for name, default in record:
        kind = "boolean" if isinstance(default, bool) else "text"
        out.append((name, kind, True))
    for name, kind in texts["extra"].items():
        out.append((name, kind, False))
    for name, _kind, _recommended in out:
        for language in LANGUAGES:
            if len(texts["texts"].get(name, {}).get(language, [])) != 2:
                sys.exit("make_policy_templates: no %s text for the policy %s" % (language, name))
    return out


def admx(found):
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<policyDefinitions xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" revision="1.0" schemaVersion="1.0" '
        'xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions">',
        '  <policyNamespaces>',
        '    <target prefix="orvalis" namespace="Orvalis.Policies"/>',
        '  </policyNamespaces>',
        '  <resources minRequiredRevision="1.0"/>',
        '  <supportedOn>',
        '    <definitions>',
        '      <definition name="SUPPORTED_ORVALIS" displayName="$(string.SUPPORTED_ORVALIS)"/>',
        '    </definitions>',
        '  </supportedOn>',
        '  <categories>',
        '    <category name="Orvalis" displayName="$(string.Orvalis)"/>',
        '    <category name="Orvalis_Recommended" displayName="$(string.Orvalis_Recommended)"/>',
        '  </categories>',
        '  <policies>',
    ]
    for name, kind, recommended in found:
        places = [("", "Orvalis", KEY)]
        if recommended:
            places.append(("_recomendada", "Orvalis_Recommended", KEY + r"\Recommended"))
        for suffix, category, key in places:
            head = ('    <policy name=%s class="Both" displayName="$(string.%s)" explainText="$(string.%s_Explain)"'
                    ' key=%s' % (quoteattr(name + suffix), name, name, quoteattr(key)))
            if kind == "boolean":
                lines.append(head + ' valueName=%s>' % quoteattr(name))
            else:
                lines.append(head + ' presentation="$(presentation.%s)">' % name)
            lines.append('      <parentCategory ref="%s"/>' % category)
            lines.append('      <supportedOn ref="SUPPORTED_ORVALIS"/>')
            if kind == "boolean":
                lines.append('      <enabledValue><decimal value="1"/></enabledValue>')
                lines.append('      <disabledValue><decimal value="0"/></disabledValue>')
            else:
                lines.append('      <elements>')
                lines.append('        <text id=%s valueName=%s required="true"/>' % (quoteattr(name), quoteattr(name)))
                lines.append('      </elements>')
            lines.append('    </policy>')
    lines += ['  </policies>', '</policyDefinitions>', '']
    return "\n".join(lines)


def adml(found, texts, language):
    strings = [("Orvalis", CATEGORY[language]), ("Orvalis_Recommended", RECOMMENDED[language]),
               ("SUPPORTED_ORVALIS", SUPPORTED[language])]
    presentations = []
    for name, kind, _recommended in found:
        title, explain = texts["texts"][name][language]
        strings += [(name, title), (name + "_Explain", explain)]
        if kind == "text":
            presentations.append('      <presentation id=%s><textBox refId=%s><label>%s</label></textBox>'
                                 '</presentation>' % (quoteattr(name), quoteattr(name), escape(title)))
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<policyDefinitionResources xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" revision="1.0" schemaVersion="1.0" '
        'xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions">',
        '  <displayName>Orvalis</displayName>',
        '  <description>Orvalis</description>',
        '  <resources>',
        '    <stringTable>',
    ]
    lines += ['      <string id=%s>%s</string>' % (quoteattr(i), escape(text)) for i, text in strings]
    lines += ['    </stringTable>', '    <presentationTable>', *presentations, '    </presentationTable>',
              '  </resources>', '</policyDefinitionResources>', '']
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_policy_templates.py RECORD TEXTS OUTPUT_FOLDER")
    record = json.loads(Path(sys.argv[1]).read_text(encoding="utf-8"))
    texts = json.loads(Path(sys.argv[2]).read_text(encoding="utf-8"))
    out = Path(sys.argv[3])
    found = policies(record, texts)
    out.mkdir(parents=True, exist_ok=True)
    (out / "orvalis.admx").write_text(admx(found), encoding="utf-8")
    for language in LANGUAGES:
        (out / language).mkdir(exist_ok=True)
        (out / language / "orvalis.adml").write_text(adml(found, texts, language), encoding="utf-8")


if __name__ == "__main__":
    main()
