// A loopback update feed's pieces: a certificate authority for 127.0.0.1,
// signatures with the test feed key and a small release archive.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const FEED_KEY_DIR = path.resolve(import.meta.dirname, "../../fixtures/update-feed");

function openssl(args, cwd) {
  execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

// A certificate authority made for this run and a certificate for 127.0.0.1
// signed by it; the host trusts the authority through its test-build setting.
export function makeCertificates(dir) {
  openssl(
    ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
     "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=Norvo e2e CA",
     "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
    dir,
  );
  openssl(
    ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
     "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
    dir,
  );
  writeFileSync(path.join(dir, "server.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  openssl(
    ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
     "-out", "server.pem", "-days", "1", "-extfile", "server.ext"],
    dir,
  );
  return {
    ca: path.join(dir, "ca.pem"),
    key: readFileSync(path.join(dir, "server.key")),
    cert: readFileSync(path.join(dir, "server.pem")),
  };
}

// Signs like minisign's default (prehashed) form with the test feed key:
// the BLAKE2b-512 digest is signed, then the signature together with the
// trusted comment.
export function minisign(data) {
  const secret = crypto.createPrivateKey(readFileSync(path.join(FEED_KEY_DIR, "test-feed-secret-key.pem")));
  const keyLine = readFileSync(path.join(FEED_KEY_DIR, "minisign.pub"), "utf8").trim().split("\n")[1];
  const keyId = Buffer.from(keyLine, "base64").subarray(2, 10);
  const digest = crypto.createHash("blake2b512").update(data).digest();
  const signature = crypto.sign(null, digest, secret);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:bundle.tar.gz\thashed`;
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trusted)]), secret);
  const text =
    "untrusted comment: signature from the e2e test\n" +
    Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64") + "\n" +
    `trusted comment: ${trusted}\n` +
    global.toString("base64") + "\n";
  return Buffer.from(text).toString("base64");
}

// A release bundle: an executable under the host's name and a marker file.
export function makeReleaseArchive(dir) {
  const content = path.join(dir, "release");
  mkdirSync(content, { recursive: true });
  writeFileSync(path.join(content, "Norvo-Suite"), "#!/bin/sh\necho 'Norvo Suite 1.0.1'\n");
  chmodSync(path.join(content, "Norvo-Suite"), 0o755);
  writeFileSync(path.join(content, "release.txt"), "1.0.1\n");
  const archive = path.join(dir, "bundle.tar.gz");
  execFileSync("tar", ["-czf", archive, "-C", content, "Norvo-Suite", "release.txt"]);
  return readFileSync(archive);
}
