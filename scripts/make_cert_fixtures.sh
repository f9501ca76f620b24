#!/usr/bin/env bash
# Makes the test PKI of tests/fixtures/certs with the openssl command-line tool: a root and an
# intermediate CA and leaf certificates signed by the intermediate with fixed validity windows
# (openssl ca -startdate/-enddate), DNS and e-mail subjectAltNames, an emailAddress in the
# subject, certificate policies, plus the files the readers are tested with (a three-certificate
# PEM chain, a DER copy, a key file that is no certificate, a truncated certificate, a key that
# does not match its certificate). Keys are P-256 so the run is quick. The output is committed;
# run again only to change the PKI: bash scripts/make_cert_fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/tests/fixtures/certs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

cat > ca.cnf <<'CNF'
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
email_in_dn = yes
preserve = yes
[ any_name ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
emailAddress = optional
[ intermediate_ext ]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ mail_ext ]
basicConstraints = CA:false
subjectAltName = DNS:mail.example.test, DNS:smtp.example.test, DNS:*.relay.example.test, DNS:mail.example.test, email:postmaster@example.test, email:admin@example.test
certificatePolicies = 1.3.6.1.4.1.99999.7.1, 2.16.840.1.113733.1.7.23.6
[ plain_ext ]
basicConstraints = CA:false
subjectAltName = email:someone@example.test, email:other@example.test
certificatePolicies = 1.3.6.1.4.1.99999.7.1
[ bare_ext ]
basicConstraints = CA:false
CNF

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# Root: self-signed.
key root.key
openssl req -new -x509 -key root.key -days 36500 -subj "/C=DE/O=Brask Test/CN=Brask Test Root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out root.pem

# Intermediate, issued by the root.
mkdir -p issued
: > index.txt
echo 1000 > serial
key intermediate.key
openssl req -new -key intermediate.key -subj "/C=DE/O=Brask Test/CN=Brask Test Intermediate" \
  -out intermediate.csr
openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -extensions intermediate_ext \
  -startdate 20200101000000Z -enddate 20491231235959Z -in intermediate.csr -out intermediate.pem \
  -notext 2>/dev/null

# leaf NAME SUBJECT EXTENSIONS STARTDATE ENDDATE: a leaf issued by the intermediate.
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl ca -batch -config ca.cnf -cert intermediate.pem -keyfile intermediate.key \
    -extensions "$3" -startdate "$4" -enddate "$5" -in "$1.csr" -out "$1.pem" -notext 2>/dev/null
}

# Valid until the end of 2049 (the last UTCTime year), names and the EV policy.
leaf mail "/C=DE/O=Example Mail/CN=mail.example.test/emailAddress=postmaster@example.test" \
  mail_ext 20200101000000Z 20491231235959Z
# Only an unlisted policy; addresses only in subjectAltName.
leaf plain "/O=Example/CN=Plain Person" plain_ext 20200101000000Z 20491231235959Z
# UTCTime years 70 and 71: read as 2070 and 1971 here.
leaf utc70 "/CN=utc70.example.test" bare_ext 700101000000Z 710101120000Z
# Expired (2000-2001, UTCTime).
leaf expired "/CN=expired.example.test" bare_ext 000101000000Z 010101000000Z
# Not yet valid: GeneralizedTime from 2060 on (years from 2050 cannot be UTCTime).
leaf future "/CN=future.example.test" bare_ext 20600101000000Z 20701231235959Z
# No end of validity (RFC 5280 section 4.1.2.5).
leaf forever "/CN=forever.example.test" bare_ext 20200101000000Z 99991231235959Z

cp root.pem intermediate.pem mail.pem plain.pem utc70.pem expired.pem future.pem forever.pem "$out/"
cat mail.pem intermediate.pem root.pem > "$out/chain.pem"
openssl x509 -in mail.pem -outform DER -out "$out/mail.der"
# A key and, beside it, a certificate whose key is another one.
cp mail.key "$out/mail.key"
cat plain.pem mail.key > "$out/mismatch.pem"
# A PEM file that holds only a private key.
cp plain.key "$out/key_only.pem"
# A certificate whose DER is cut in the middle, wrapped as PEM again.
head -c 200 "$out/mail.der" > truncated.der
{ echo "-----BEGIN CERTIFICATE-----"; base64 -w 64 truncated.der; echo "-----END CERTIFICATE-----"; } \
  > "$out/truncated.pem"
echo "written to $out"
