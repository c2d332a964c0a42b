#!/usr/bin/python3
"""Writes KeePass databases with pykeepass (Debian's python3-pykeepass) for
the import tests: the same entries under four credentials. Exits 77 when
pykeepass is missing, so the test can skip."""
import os
import sys

try:
    from pykeepass import create_database
except ImportError:
    sys.exit(77)

out = sys.argv[1]
key_file = os.path.join(out, 'key.bin')
with open(key_file, 'wb') as f:
    f.write(b'any file can be a key file: this one is hashed\n')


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


fill(create_database(os.path.join(out, 'password.kdbx'), password='secret'))
fill(create_database(os.path.join(out, 'both.kdbx'), password='secret', keyfile=key_file))
fill(create_database(os.path.join(out, 'key_only.kdbx'), password=None, keyfile=key_file))
fill(create_database(os.path.join(out, 'empty_password.kdbx'), password=''))
