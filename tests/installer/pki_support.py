"""The installer tests' own certificates, made with openssl in a folder of the test's: a root the
Wine prefix is told to trust (installer_gui.exe trust), code-signing certificates under it
issued to "Microsoft Corporation" and to someone else, one issued to "Microsoft Corporation"
under a root nobody trusts, and TLS server certificates for loopback servers. Files are signed
with osslsigncode (Authenticode, SHA-256)."""

import shutil
import subprocess
from pathlib import Path

MICROSOFT = "Microsoft Corporation"


def run(*args):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


class Pki:
    def __init__(self, folder):
        for tool in ("openssl", "osslsigncode"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed")
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.root = self.make_root("root", "Orvela Test Root")
        self.other_root = self.make_root("other-root", "Orvela Untrusted Root")
        self.microsoft = self.issue("microsoft", MICROSOFT, self.root, "codeSigning")
        self.someone_else = self.issue("someone-else", "Contoso Ltd", self.root, "codeSigning")
        self.untrusted_microsoft = self.issue("untrusted-microsoft", MICROSOFT,
                                              self.other_root, "codeSigning")

    def path(self, name):
        return self.folder / name

    def make_root(self, name, common_name):
        key, cert = self.path(f"{name}.key"), self.path(f"{name}.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
            "-out", cert, "-days", "30", "-subj", f"/CN={common_name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "x509", "-in", cert, "-outform", "DER", "-out", self.path(f"{name}.der"))
        return {"key": key, "cert": cert, "der": self.path(f"{name}.der")}

    def issue(self, name, common_name, issuer, usage, names=()):
        """A certificate for `usage` (codeSigning, serverAuth) signed by `issuer`."""
        key, csr, cert = (self.path(f"{name}.key"), self.path(f"{name}.csr"),
                          self.path(f"{name}.pem"))
        extensions = self.path(f"{name}.ext")
        lines = ["basicConstraints=critical,CA:FALSE",
                 "keyUsage=critical,digitalSignature" +
                 (",keyEncipherment" if usage == "serverAuth" else ""),
                 f"extendedKeyUsage={usage}"]
        if names:
            # An address also as a DNS name: Wine's check of the server's name compares DNS
            # names only.
            alt = [f"DNS:{n}" for n in names] + [f"IP:{n}" for n in names if n[0].isdigit()]
            lines.append("subjectAltName=" + ",".join(alt))
        extensions.write_text("\n".join(lines) + "\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", f"/O={common_name}/CN={common_name}")
        run("openssl", "x509", "-req", "-in", csr, "-CA", issuer["cert"], "-CAkey", issuer["key"],
            "-CAcreateserial", "-out", cert, "-days", "30", "-extfile", extensions)
        chain = self.path(f"{name}-chain.pem")
        chain.write_text(cert.read_text() + Path(issuer["cert"]).read_text())
        return {"key": key, "cert": cert, "chain": chain}

    def server(self, name, names, issuer=None):
        return self.issue(name, names[0], issuer or self.root, "serverAuth", names)

    def sign(self, source, target, signer):
        Path(target).unlink(missing_ok=True)
        run("osslsigncode", "sign", "-certs", signer["chain"], "-key", signer["key"], "-h",
            "sha256", "-n", "Microsoft Edge WebView2", "-in", source, "-out", target)
        return Path(target)
