"""Signed setups: a setup built with `mksetup --sign` (its uninstaller signed
at build time with osslsigncode and a certificate made here) and then signed
itself verifies, installs silently under Wine, writes exactly the uninstaller
`setupinfo --extract-uninstaller` predicts, which verifies and uninstalls.
Also: what setupinfo says of both signatures, the low-level form, an
installer signed only after building, and the errors of a failing command."""
import json
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import DIST, WineTestCase, run, scratch, winpath

PASSWORD = "satchel-test"
SUBJECT = "/CN=Satchel Test Signer/O=Satchel Example Co."
PRODUCT_ID = "SatchelSignProof"


def tool(*argv, check=True):
    r = subprocess.run([str(a) for a in argv], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"{argv[0]} failed ({r.returncode}): {r.stderr}{r.stdout}")
    return r


def setupinfo_json(exe):
    r = tool(DIST / "setupinfo", exe, "--json", check=False)
    return json.loads(r.stdout), r.returncode


class Keys:
    """A self-signed test certificate and its PKCS#12 file, made once."""
    folder = None

    @classmethod
    def make(cls):
        if cls.folder:
            return cls.folder
        cls.folder = Path(tempfile.mkdtemp(prefix="satchel-sign-"))
        key, cert, p12 = cls.folder / "key.pem", cls.folder / "cert.pem", cls.folder / "key.p12"
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "30", "-subj", SUBJECT)
        tool("openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", f"pass:{PASSWORD}")
        return cls.folder

    @classmethod
    def sign_command(cls, extra=""):
        """The --sign command; `extra` runs after it (e.g. keeps a copy of {out})."""
        return (f"osslsigncode sign -pkcs12 {cls.folder / 'key.p12'} -pass {PASSWORD} -n 'Sign Proof' "
                f"-in {{in}} -out {{out}}" + extra)

    @classmethod
    def sign(cls, exe, out):
        tool("osslsigncode", "sign", "-pkcs12", cls.folder / "key.p12", "-pass", PASSWORD, "-n", "Sign Proof",
             "-in", exe, "-out", out)
        return out

    @classmethod
    def verify(cls, exe):
        return tool("osslsigncode", "verify", "-CAfile", cls.folder / "cert.pem", exe, check=False)


def product(folder):
    (folder / "payload" / "docs").mkdir(parents=True, exist_ok=True)
    (folder / "payload" / "app.txt").write_bytes(b"signed app\r\n")
    (folder / "payload" / "docs" / "read.txt").write_bytes(b"read me\r\n" * 50)
    # The machine scope: its uninstall entry goes under HKLM's Uninstall key,
    # which always exists. The product tests copy this prefix at any moment,
    # and a per-user Uninstall key made and removed here would show in their
    # snapshots.
    desc = {"product": {"id": PRODUCT_ID, "name": "Sign Proof", "version": "1.0.0", "scope": "machine"},
            "files": [{"source": "payload/app.txt"}, {"source": "payload/docs", "dest": "docs"}]}
    path = folder / "product.json"
    path.write_text(json.dumps(desc), encoding="utf-8")
    return path


def low_level(folder):
    """An installer and its uninstaller in the low-level form."""
    uninstall = {"languages": [{"id": 1033, "strings": {}}],
                 "sections": [{"name": "remove", "flags": ["SF_SELECTED"], "code": "remove"}],
                 "code": [{"label": "remove"}, ["OP_DELETE_FILE", "${INSTDIR}\\uninst.exe", 0], ["OP_RETURN"]]}
    desc = {"languages": [{"id": 1033, "strings": {}}],
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
            "uninstaller": {"payload": uninstall},
            "code": [{"label": "main"}, ["OP_CREATE_DIR", "${INSTDIR}", 1],
                     ["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"], ["OP_RETURN"]]}
    path = folder / "low.json"
    path.write_text(json.dumps(desc), encoding="utf-8")
    return path


class SignedSetup(WineTestCase):
    @classmethod
    def setUpClass(cls):
        Keys.make()
        cls.work = Path(tempfile.mkdtemp(prefix="satchel-signed-"))
        desc = product(cls.work)
        cls.side_copy = cls.work / "signed-by-command.exe"
        built = cls.work / "setup.exe"
        tool(DIST / "mksetup", desc, "-o", built, "--sign", Keys.sign_command(f" && cp {{out}} {cls.side_copy}"))
        cls.setup = Keys.sign(built, cls.work / "setup-signed.exe")
        cls.predicted = cls.work / "predicted-uninstall.exe"
        tool(DIST / "setupinfo", cls.setup, "--extract-uninstaller", cls.predicted)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_both_signatures_verify_and_setupinfo_reports_them(self):
        self.assertEqual(Keys.verify(self.setup).returncode, 0, Keys.verify(self.setup).stdout)
        self.assertEqual(Keys.verify(self.predicted).returncode, 0)
        # The stored form rebuilds the very file the command signed.
        self.assertEqual(self.predicted.read_bytes(), self.side_copy.read_bytes())
        report, code = setupinfo_json(self.setup)
        self.assertEqual(code, 0, report["problems"])
        self.assertEqual(report["payload"]["crc"]["state"], "ok")
        uninstaller = report["uninstallers"][0]["setup"]
        self.assertEqual(uninstaller["status"], 0)
        self.assertEqual(uninstaller["payload"]["crc"]["state"], "ok")
        for where, sig in (("installer", report["signature"]), ("uninstaller", uninstaller["signature"])):
            with self.subTest(where):
                self.assertTrue(sig["present"])
                self.assertTrue(sig["afterPayload"])
                self.assertEqual(sig["subject"], SUBJECT)
                self.assertEqual(sig["digestAlgorithm"], "sha256")
                self.assertTrue(sig["digestMatches"])
                self.assertEqual(sig["signedDigest"], sig["fileDigest"])
        text = tool(DIST / "setupinfo", self.setup, "--uninstaller").stdout
        line = f"signer {SUBJECT}; sha256 digest matches the file"
        self.assertEqual(text.count(line), 2, text)

    def test_installs_and_the_written_uninstaller_is_the_signed_one(self):
        target = self.dir / "app"
        r = run(self.setup, f"/S /D={winpath(target)}", timeout=120)
        self.assertRan(r, 0)
        self.assertEqual((target / "app.txt").read_bytes(), b"signed app\r\n")
        written = target / "uninstall.exe"
        self.assertEqual(written.read_bytes(), self.predicted.read_bytes())
        self.assertEqual(Keys.verify(written).returncode, 0, Keys.verify(written).stdout)
        report, code = setupinfo_json(written)
        self.assertEqual(code, 0)
        self.assertTrue(report["signature"]["digestMatches"])
        # It starts (its own CRC check holds) and removes everything.
        r = run(written, "/S", family=True, timeout=120)
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        self.assertFalse(target.exists() and any(target.iterdir()), list(target.rglob("*")) if target.exists() else [])


class SigningForms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Keys.make()

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="satchel-signing-"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_low_level_form_stores_the_signed_uninstaller(self):
        side = self.work / "side.exe"
        out = self.work / "low.exe"
        tool(DIST / "mksetup", low_level(self.work), "-o", out, "--sign", Keys.sign_command(f" && cp {{out}} {side}"))
        predicted = self.work / "predicted.exe"
        tool(DIST / "setupinfo", out, "--extract-uninstaller", predicted)
        self.assertEqual(predicted.read_bytes(), side.read_bytes())
        self.assertEqual(Keys.verify(predicted).returncode, 0)
        report, code = setupinfo_json(out)
        self.assertEqual(code, 0, report["problems"])
        self.assertFalse(report["signature"]["present"])
        self.assertTrue(report["uninstallers"][0]["setup"]["signature"]["digestMatches"])

    def test_installer_signed_after_building_writes_an_unsigned_uninstaller(self):
        # Without --sign the uninstaller's certificate table entry is its own
        # (none), not the one the installer's signature put in the shared
        # headers.
        built = self.work / "plain.exe"
        tool(DIST / "mksetup", product(self.work), "-o", built)
        signed = Keys.sign(built, self.work / "plain-signed.exe")
        self.assertEqual(Keys.verify(signed).returncode, 0)
        report, code = setupinfo_json(signed)
        self.assertEqual(code, 0, report["problems"])
        self.assertTrue(report["signature"]["digestMatches"])
        self.assertEqual(report["uninstallers"][0]["setup"]["signature"], {"present": False})
        unsigned_report, _ = setupinfo_json(built)
        self.assertEqual(unsigned_report["uninstallers"][0]["size"], report["uninstallers"][0]["size"])

    def test_sign_command_errors(self):
        desc = product(self.work)
        cases = [
            ("false {in} {out}", "failed with exit status 1"),
            ("true {in} {out}", "wrote no file for {out}"),
            ("rm {in}", "left no file at {in}"),
            ("touch {out} {in}", "wrote an empty file"),
            ("osslsigncode sign -in {out}", "names no {in}"),
            ("cp {in} {out} && printf x | dd of={out} bs=1 seek=600 conv=notrunc 2>/dev/null",
             "no longer passes its own CRC check"),
            ("head -c 1000 {in} > {out}", "does not hold the uninstaller's payload"),
        ]
        for command, message in cases:
            with self.subTest(command):
                out = self.work / "setup.exe"
                r = tool(DIST / "mksetup", desc, "-o", out, "--sign", command, check=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("--sign: ", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(out.exists())

    def test_file_names_reach_the_command_as_one_word(self):
        # A temporary folder whose name the shell would split and expand.
        odd = self.work / "a b;$(touch pwned)'x"
        odd.mkdir()
        out = self.work / "setup.exe"
        r = subprocess.run([str(DIST / "mksetup"), str(product(self.work)), "-o", str(out), "--sign",
                            Keys.sign_command()], capture_output=True, text=True, env={"TMPDIR": str(odd),
                                                                                        "PATH": "/usr/bin:/bin"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse((self.work / "pwned").exists())
        self.assertFalse(Path("pwned").exists())
        self.assertEqual(list(odd.iterdir()), [])
        report, _ = setupinfo_json(out)
        self.assertTrue(report["uninstallers"][0]["setup"]["signature"]["digestMatches"])
