#!/bin/sh
# Writes the seed corpus of the accessory table: the shipped table, every kind of entry, a cut
# file, one nested past the bound and one with wrong types.
set -e
cd "$(dirname "$0")"
cp ../../../../resources/accessories/protocols.json shipped.json
printf '{"usb": [{"vendorId": "1a2b", "productId": "00c3", "protocols": ["a"]}, {"name": "X", "protocols": ["b"]}], "bluetooth": [{"service": "0x1101", "name": "S", "protocols": ["c"]}, {"name": "N", "protocols": []}]}' > mixed.json
printf '{"bluetooth": [{"name": "VX-T47", "protocols": ["jp.co.brevant.vxt7"]' > unclosed.json
python3 -c "print('[' * 200 + ']' * 200)" > deep.json
printf '{"usb": [{"vendorId": "1a2b", "protocols": ["a"]}], "bluetooth": "x"}' > wrong-types.json
