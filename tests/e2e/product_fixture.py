"""The proof product: its files in two versions and its description, per
scope. Shared by the product tests and the product screenshots (no side
effects on import)."""
import shutil

ID, NAME, PUBLISHER, URL = "SatchelProof", "Satchel Proof", "Satchel Example Co.", "https://example.invalid/proof"


def write_payload(folder, version, program):
    """The files a version ships (program: the bytes of bin/proof.exe), as
    {install-relative name: bytes}. Version 2 drops docs/guide.txt, adds
    docs/changes.txt and changes bin/tools/data.bin."""
    shutil.rmtree(folder, ignore_errors=True)
    files = {"bin/proof.exe": program,
             "bin/tools/data.bin": bytes(range(256)) * (8 if version == 1 else 16),
             "docs/readme.txt": b"Satchel Proof\r\n",
             "license.txt": "Proof license: use it as you like.\r\n许可\r\n".encode()}
    files["docs/guide.txt" if version == 1 else "docs/changes.txt"] = f"version {version}\r\n".encode()
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    return {name: data for name, data in files.items() if name != "license.txt"}


def description(scope, version):
    return {
        "product": {"id": ID, "name": NAME, "version": f"{version}.0.0", "publisher": PUBLISHER, "url": URL,
                    "scope": scope,
                    "installDir": {"base": "localAppData" if scope == "user" else "programFiles", "path": NAME},
                    "startMenuFolder": NAME, "icon": "bin/proof.exe"},
        "languages": ["en", "zh-CN"],
        "license": f"payload{version}/license.txt",
        "components": [{"id": "core", "name": {"en": "Program files", "zh-CN": "程序文件"}, "required": True,
                        "description": {"en": "The program itself.", "zh-CN": "程序本身。"}},
                       {"id": "docs", "name": {"en": "Documentation", "zh-CN": "文档"},
                        "group": {"en": "Extras", "zh-CN": "附加"}, "description": "Read-me files."}],
        "setupTypes": [{"name": {"en": "Full", "zh-CN": "完全"}, "components": ["core", "docs"]},
                       {"name": {"en": "Minimal", "zh-CN": "最小"}, "components": ["core"]}],
        "files": [{"source": f"payload{version}/bin", "dest": "bin", "component": "core"},
                  {"source": f"payload{version}/docs/*.txt", "dest": "docs", "component": "docs"}],
        "shortcuts": [{"location": "startMenu", "name": NAME, "target": "bin/proof.exe", "args": "--hello",
                       "workingDir": "bin", "description": "Runs the proof", "component": "core"},
                      {"location": "startMenu", "name": "Read me", "target": "docs/readme.txt", "component": "docs"},
                      {"location": "desktop", "name": NAME, "target": "bin/proof.exe"}],
        "registry": [{"root": "scope", "key": f"Software\\{NAME}", "name": "Version", "value": f"{version}.0.0"},
                     {"root": "scope", "key": f"Software\\{NAME}\\Paths", "name": "Home", "value": "{installDir}"},
                     {"root": "scope", "key": f"Software\\{NAME}", "name": "Count", "type": "dword", "value": 3}],
        "ini": [{"file": "settings.ini", "section": "main", "key": "lang", "value": "en"}],
    }
