#!/usr/bin/python3
"""Writes KeePass databases with pykeepass (Debian's python3-pykeepass) for
the import tests: the same entries under four credentials, and under the
other outer ciphers and Argon2id. Exits 77 when pykeepass is missing, so the
test can skip."""
import os
import sys

try:
    from pykeepass import PyKeePass, create_database
    from pykeepass.kdbx_parsing.kdbx4 import kdf_uuids
except ImportError:
    sys.exit(77)

out = sys.argv[1]
key_file = os.path.join(out, 'key.bin')
with open(key_file, 'wb') as f:
    f.write(b'any file can be a key file: this one is hashed\n')


def retune(kp, cipher, kdf):
    """Switches a new database's outer cipher and key derivation; a cheap
    cost keeps the test quick (the tool's own default is 64 MiB)."""
    header = kp.kdbx.header.value.dynamic_header
    header.cipher_id.data = cipher
    if cipher == 'chacha20':
        header.encryption_iv.data = os.urandom(12)
    params = header.kdf_parameters.data.dict
    params['$UUID'].value = kdf_uuids[kdf]
    params['I'].value = 2
    params['M'].value = 8 * 1024 * 1024
    # The header is written from these values, not from the bytes read.
    del kp.kdbx.header['data']
    return kp


def fill(kp):
    work = kp.add_group(kp.root_group, 'Work')
    e = kp.add_entry(work, 'GitHub', 'alice', 'old password', url='https://github.com/login',
                     notes='line1\nline2', tags=['dev', 'ops'],
                     otp='otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&issuer=GitHub')
    e.set_custom_property('Account no', '12-34')
    e.add_attachment(kp.add_binary(b'id card scan'), 'id.txt')
    e.save_history()
    e.password = 'hunter2 \u5bc6\u7801'
    gone = kp.add_entry(kp.root_group, 'Old bank', 'bob', 'gone')
    kp.trash_entry(gone)
    kp.save()


# The tool's new database, once: reading and writing it runs its default key
# derivation (64 MiB, 14 passes), which took most of the import tests' time.
# Each database below starts from a cheap copy of it.
template = os.path.join(out, 'template.kdbx')
retune(create_database(template, password='template'), 'aes256', 'argon2').save()


def database(name, password, keyfile=None, cipher='aes256', kdf='argon2'):
    kp = PyKeePass(template, password='template')
    kp.password = password
    kp.keyfile = keyfile
    kp.filename = os.path.join(out, name)
    return retune(kp, cipher, kdf)


fill(database('password.kdbx', 'secret'))
fill(database('both.kdbx', 'secret', key_file))
fill(database('key_only.kdbx', None, key_file))
fill(database('empty_password.kdbx', ''))
fill(database('chacha20_argon2id.kdbx', 'secret', cipher='chacha20', kdf='argon2id'))
fill(database('twofish.kdbx', 'secret', cipher='twofish'))
os.remove(template)
