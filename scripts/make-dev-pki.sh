#!/usr/bin/env bash
# Makes the development PKI: a CA and a server certificate for localhost and
# 127.0.0.1, used by the local cloud simulator and trusted by development builds.
set -euo pipefail
dir=${1:?target folder}
mkdir -p "$dir"
cd "$dir"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tessaro Development CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
# A second, unrelated CA and certificate: what an untrusted server looks like.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
  -keyout untrusted.key -out untrusted.pem -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
chmod 0644 ca.pem server.pem untrusted.pem
