"""The same-signer check of a downloaded setup program under Wine, against
the signed program of the build: a setup signed with the build's
certificate passes; one signed with another certificate, one without a
signature and one changed after signing are refused, and a program without
a signature takes no setup at all.

Wine's WinVerifyTrust checks the file's digest and that there is a
signature, but not that the chain ends in a trusted root (a certificate of
a root it has never seen passes), so the signer's comparison is what
refuses the other certificate here.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

PROGRAM = Path(os.environ["ORVALIS_PROGRAM"])
SETUP = Path(os.environ["ORVALIS_SETUP"])
HELPER = os.environ["ORVALIS_HELPER"]
RUN = Path(os.environ["ORVALIS_SIGNER_RUN"])
WINE_RUN = os.environ["ORVALIS_WINE_RUN"]
CERT_SCRIPT = Path(__file__).with_name("signing_cert.sh")
PREFIX = RUN / "wine"


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True, errors="replace", timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


@pytest.fixture(scope="module")
def files():
    """Copies of the setup program: as built, signed by another certificate,
    without its signature, one byte changed after signing; and the program
    without its signature."""
    shutil.rmtree(RUN, ignore_errors=True)
    RUN.mkdir(parents=True)
    run("bash", str(CERT_SCRIPT), str(RUN / "other-cert"))
    made = {"built": RUN / "built.exe", "unsigned": RUN / "unsigned.exe",
            "other": RUN / "other.exe", "changed": RUN / "changed.exe",
            "unsigned program": RUN / "unsigned-program.exe"}
    shutil.copyfile(SETUP, made["built"])
    run("osslsigncode", "remove-signature", "-in", str(SETUP), "-out", str(made["unsigned"]))
    run("osslsigncode", "sign", "-pkcs12", str(RUN / "other-cert/signing.p12"), "-readpass",
        str(RUN / "other-cert/password"), "-h", "sha256", "-in", str(made["unsigned"]),
        "-out", str(made["other"]))
    data = bytearray(SETUP.read_bytes())
    data[len(data) // 2] ^= 0x01
    made["changed"].write_bytes(bytes(data))
    run("osslsigncode", "remove-signature", "-in", str(PROGRAM), "-out",
        str(made["unsigned program"]))
    yield made
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(PREFIX)),
                   capture_output=True)


def same_signer(reference, candidate):
    return run("bash", WINE_RUN, str(PREFIX), HELPER, "same-signer", str(reference),
               str(candidate)).strip()


@pytest.mark.parametrize("candidate, answer", [
    ("built", "same"),
    ("other", "refused: outro signatário"),
    ("unsigned", "refused: assinatura não aceita pelo Windows: 0x800b0100"),  # no signature
    ("changed", "refused: assinatura não aceita pelo Windows: 0x80096010"),   # bad digest
])
def test_only_a_setup_of_the_programs_signer_passes(files, candidate, answer):
    assert same_signer(PROGRAM, files[candidate]) == answer


def test_an_unsigned_program_takes_no_setup(files):
    assert same_signer(files["unsigned program"], files["built"]) == \
        "refused: o programa em execução não é assinado"
